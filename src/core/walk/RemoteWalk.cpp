#include "walk/RemoteWalk.h"

#include <algorithm>

#include "log/Log.h"
#include "search/ISearchHost.h"
#include "search/MemoryBudget.h"
#include "search/NamePass.h"
#include "text/PathText.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the walk looks at the stop flag and the connections' clocks.
constexpr std::chrono::milliseconds kTick(50);
// The pause before the nth reconnect in a row of a connection is n times this.
constexpr std::chrono::milliseconds kReconnectPause(100);
// How long the goodbyes at the end may take.
constexpr std::chrono::seconds kQuitWait(2);

uint64_t Fnv1a(std::string_view s, uint64_t h = 14695981039346656037ULL) {
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// A listing as the set of its names and kinds: the same whatever order it came in.
uint64_t Fingerprint(const std::vector<CFtpFindData>& entries) {
    uint64_t nSum = 0, nXor = 0;
    for (const CFtpFindData& e : entries) {
        const uint64_t h =
            Fnv1a(e.m_strName, Fnv1a(e.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY ? "d" : "f"));
        nSum += h;
        nXor ^= h * 0x9E3779B97F4A7C15ULL;
    }
    return nSum ^ (nXor << 1) ^ entries.size();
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

// The folder's own name: after the last backslash, else after the last slash, else all of it.
std::string FolderName(const std::string& strFolder) {
    std::size_t cut = strFolder.rfind('\\');
    if (cut == std::string::npos)
        cut = strFolder.rfind('/');
    return cut == std::string::npos ? strFolder : strFolder.substr(cut + 1);
}

int64_t EntryBytes(const CFtpFindData& e) {
    return int64_t(sizeof(CFtpFindData) + e.m_strName.capacity() + e.m_strUnique.capacity());
}

} // namespace

// A folder of the walk, from the time it is known (in its parent's listing) until its results
// and those of everything below it are added.
struct CRemoteWalk::Folder {
    enum class State { Waiting, Listing, Listed, Done };
    std::string strPath;   // "/pub/x", "" for the root
    std::string strUnique; // the server's id for it, "" when not given
    Folder* pParent = nullptr;
    int nDepth = 0;       // below the start folder
    bool bPassed = false; // the folder filter passed here or above
    State state = State::Waiting;
    bool bAdded = false;                  // its own results are added
    int nTries = 0;                       // listings of it that failed on a connection
    const Link* pFailedOn = nullptr;      // where the last of them failed
    std::vector<CFtpFindData> arrEntries; // while Listed, until its results are added
    uint64_t nFingerprint = 0;
    std::deque<std::unique_ptr<Folder>> children; // subfolders in listing order
    int64_t nNodeBytes = 0;                       // charged to the run's memory budget for
    int64_t nEntryBytes = 0;                      // the folder, and for its entries
};

// One connection and what it does.
struct CRemoteWalk::Link {
    enum class State { Opening, Ready, Paused, Closed };
    std::unique_ptr<CListingConnection> pConnection;
    State state = State::Opening;
    bool bEverReady = false;
    bool bListedSinceOpen = false;
    int nFailedOpens = 0; // in a row (a loss before any listing ended counts as one)
    Clock::time_point tResume;
    std::string strBlamed; // the folder a loss of the connection is put down to
};

CRemoteWalk::CRemoteWalk(ISearchHost& host, int nThread, Server server)
    : m_host(host), m_run(host.GetRunValues()), m_nThread(nThread), m_server(std::move(server)),
      m_tick(m_io) {}

CRemoteWalk::~CRemoteWalk() {
    m_links.clear();
    m_pRoot.reset();
    m_host.MemoryBudget().ChargeWalk(-m_nChargedBytes);
}

void CRemoteWalk::Log(const std::string& strText) const {
    AppendLog("Thread" + std::to_string(m_nThread) + ": " + strText);
}

std::string CRemoteWalk::Shown(const Folder& folder) const {
    return m_server.strHostPrefix + folder.strPath;
}

void CRemoteWalk::Charge(int64_t nBytes) {
    m_nChargedBytes += nBytes;
    m_host.MemoryBudget().ChargeWalk(nBytes);
}

int CRemoteWalk::LiveLinks() const {
    return int(std::count_if(m_links.begin(), m_links.end(), [](const std::unique_ptr<Link>& p) {
        return p->state != Link::State::Closed;
    }));
}

CRemoteWalk::Link& CRemoteWalk::LinkOf(CListingConnection& connection) {
    for (const std::unique_ptr<Link>& pLink : m_links)
        if (pLink->pConnection.get() == &connection)
            return *pLink;
    return *m_links.front(); // cannot happen: every connection is a link's
}

bool CRemoteWalk::Run(const std::string& strStartFolder, std::string& strError) {
    m_pRoot = std::make_unique<Folder>();
    m_pRoot->strPath = strStartFolder;
    m_pRoot->bPassed = m_run.m_nFolderMode == 0;
    const std::string strName = FolderName(strStartFolder);
    if (!m_pRoot->bPassed && !strName.empty()) {
        if (!m_run.PassesFolderFilter(strName))
            return true;
        m_pRoot->bPassed = true; // nothing below a folder that passed is tested again
    }
    m_nWaiting = 1;
    m_pNextDue = m_pRoot.get();
    m_bNoMoreConnections = m_run.m_nFtpConnections <= 1;

    auto pFirst = std::make_unique<Link>();
    pFirst->pConnection = m_server.makeConnection(m_io, *this, 1);
    m_links.push_back(std::move(pFirst));
    m_links.front()->pConnection->Open();
    m_tick.expires_after(kTick);
    m_tick.async_wait([this](const asio::error_code& error) {
        if (!error)
            OnTick();
    });
    while (!m_bEnded && m_io.run_one() > 0) {
    }
    // The goodbyes go out; nothing waits for their answers past kQuitWait.
    m_io.run_for(kQuitWait);
    m_links.clear();
    strError = m_strFirstError;
    return m_strFirstError.empty();
}

void CRemoteWalk::OnTick() {
    if (m_bEnded)
        return;
    if (m_host.IsStopRequested()) {
        Finish();
        return;
    }
    const Clock::time_point tNow = Clock::now();
    for (std::size_t i = 0; i < m_links.size() && !m_bEnded; ++i) {
        Link& link = *m_links[i];
        if (link.state == Link::State::Ready)
            link.pConnection->Tick(tNow);
        else if (link.state == Link::State::Paused && tNow >= link.tResume) {
            Log("Reconnecting to " + m_server.strHostName + "...");
            link.state = Link::State::Opening;
            link.bListedSinceOpen = false;
            link.pConnection->Open();
        }
    }
    if (m_bEnded)
        return;
    Pump();
    m_tick.expires_after(kTick);
    m_tick.async_wait([this](const asio::error_code& error) {
        if (!error)
            OnTick();
    });
}

void CRemoteWalk::SchedulePump() {
    if (m_bPumpPosted || m_bEnded)
        return;
    m_bPumpPosted = true;
    asio::post(m_io, [this] {
        m_bPumpPosted = false;
        Pump();
    });
}

void CRemoteWalk::Pump() {
    if (m_bEnded)
        return;
    if (m_host.IsStopRequested() || AddDueResults(*m_pRoot)) {
        Finish();
        return;
    }
    OpenMoreConnections();
    StartListings();
}

void CRemoteWalk::Finish() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    LogRefusals();
    m_tick.cancel();
    const bool bStop = m_host.IsStopRequested();
    for (const std::unique_ptr<Link>& pLink : m_links) {
        if (bStop || pLink->state != Link::State::Ready)
            pLink->pConnection->Close();
        else
            pLink->pConnection->Quit();
    }
}

void CRemoteWalk::OpenMoreConnections() {
    // While the start folder is being listed, what waits below it is not known yet: there is
    // likely work for the others by the time they are logged in.
    const bool bWorkAhead = m_nWaiting > 0 || m_pRoot->state == Folder::State::Listing;
    if (m_bNoMoreConnections || !bWorkAhead || !m_links.front()->bEverReady)
        return;
    while (int(m_links.size()) < m_run.m_nFtpConnections) {
        auto pLink = std::make_unique<Link>();
        pLink->pConnection = m_server.makeConnection(m_io, *this, int(m_links.size()) + 1);
        m_links.push_back(std::move(pLink));
        m_links.back()->pConnection->Open();
    }
    m_bNoMoreConnections = true;
}

void CRemoteWalk::OnReady(CListingConnection& connection) {
    Link& link = LinkOf(connection);
    link.state = Link::State::Ready;
    link.bEverReady = true;
    SchedulePump();
}

void CRemoteWalk::OnClosed(CListingConnection& connection, const std::string& strError) {
    if (m_bEnded)
        return;
    Link& link = LinkOf(connection);
    const bool bWasReady = link.state == Link::State::Ready;
    if (!link.bEverReady && &link == m_links.front().get()) {
        // The first connection: the server is not reached.
        m_strFirstError = strError.empty() ? std::string("Unknown Error") : strError;
        link.state = Link::State::Closed;
        Finish();
        return;
    }
    if (!link.bEverReady) {
        // A further connection the server did not take: the walk goes on with the others.
        link.state = Link::State::Closed;
        m_bRefusalToLog = true;
        LogRefusals();
        SchedulePump();
        return;
    }
    if (bWasReady)
        Log("Connection to " + m_server.strHostName + " lost" +
            (link.strBlamed.empty() ? std::string() : " while listing " + link.strBlamed) + ": " +
            strError);
    else {
        Log(strError);
        Log("Failed to reconnect to " + m_server.strHostName + ".");
    }
    link.strBlamed.clear();
    link.nFailedOpens = link.bListedSinceOpen ? 0 : link.nFailedOpens + 1;
    if (link.nFailedOpens >= kMaxFailedOpens) {
        link.state = Link::State::Closed;
        if (LiveLinks() == 0)
            GiveUp();
        SchedulePump();
        return;
    }
    link.state = Link::State::Paused;
    link.tResume = Clock::now() + (link.nFailedOpens + 1) * kReconnectPause;
    SchedulePump();
}

void CRemoteWalk::LogRefusals() {
    // Said once, when no further connection is still being opened (or the walk ends).
    const bool bStillOpening =
        std::any_of(m_links.begin(), m_links.end(), [](const std::unique_ptr<Link>& p) {
            return !p->bEverReady && p->state == Link::State::Opening;
        });
    if (!m_bRefusalToLog || (bStillOpening && !m_bEnded))
        return;
    m_bRefusalToLog = false;
    const int nTaken =
        int(std::count_if(m_links.begin(), m_links.end(),
                          [](const std::unique_ptr<Link>& p) { return p->bEverReady; }));
    Log(m_server.strHostName + " allows " + std::to_string(nTaken) + " connection(s).");
}

void CRemoteWalk::GiveUp() {
    Log("Giving up on " + m_server.strHostName + ".");
    // Every folder not listed is counted; those listed ahead are still added.
    int nNotListed = 0;
    std::vector<Folder*> arrStack{m_pRoot.get()};
    while (!arrStack.empty()) {
        Folder* pFolder = arrStack.back();
        arrStack.pop_back();
        if (pFolder->state == Folder::State::Waiting || pFolder->state == Folder::State::Listing) {
            ++nNotListed;
            pFolder->state = Folder::State::Done;
        }
        for (const std::unique_ptr<Folder>& pChild : pFolder->children)
            arrStack.push_back(pChild.get());
    }
    m_inFlight.clear();
    m_nWaiting = 0;
    for (int i = 0; i < nNotListed; ++i)
        m_host.ReportProblem(ESearchProblem::FolderNotListed);
}

CRemoteWalk::Folder* CRemoteWalk::FirstWaiting(Folder& folder) {
    if (folder.state == Folder::State::Waiting)
        return &folder;
    for (const std::unique_ptr<Folder>& pChild : folder.children)
        if (Folder* pFound = FirstWaiting(*pChild))
            return pFound;
    return nullptr;
}

CRemoteWalk::Folder* CRemoteWalk::NextFolder() {
    if (m_nWaiting == 0)
        return nullptr;
    // The folder whose results are due next goes first, whatever the look-ahead.
    if (m_pNextDue && m_pNextDue->state == Folder::State::Waiting)
        return m_pNextDue;
    // Past the memory budget, nothing is listed ahead.
    const int nLookAhead = m_host.MemoryBudget().IsExhausted()
                               ? 0
                               : kLookAheadPerConnection * std::max(1, LiveLinks());
    return m_nAhead < nLookAhead ? FirstWaiting(*m_pRoot) : nullptr;
}

void CRemoteWalk::StartListings() {
    for (bool bTaken = true; bTaken && !m_bEnded;) {
        bTaken = false;
        for (std::size_t i = 0; i < m_links.size(); ++i) {
            Link& link = *m_links[i];
            if (link.state != Link::State::Ready)
                continue;
            Folder* pFolder = NextFolder();
            while (pFolder && m_nFoldersListed >= m_run.m_nMaxFtpFolders) {
                if (!m_bFolderBoundLogged) {
                    Log("Not listing " + Shown(*pFolder) +
                        " and what follows: " + std::to_string(m_run.m_nMaxFtpFolders) +
                        " folder(s) listed on this server, the bound.");
                    m_host.ReportProblem(ESearchProblem::ResultCut);
                    m_bFolderBoundLogged = true;
                }
                --m_nWaiting;
                pFolder->state = Folder::State::Done;
                pFolder = NextFolder();
            }
            if (!pFolder)
                return;
            // A folder tried again goes to another connection where there is one.
            const bool bElsewhere =
                pFolder->pFailedOn == &link &&
                std::any_of(m_links.begin(), m_links.end(), [&](const std::unique_ptr<Link>& p) {
                    return p.get() != &link && p->state == Link::State::Ready;
                });
            CFolderRequest request;
            request.strPath = pFolder->strPath;
            request.bStart = pFolder == m_pRoot.get();
            if (bElsewhere || !link.pConnection->CanTake(request))
                continue;
            bTaken = true;
            request.nId = m_nNextId++;
            m_inFlight[request.nId] = pFolder;
            if (pFolder->nTries == 0) {
                ++m_nFoldersListed;
                m_host.ReportStatus(Shown(*pFolder));
                AppendLog(Shown(*pFolder));
            }
            --m_nWaiting;
            ++m_nAhead;
            pFolder->state = Folder::State::Listing;
            link.pConnection->List(request);
            if (m_bEnded)
                return;
        }
    }
}

void CRemoteWalk::OnListed(CListingConnection& connection, const CFolderRequest& request,
                           CFolderListing listing) {
    auto it = m_inFlight.find(request.nId);
    if (m_bEnded || it == m_inFlight.end())
        return;
    Folder& folder = *it->second;
    m_inFlight.erase(it);
    Link& link = LinkOf(connection);
    switch (listing.kind) {
    case CFolderListing::Kind::Listed:
        link.bListedSinceOpen = true;
        folder.arrEntries = std::move(listing.arrEntries);
        if (folder.pParent == nullptr)
            folder.strUnique = listing.strFolderUnique;
        for (const std::string& strNote : listing.arrNotes)
            Log(Shown(folder) + ": " + strNote);
        if (listing.bCut)
            m_host.ReportProblem(ESearchProblem::ResultCut);
        folder.state = Folder::State::Listed;
        MakeChildren(folder);
        break;
    case CFolderListing::Kind::NotListed:
        link.bListedSinceOpen = true;
        NotListed(folder, listing.strError);
        break;
    case CFolderListing::Kind::TryAgain:
        if (listing.bCounts) {
            ++folder.nTries;
            folder.pFailedOn = &link;
            link.strBlamed = folder.strPath;
        }
        if (folder.nTries >= kFolderTries)
            NotListed(folder, listing.strError);
        else
            ListAgain(folder);
        break;
    }
    SchedulePump();
}

void CRemoteWalk::NotListed(Folder& folder, const std::string& strWhy) {
    // A folder the server will not list (no such folder, no permission, a listing past the
    // limits): an empty folder lists fine, so this is worth a line.
    Log("Could not list " + Shown(folder) + ": " + strWhy);
    m_host.ReportProblem(ESearchProblem::FolderNotListed);
    FolderDone(folder);
}

void CRemoteWalk::ListAgain(Folder& folder) {
    folder.state = Folder::State::Waiting;
    ++m_nWaiting;
    --m_nAhead;
}

void CRemoteWalk::FolderDone(Folder& folder) {
    folder.state = Folder::State::Done;
    Charge(-folder.nEntryBytes);
    folder.nEntryBytes = 0;
    folder.arrEntries = {};
    --m_nAhead;
}

void CRemoteWalk::MakeChildren(Folder& folder) {
    for (const CFtpFindData& e : folder.arrEntries)
        folder.nEntryBytes += EntryBytes(e);
    Charge(folder.nEntryBytes);
    folder.nFingerprint = Fingerprint(folder.arrEntries);
    if (!m_run.m_bIncludeSubfolders)
        return;
    const std::string strShown = Shown(folder);
    if (folder.nDepth >= kMaxDepth) {
        if (!m_bDepthCutLogged) { // said once: a server that loops would fill the log
            Log("Not descending below " + strShown + " and other folders: more than " +
                std::to_string(kMaxDepth) + " folder levels.");
            m_host.ReportProblem(ESearchProblem::ResultCut);
            m_bDepthCutLogged = true;
        }
        return;
    }
    std::vector<uint64_t> arrFingerprints;
    for (const Folder* p = &folder; p; p = p->pParent)
        arrFingerprints.push_back(p->nFingerprint);
    std::reverse(arrFingerprints.begin(), arrFingerprints.end());
    if (RepeatsARun(arrFingerprints, kLoopRepeats)) {
        Log("Not descending below " + strShown + ": the listings above it repeat (a loop).");
        return;
    }
    for (const CFtpFindData& entry : folder.arrEntries) {
        if (!(entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.m_bSymlink)
            continue;
        bool bLoop = false;
        for (const Folder* p = &folder; p && !entry.m_strUnique.empty() && !bLoop; p = p->pParent)
            bLoop = p->strUnique == entry.m_strUnique;
        if (bLoop) {
            Log("Not descending into " + strShown + "/" + entry.m_strName +
                ": it is a folder above it (a loop).");
            continue;
        }
        if (m_host.MemoryBudget().IsExhausted()) {
            if (!m_bMemoryCutLogged) {
                Log("Not descending below " + strShown +
                    " and other folders: the memory limit "
                    "of " +
                    std::to_string(m_host.MemoryBudget().Limit() >> 20) + " MB is reached.");
                m_host.ReportProblem(ESearchProblem::ResultCut);
                m_bMemoryCutLogged = true;
            }
            return;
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
        pChild->nNodeBytes = int64_t(sizeof(Folder) + pChild->strPath.capacity());
        Charge(pChild->nNodeBytes);
        folder.children.push_back(std::move(pChild));
        ++m_nWaiting;
    }
}

void CRemoteWalk::AddResults(Folder& folder) {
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
        m_host.AddFtpResult(item, m_server.nServerNumber);
    }
}

bool CRemoteWalk::AddDueResults(Folder& folder) {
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
        Folder& child = *folder.children.front();
        if (!AddDueResults(child))
            return false;
        Charge(-child.nNodeBytes);
        folder.children.pop_front();
    }
    return true;
}
