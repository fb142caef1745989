#include "ftp/FtpWalk.h"

#include "log/Log.h"
#include "search/ISearchHost.h"
#include "search/NamePass.h"
#include "text/EscapeControl.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// The pause before the nth reconnect of a server is n times this.
constexpr std::chrono::milliseconds kReconnectPause(100);
// How long the goodbyes at the end may take: a server that does not answer QUIT in this time is
// left without one.
constexpr std::chrono::seconds kQuitWait(2);
// The longest wait for the connections before the walk looks at the stop flag again.
constexpr int kWaitMilliseconds = 100;

using Clock = std::chrono::steady_clock;

uint64_t Fingerprint(const std::vector<CFtpFindData>& entries) {
    uint64_t h = 14695981039346656037ULL; // FNV-1a
    auto mix = [&h](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ULL;
    };
    for (const CFtpFindData& e : entries) {
        mix(e.m_strName.data(), e.m_strName.size() + 1); // with the terminating zero
        mix(&e.m_dwAttributes, sizeof e.m_dwAttributes);
        mix(&e.m_nSize, sizeof e.m_nSize);
        mix(&e.m_ftLastWrite, sizeof e.m_ftLastWrite);
    }
    return h;
}

// What two listings of one folder must agree on, entry by entry.
auto EntryKey(const CFtpFindData& e) {
    return std::tie(e.m_strName, e.m_dwAttributes, e.m_nSize, e.m_ftLastWrite);
}

bool NameLess(const CFtpFindData& a, const CFtpFindData& b) {
    return a.m_strName < b.m_strName;
}

std::vector<CFtpFindData> SortedByName(std::vector<CFtpFindData> entries) {
    std::sort(entries.begin(), entries.end(), NameLess);
    return entries;
}

// The folder's own name: after the last backslash, else after the last slash, else all of it.
std::string FolderName(const std::string& strFolder) {
    std::size_t cut = strFolder.rfind('\\');
    if (cut == std::string::npos)
        cut = strFolder.rfind('/');
    return cut == std::string::npos ? strFolder : strFolder.substr(cut + 1);
}

// Whether the last nRepeats * p fingerprints of the path are one run of p repeated, for some p.
bool RepeatsARun(const std::vector<uint64_t>& arrPath, int nRepeats) {
    const std::size_t n = arrPath.size();
    for (std::size_t p = 1; p * nRepeats <= n; ++p) {
        bool bRepeats = true;
        for (std::size_t i = n - p * (nRepeats - 1); i < n && bRepeats; ++i)
            bRepeats = arrPath[i] == arrPath[i - p];
        if (bRepeats)
            return true;
    }
    return false;
}

} // namespace

CFtpWalk::CFtpWalk(ISearchHost& host, int nThread, const Server& server,
                   std::unique_ptr<CFtpConnection> pFirst)
    : m_host(host), m_run(host.GetRunValues()), m_nThread(nThread), m_server(server),
      m_strHostLogged(EscapeControlBytes(server.m_strHostName)) {
    m_arrLinks.reserve(std::size_t(std::max(1, m_run.m_nFtpConnections)));
    m_bMlsd = pFirst->UsesMlsd();
    pFirst->SetKnownMlsd(m_bMlsd); // for its reconnects
    Link first;
    first.pConnection = std::move(pFirst);
    m_arrLinks.push_back(std::move(first));
    m_bNoMoreConnections = m_run.m_nFtpConnections <= 1;
}

CFtpWalk::~CFtpWalk() = default;

void CFtpWalk::Log(const std::string& strText) const {
    AppendLog("Thread" + std::to_string(m_nThread) + ": " + strText);
}

std::string CFtpWalk::Shown(const Folder& folder) const {
    return m_server.m_strHostPrefix + folder.strPath;
}

int CFtpWalk::LiveLinks() const {
    return int(std::count_if(m_arrLinks.begin(), m_arrLinks.end(),
                             [](const Link& link) { return link.state != Link::State::Closed; }));
}

void CFtpWalk::Run(const std::string& strStartFolder) {
    m_pRoot = std::make_unique<Folder>();
    m_pRoot->strPath = strStartFolder;
    m_pRoot->bPassed = m_run.m_nFolderMode == 0;
    const std::string strName = FolderName(strStartFolder);
    if (!m_pRoot->bPassed && !strName.empty()) {
        if (!m_run.PassesFolderFilter(strName))
            return;
        m_pRoot->bPassed = true; // nothing below a folder that passed is tested again
    }
    m_nWaiting = 1;
    m_pNextDue = m_pRoot.get();

    while (!m_host.IsStopRequested() && !m_bGivenUp) {
        if (AddDueResults(*m_pRoot))
            break;
        OpenMoreConnections();
        StartListings();
        std::vector<CFtpConnection*> arrBusy;
        auto tWake = Clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
        for (Link& link : m_arrLinks) {
            if (link.pConnection->IsBusy())
                arrBusy.push_back(link.pConnection.get());
            else if (link.state == Link::State::Paused)
                tWake = std::min(tWake, link.tResume);
        }
        const auto nWait =
            std::chrono::duration_cast<std::chrono::milliseconds>(tWake - Clock::now());
        CFtpConnection::WaitForAny(arrBusy, int(std::max<long long>(0, nWait.count())));
        for (Link& link : m_arrLinks) {
            if (link.state == Link::State::Paused && Clock::now() >= link.tResume) {
                Log("Reconnecting to " + m_strHostLogged + "...");
                link.state = Link::State::Connecting;
                m_server.BeginConnect(*link.pConnection);
            }
            // Listings sent together may end several at a time.
            while (link.pConnection->IsBusy() && link.pConnection->Advance()) {
                if (link.state == Link::State::Listing)
                    OnListed(link);
                else
                    OnConnected(link);
            }
        }
    }
    CloseAll();
}

void CFtpWalk::CloseAll() {
    std::vector<CFtpConnection*> arrQuitting;
    for (Link& link : m_arrLinks) {
        if (link.pConnection->IsBusy() || link.state == Link::State::Closed)
            continue; // a stop left its transfer, or it is gone: closed at once
        link.pConnection->BeginQuit();
        arrQuitting.push_back(link.pConnection.get());
    }
    const auto tGiveUp = Clock::now() + kQuitWait;
    while (!m_host.IsStopRequested() && Clock::now() < tGiveUp) {
        bool bAllEnded = true;
        for (CFtpConnection* pConnection : arrQuitting)
            bAllEnded = pConnection->Advance() && bAllEnded;
        if (bAllEnded)
            break;
        CFtpConnection::WaitForAny(arrQuitting, kWaitMilliseconds);
    }
    for (Link& link : m_arrLinks)
        link.pConnection->Close();
}

void CFtpWalk::OpenMoreConnections() {
    // While the start folder is being listed, what waits below it is not known yet: there is
    // likely work for them by the time they are logged in.
    const bool bWorkAhead = m_nWaiting > 0 || m_pRoot->state == Folder::State::Listing;
    if (m_bNoMoreConnections || !bWorkAhead || m_nReconnects > 0)
        return;
    // One at a time: the next once the server has taken the last (greeted it), not waiting for
    // its login to end.
    for (const Link& link : m_arrLinks)
        if (link.bExtra && !link.pConnection->IsGreeted())
            return;
    if (int(m_arrLinks.size()) >= m_run.m_nFtpConnections) {
        m_bNoMoreConnections = true;
        return;
    }
    Link link;
    link.pConnection = std::make_unique<CFtpConnection>(m_host.StopFlag());
    link.pConnection->SetKnownMlsd(m_bMlsd);
    link.state = Link::State::Connecting;
    link.bExtra = true;
    m_server.BeginConnect(*link.pConnection);
    m_arrLinks.push_back(std::move(link));
}

void CFtpWalk::OnConnected(Link& link) {
    std::string strError;
    const bool bConnected = link.pConnection->EndConnect(strError);
    const bool bExtra = link.bExtra;
    link.bExtra = false;
    if (bConnected) {
        link.state = Link::State::Idle;
        link.pConnection->SetStatListing(m_bStat);
        link.pConnection->SetSpacesAsIs(m_bSpacesAsIs);
        link.pConnection->SetStatsSentTogether(m_bStatsTogether);
    } else if (!m_host.IsStopRequested() && bExtra) {
        // The server allows no more: go on with the connections it took.
        link.state = Link::State::Closed;
        m_bNoMoreConnections = true;
        m_bRefusalToLog = true;
    }
    // Said once, when no further connection is still being opened.
    if (m_bRefusalToLog && std::none_of(m_arrLinks.begin(), m_arrLinks.end(),
                                        [](const Link& l) { return l.bExtra; })) {
        m_bRefusalToLog = false;
        Log(m_strHostLogged + " allows " + std::to_string(LiveLinks()) + " connection(s).");
    }
    if (bConnected || bExtra || m_host.IsStopRequested())
        return;
    link.state = Link::State::Closed;
    Log(strError);
    Log("Failed to reconnect to " + m_strHostLogged + ".");
    PauseOrClose(link);
}

void CFtpWalk::PauseOrClose(Link& link) {
    if (m_nReconnects < kMaxReconnects) {
        ++m_nReconnects;
        link.state = Link::State::Paused;
        link.tResume = Clock::now() + m_nReconnects * kReconnectPause;
        return;
    }
    link.state = Link::State::Closed;
    link.pConnection->Close();
    if (LiveLinks() == 0) {
        Log("Giving up on " + m_strHostLogged + ".");
        m_host.ReportProblem(ESearchProblem::FolderNotListed);
        m_bGivenUp = true;
    }
}

CFtpWalk::Folder* CFtpWalk::FirstWaiting(Folder& folder) {
    if (folder.state == Folder::State::Waiting)
        return &folder;
    for (const std::unique_ptr<Folder>& pChild : folder.children)
        if (Folder* pFound = FirstWaiting(*pChild))
            return pFound;
    return nullptr;
}

CFtpWalk::Folder* CFtpWalk::NextFolder() {
    if (m_nWaiting == 0)
        return nullptr;
    // The folder whose results are due next goes first, whatever the look-ahead.
    if (m_pNextDue && m_pNextDue->state == Folder::State::Waiting)
        return m_pNextDue;
    const int nLookAhead = kLookAheadPerConnection * std::max(1, m_run.m_nFtpConnections);
    return m_nAhead < nLookAhead ? FirstWaiting(*m_pRoot) : nullptr;
}

CFtpWalk::Folder* CFtpWalk::NextFolderInBound() {
    Folder* pFolder = NextFolder();
    while (pFolder && m_nFoldersListed >= m_run.m_nMaxFtpFolders) {
        if (!m_bFolderBoundLogged) {
            Log("Not listing " + EscapeControlBytes(Shown(*pFolder)) +
                " and what follows: " + std::to_string(m_run.m_nMaxFtpFolders) +
                " folder(s) listed on this server, the bound.");
            m_host.ReportProblem(ESearchProblem::ResultCut);
            m_bFolderBoundLogged = true;
        }
        --m_nWaiting;
        pFolder->state = Folder::State::Done;
        pFolder = NextFolder();
    }
    return pFolder;
}

void CFtpWalk::StartListings() {
    for (bool bTaken = true; bTaken;) {
        bTaken = false;
        for (Link& link : m_arrLinks) {
            if (link.state != Link::State::Idle && link.state != Link::State::Listing)
                continue;
            Folder* pFolder = NextFolderInBound();
            if (!pFolder)
                return;
            if (!link.pConnection->CanTakeListing(pFolder->strPath))
                continue;
            bTaken = true;
            ++m_nFoldersListed;
            --m_nWaiting;
            ++m_nAhead;
            pFolder->state = Folder::State::Listing;
            link.state = Link::State::Listing;
            link.folders.push_back(pFolder);
            const std::string strLogged = EscapeControlBytes(Shown(*pFolder));
            m_host.ReportStatus(strLogged);
            AppendLog(strLogged);
            link.pConnection->BeginList(pFolder->strPath);
        }
    }
}

void CFtpWalk::FolderDone(Folder& folder) {
    folder.state = Folder::State::Done;
    folder.arrEntries.clear();
    --m_nAhead;
}

void CFtpWalk::ListAgain(Folder& folder) {
    folder.state = Folder::State::Waiting;
    ++m_nWaiting;
    --m_nAhead;
}

void CFtpWalk::OnListed(Link& link) {
    Folder& folder = *link.folders.front();
    link.folders.pop_front();
    if (link.folders.empty())
        link.state = Link::State::Idle;
    std::string strError;
    const CFtpConnection::ListStatus status =
        link.pConnection->EndList(folder.arrEntries, strError);
    if (m_bStat && !link.pConnection->UsesStatListing())
        StopStatListing(); // the connection went back to LIST after a failed STAT
    switch (status) {
    case CFtpConnection::ListStatus::Ok:
        if (folder.pParent == nullptr) {
            folder.strUnique = link.pConnection->FolderUnique();
            if (!IsStartFolder(link, folder))
                return;
            TryStatListing(link, folder);
        }
        TrySpacesAsIs(link, folder);
        folder.state = Folder::State::Listed;
        MakeChildren(folder);
        return;
    case CFtpConnection::ListStatus::Stopped:
        FolderDone(folder);
        for (Folder* pOther : link.folders)
            FolderDone(*pOther); // a stop ends every listing in flight
        link.folders.clear();
        link.state = Link::State::Idle;
        return;
    case CFtpConnection::ListStatus::Failed:
        // A folder the server will not list (no such folder, no permission, a listing past the
        // limits): an empty folder lists fine, so this is worth a line.
        Log("Could not list " + EscapeControlBytes(Shown(folder)) + ": " + strError);
        m_host.ReportProblem(ESearchProblem::FolderNotListed);
        FolderDone(folder);
        return;
    case CFtpConnection::ListStatus::ConnectionLost:
        break;
    }
    // The folder, and any other in flight on it, go back to wait for a connection; this one is
    // opened again.
    Log("Connection to " + m_strHostLogged + " lost while listing " +
        EscapeControlBytes(folder.strPath) + ": " + strError);
    ListAgain(folder);
    for (Folder* pOther : link.folders)
        ListAgain(*pOther);
    link.folders.clear();
    PauseOrClose(link);
}

void CFtpWalk::TryStatListing(Link& link, Folder& folder) {
    CFtpConnection& connection = *link.pConnection;
    if (connection.UsesMlsd())
        return; // MLSD's exact facts win
    // STAT must list the start folder as LIST did, give or take the hidden (dot) files that a
    // plain LIST leaves out.
    connection.SetStatListing(true);
    std::vector<CFtpFindData> arrStat;
    if (CheckListing(link, folder.strPath, arrStat) != CFtpConnection::ListStatus::Ok ||
        !connection.UsesStatListing()) {
        connection.SetStatListing(false);
        return;
    }
    const std::vector<CFtpFindData> arrList = SortedByName(folder.arrEntries);
    const std::vector<CFtpFindData> arrSorted = SortedByName(arrStat);
    std::vector<CFtpFindData> arrOnlyStat;
    std::set_difference(arrSorted.begin(), arrSorted.end(), arrList.begin(), arrList.end(),
                        std::back_inserter(arrOnlyStat), NameLess);
    const bool bSame =
        arrSorted.size() == arrList.size() + arrOnlyStat.size() &&
        std::all_of(arrOnlyStat.begin(), arrOnlyStat.end(),
                    [](const CFtpFindData& e) { return e.m_strName[0] == '.'; }) &&
        std::includes(
            arrSorted.begin(), arrSorted.end(), arrList.begin(), arrList.end(),
            [](const CFtpFindData& a, const CFtpFindData& b) { return EntryKey(a) < EntryKey(b); });
    if (!bSame) {
        connection.SetStatListing(false);
        return;
    }
    m_bStat = true;
    for (Link& other : m_arrLinks)
        other.pConnection->SetStatListing(true);
    folder.arrEntries = std::move(arrStat);
    Log(m_strHostLogged + ": folders listed with STAT on the control connection.");
    if (m_server.m_tls.mode != CFtpTls::Mode::None)
        return; // the TLS layer is curl's: one STAT at a time
    if (!connection.TestCommandsSentTogether()) {
        if (m_host.IsStopRequested())
            return;
        Log(m_strHostLogged + ": commands sent together are not answered in turn; one STAT at a "
                              "time.");
        std::string strError;
        if (!connection.IsConnected() && !m_server.Connect(connection, strError))
            Log(strError); // its next listing finds it closed, and it is opened again
        return;
    }
    m_bStatsTogether = true;
    for (Link& other : m_arrLinks)
        other.pConnection->SetStatsSentTogether(true);
    Log(m_strHostLogged + ": " + std::to_string(CFtpConnection::kStatsInFlight) +
        " STAT commands in flight per connection.");
}

void CFtpWalk::StopStatListing() {
    m_bStat = false;
    m_bSpacesAsIs = false; // shown for STAT, not for LIST
    for (Link& link : m_arrLinks) {
        link.pConnection->SetStatListing(false);
        link.pConnection->SetSpacesAsIs(false);
    }
    Log(m_strHostLogged + ": STAT failed; folders listed with LIST again.");
}

void CFtpWalk::TrySpacesAsIs(Link& link, const Folder& folder) {
    CFtpConnection& connection = *link.pConnection;
    const std::string& strPath = folder.strPath;
    // A folder with entries, so that the listing of another folder (or of none) cannot pass;
    // checked on a connection with nothing else in flight.
    if (m_bSpacesChecked || !link.folders.empty() || connection.UsesMlsd() ||
        folder.arrEntries.empty() || strPath.find(' ') == std::string::npos ||
        strPath.find_first_of("*?[") != std::string::npos)
        return;
    const bool bStat = connection.UsesStatListing();
    connection.SetSpacesAsIs(true);
    std::vector<CFtpFindData> arrAsIs;
    const CFtpConnection::ListStatus status = CheckListing(link, strPath, arrAsIs);
    if (status == CFtpConnection::ListStatus::ConnectionLost ||
        status == CFtpConnection::ListStatus::Stopped) {
        connection.SetSpacesAsIs(false);
        return; // no answer: a later folder is checked
    }
    m_bSpacesChecked = true;
    const std::vector<CFtpFindData> arrEntered = SortedByName(folder.arrEntries);
    arrAsIs = SortedByName(std::move(arrAsIs));
    m_bSpacesAsIs = status == CFtpConnection::ListStatus::Ok &&
                    connection.UsesStatListing() == bStat &&
                    std::equal(arrEntered.begin(), arrEntered.end(), arrAsIs.begin(), arrAsIs.end(),
                               [](const CFtpFindData& a, const CFtpFindData& b) {
                                   return EntryKey(a) == EntryKey(b);
                               });
    for (Link& other : m_arrLinks)
        other.pConnection->SetSpacesAsIs(m_bSpacesAsIs);
    Log(m_strHostLogged + (m_bSpacesAsIs ? ": paths with spaces are sent as they are."
                                         : ": folders with spaces in their paths are entered "
                                           "to be listed."));
    if (m_bStat && !connection.UsesStatListing())
        StopStatListing(); // the check's STAT failed
}

CFtpConnection::ListStatus CFtpWalk::CheckListing(Link& link, const std::string& strPath,
                                                  std::vector<CFtpFindData>& arrEntries) {
    std::string strError;
    const CFtpConnection::ListStatus status = link.pConnection->List(strPath, arrEntries, strError);
    if (status == CFtpConnection::ListStatus::ConnectionLost)
        link.pConnection->Close(); // its next listing finds it closed and it is opened again
    return status;
}

bool CFtpWalk::IsStartFolder(Link& link, const Folder& folder) {
    // Many servers answer a LIST of a file with the file's own line, and a LIST of a missing
    // folder with nothing: the server's answer to entering the folder tells.
    const std::vector<CFtpFindData>& entries = folder.arrEntries;
    const bool bOwnFileLine = entries.size() == 1 &&
                              !(entries[0].m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              entries[0].m_strName == FolderName(folder.strPath);
    if (folder.strPath.empty() || !(entries.empty() || bOwnFileLine))
        return true;
    std::string strError;
    if (link.pConnection->CheckFolder(folder.strPath, strError) !=
        CFtpConnection::ListStatus::Failed)
        return true; // a folder, or no answer: its listing stands
    Log("Could not list " + EscapeControlBytes(Shown(folder)) + ": " + strError);
    m_host.ReportProblem(ESearchProblem::FolderNotListed);
    FolderDone(*m_pRoot);
    return false;
}

void CFtpWalk::MakeChildren(Folder& folder) {
    folder.nFingerprint = Fingerprint(folder.arrEntries);
    if (!m_run.m_bIncludeSubfolders)
        return;
    const std::string strLogged = EscapeControlBytes(Shown(folder));
    if (folder.nDepth >= kMaxDepth) {
        Log("Not descending below " + strLogged + ": more than " + std::to_string(kMaxDepth) +
            " folder levels.");
        m_host.ReportProblem(ESearchProblem::ResultCut);
        return;
    }
    std::vector<uint64_t> arrFingerprints;
    for (const Folder* p = &folder; p; p = p->pParent)
        arrFingerprints.push_back(p->nFingerprint);
    std::reverse(arrFingerprints.begin(), arrFingerprints.end());
    if (RepeatsARun(arrFingerprints, kLoopRepeats)) {
        Log("Not descending below " + strLogged + ": the listings above it repeat (a loop).");
        return;
    }
    for (const CFtpFindData& entry : folder.arrEntries) {
        if (!(entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.m_bSymlink)
            continue;
        bool bLoop = false;
        for (const Folder* p = &folder; p && !entry.m_strUnique.empty() && !bLoop; p = p->pParent)
            bLoop = p->strUnique == entry.m_strUnique;
        if (bLoop) {
            Log("Not descending into " + strLogged + "/" + EscapeControlBytes(entry.m_strName) +
                ": it is a folder above it (a loop).");
            continue;
        }
        auto pChild = std::make_unique<Folder>();
        pChild->bPassed = folder.bPassed;
        if (!pChild->bPassed) {
            if (!m_run.PassesFolderFilter(entry.m_strName))
                continue;
            pChild->bPassed = true; // nothing below a folder that passed is tested again
        }
        pChild->strPath = folder.strPath + "/" + entry.m_strName;
        pChild->strUnique = entry.m_strUnique;
        pChild->pParent = &folder;
        pChild->nDepth = folder.nDepth + 1;
        folder.children.push_back(std::move(pChild));
        ++m_nWaiting;
    }
}

void CFtpWalk::AddResults(Folder& folder) {
    // Name pass over the entries in listing order.
    const std::vector<CFtpFindData>& entries = folder.arrEntries;
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CFtpFindData& entry : entries)
        names.push_back(entry.m_strName);
    std::vector<std::size_t> taken;
    if (!TakeNameMatches(m_run.m_arrListingPatterns, names, m_host.StopFlag(), taken))
        return;
    const std::string strShown = Shown(folder);
    for (std::size_t i : taken) {
        if (m_host.IsStopRequested())
            return;
        const CFtpFindData& entry = entries[i];
        if (!m_run.WantsKind(entry.m_dwAttributes))
            continue;
        CResultItem item;
        item.m_ftCreation = entry.m_ftCreation;
        item.m_ftLastAccess = entry.m_ftLastAccess;
        item.m_ftLastWrite = entry.m_ftLastWrite;
        item.SetSize(entry.m_nSize);
        item.m_dwAttributes = entry.m_dwAttributes;
        item.m_strName = entry.m_strName;
        item.m_strFolder = strShown;
        m_host.AddFtpResult(item, m_server.m_nServerNumber);
    }
}

bool CFtpWalk::AddDueResults(Folder& folder) {
    if (!folder.bAdded) {
        if (folder.state == Folder::State::Waiting || folder.state == Folder::State::Listing) {
            m_pNextDue = &folder;
            return false;
        }
        if (folder.state == Folder::State::Listed) {
            AddResults(folder);
            FolderDone(folder);
        }
        folder.bAdded = true;
    }
    while (!folder.children.empty()) {
        if (!AddDueResults(*folder.children.front()))
            return false;
        folder.children.pop_front();
    }
    return true;
}
