#include "ftp/FtpWalk.h"

#include "log/Log.h"
#include "search/ISearchHost.h"
#include "search/NamePass.h"
#include "text/EscapeControl.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The pause before the nth reconnect of a server is n times this.
constexpr std::chrono::milliseconds kReconnectPause(100);
// How often a pause looks at the stop flag.
constexpr std::chrono::milliseconds kStopCheck(10);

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

// The folder's own name: after the last backslash, else after the last slash, else all of it.
std::string FolderName(const std::string& strFolder) {
    std::size_t cut = strFolder.rfind('\\');
    if (cut == std::string::npos)
        cut = strFolder.rfind('/');
    return cut == std::string::npos ? strFolder : strFolder.substr(cut + 1);
}

} // namespace

CFtpWalk::CFtpWalk(ISearchHost& host, int nThread, const Server& server, CFtpConnection& connection)
    : m_host(host), m_run(host.GetRunValues()), m_nThread(nThread), m_server(server),
      m_connection(connection) {}

void CFtpWalk::Log(const std::string& strText) const {
    AppendLog("Thread" + std::to_string(m_nThread) + ": " + strText);
}

void CFtpWalk::Run(const std::string& strStartFolder) {
    WalkFolder(strStartFolder, std::string(), m_run.m_nFolderMode == 0);
}

bool CFtpWalk::Reconnect() {
    const std::string strHost = EscapeControlBytes(m_server.m_strHostName);
    while (m_nReconnects < kMaxReconnects) {
        ++m_nReconnects;
        const auto tEnd = std::chrono::steady_clock::now() + m_nReconnects * kReconnectPause;
        while (std::chrono::steady_clock::now() < tEnd) {
            if (m_host.IsStopRequested())
                return false;
            std::this_thread::sleep_for(kStopCheck);
        }
        Log("Reconnecting to " + strHost + "...");
        std::string strError;
        if (m_server.Connect(m_connection, strError))
            return true;
        if (m_host.IsStopRequested())
            return false;
        Log(strError);
        Log("Failed to reconnect to " + strHost + ".");
    }
    Log("Giving up on " + strHost + ".");
    m_bConnectionDead = true;
    m_host.ReportProblem(ESearchProblem::FolderNotListed);
    return false;
}

bool CFtpWalk::ListFolder(const std::string& strFolder, std::vector<CFtpFindData>& entries) {
    for (;;) {
        std::string strError;
        switch (m_connection.List(strFolder, entries, strError)) {
        case CFtpConnection::ListStatus::Ok:
            return true;
        case CFtpConnection::ListStatus::Stopped:
            return false;
        case CFtpConnection::ListStatus::Failed:
            // A folder the server will not list (no such folder, no permission, a listing past
            // the limits): an empty folder lists fine, so this is worth a line.
            Log("Could not list " + EscapeControlBytes(m_server.m_strHostPrefix + strFolder) +
                ": " + strError);
            m_host.ReportProblem(ESearchProblem::FolderNotListed);
            return false;
        case CFtpConnection::ListStatus::ConnectionLost:
            break;
        }
        Log("Connection to " + EscapeControlBytes(m_server.m_strHostName) + " lost while listing " +
            EscapeControlBytes(strFolder) + ": " + strError);
        if (!Reconnect())
            return false;
    }
}

bool CFtpWalk::IsStartFolder(const std::string& strFolder,
                             const std::vector<CFtpFindData>& entries) {
    // Many servers answer a LIST of a file with the file's own line, and a LIST of a missing
    // folder with nothing: the server's answer to entering the folder tells.
    const bool bOwnFileLine = entries.size() == 1 &&
                              !(entries[0].m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              entries[0].m_strName == FolderName(strFolder);
    if (strFolder.empty() || !(entries.empty() || bOwnFileLine))
        return true;
    std::string strError;
    if (m_connection.CheckFolder(strFolder, strError) != CFtpConnection::ListStatus::Failed)
        return true; // a folder, or no answer: its listing stands
    Log("Could not list " + EscapeControlBytes(m_server.m_strHostPrefix + strFolder) + ": " +
        strError);
    m_host.ReportProblem(ESearchProblem::FolderNotListed);
    return false;
}

bool CFtpWalk::IsLoop(const CFtpFindData& subfolder) const {
    if (!subfolder.m_strUnique.empty())
        for (const Ancestor& a : m_arrPath)
            if (a.strUnique == subfolder.m_strUnique)
                return true;
    return false;
}

namespace {

// Whether the last kRepeats * p fingerprints of the path are one run of p repeated, for some p.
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

void CFtpWalk::WalkFolder(const std::string& strFolder, const std::string& strUnique,
                          bool bPassed) {
    if (m_host.IsStopRequested() || m_bConnectionDead)
        return;
    std::string strName = FolderName(strFolder);
    if (!bPassed && !strName.empty()) {
        if (!m_run.PassesFolderFilter(strName))
            return;
        bPassed = true; // nothing below a folder that passed is tested again
    }
    const std::string strShown = m_server.m_strHostPrefix + strFolder;
    const std::string strLogged = EscapeControlBytes(strShown);
    if (m_nFoldersListed >= m_run.m_nMaxFtpFolders) {
        if (!m_bFolderBoundLogged)
            Log("Not listing " + strLogged +
                " and what follows: " + std::to_string(m_run.m_nMaxFtpFolders) +
                " folder(s) listed on this server, the bound.");
        if (!m_bFolderBoundLogged)
            m_host.ReportProblem(ESearchProblem::ResultCut);
        m_bFolderBoundLogged = true;
        return;
    }
    ++m_nFoldersListed;
    m_host.ReportStatus(strLogged);
    AppendLog(strLogged);

    std::vector<CFtpFindData> entries;
    if (!ListFolder(strFolder, entries))
        return;
    if (m_arrPath.empty() && !IsStartFolder(strFolder, entries))
        return;

    // Name pass over the entries in listing order.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CFtpFindData& entry : entries)
        names.push_back(entry.m_strName);
    std::vector<std::size_t> taken;
    if (!TakeNameMatches(m_run.m_arrListingPatterns, names, m_host.StopFlag(), taken))
        return;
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

    if (!m_run.m_bIncludeSubfolders)
        return;
    if (int(m_arrPath.size()) >= kMaxDepth) {
        Log("Not descending below " + strLogged + ": more than " + std::to_string(kMaxDepth) +
            " folder levels.");
        m_host.ReportProblem(ESearchProblem::ResultCut);
        return;
    }
    m_arrPath.push_back(
        {Fingerprint(entries), m_arrPath.empty() ? m_connection.FolderUnique() : strUnique});
    std::vector<uint64_t> arrFingerprints;
    for (const Ancestor& a : m_arrPath)
        arrFingerprints.push_back(a.nFingerprint);
    if (RepeatsARun(arrFingerprints, kLoopRepeats)) {
        Log("Not descending below " + strLogged + ": the listings above it repeat (a loop).");
    } else {
        for (const CFtpFindData& entry : entries) {
            if (!(entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.m_bSymlink)
                continue;
            if (IsLoop(entry))
                Log("Not descending into " + strLogged + "/" + EscapeControlBytes(entry.m_strName) +
                    ": it is a folder above it (a loop).");
            else
                WalkFolder(strFolder + "/" + entry.m_strName, entry.m_strUnique, bPassed);
        }
    }
    m_arrPath.pop_back();
}
