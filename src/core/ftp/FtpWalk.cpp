#include "ftp/FtpWalk.h"

#include "log/Log.h"
#include "search/ISearchHost.h"
#include "search/NamePass.h"

#include <algorithm>

CFtpWalk::CFtpWalk(ISearchHost& host, int nThread, const Server& server, CFtpConnection& connection)
    : m_host(host), m_run(host.GetRunValues()), m_nThread(nThread), m_server(server),
      m_connection(connection) {}

void CFtpWalk::Log(const std::string& strText) const {
    AppendLog("Thread" + std::to_string(m_nThread) + ": " + strText);
}

void CFtpWalk::Run(const std::string& strStartFolder) {
    WalkFolder(strStartFolder, m_run.m_nFolderMode == 0);
}

namespace {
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

bool CFtpWalk::ListFolder(const std::string& strFolder, std::vector<CFtpFindData>& entries) {
    std::string strError;
    switch (m_connection.List(strFolder, entries, strError)) {
    case CFtpConnection::ListStatus::Ok:
        return true;
    case CFtpConnection::ListStatus::Stopped:
        return false;
    case CFtpConnection::ListStatus::Failed:
        // A folder the server will not list (no such folder, no permission, a listing past the
        // limits): an empty folder lists fine, so this is worth a line.
        Log("Could not list " + m_server.m_strHostPrefix + strFolder + ": " + strError);
        return false;
    case CFtpConnection::ListStatus::ConnectionLost:
        break;
    }
    Log("Connection to " + m_server.m_strHostName + " lost while listing " + strFolder + ": " +
        strError);
    if (m_bReconnected) {
        m_bConnectionDead = true;
        Log("Giving up on " + m_server.m_strHostName + ".");
        return false;
    }
    m_bReconnected = true;
    Log("Reconnecting to " + m_server.m_strHostName + "...");
    if (!m_server.Connect(m_connection, strError)) {
        Log(strError);
        Log("Failed to reconnect to " + m_server.m_strHostName + ".");
        m_bConnectionDead = true;
    }
    return false; // the folder in hand is not listed again; the walk goes on with the next one
}

void CFtpWalk::WalkFolder(const std::string& strFolder, bool bPassed) {
    if (m_host.IsStopRequested() || m_bConnectionDead)
        return;
    std::string strName = FolderName(strFolder);
    if (!bPassed && !strName.empty()) {
        if (!m_run.PassesFolderFilter(strName))
            return;
        bPassed = true; // nothing below a folder that passed is tested again
    }
    std::string strShown = m_server.m_strHostPrefix + strFolder;
    m_host.ReportStatus(strShown);
    AppendLog(strShown);

    std::vector<CFtpFindData> entries;
    if (!ListFolder(strFolder, entries))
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
    if (int(m_arrAncestors.size()) >= kMaxDepth) {
        Log("Not descending below " + strShown + ": more than " + std::to_string(kMaxDepth) +
            " folder levels.");
        return;
    }
    const uint64_t nFingerprint = Fingerprint(entries);
    if (std::find(m_arrAncestors.begin(), m_arrAncestors.end(), nFingerprint) !=
        m_arrAncestors.end()) {
        Log("Not descending below " + strShown + ": it lists like a folder above it (a loop).");
        return;
    }
    m_arrAncestors.push_back(nFingerprint);
    for (const CFtpFindData& entry : entries)
        if ((entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && !entry.m_bSymlink)
            WalkFolder(strFolder + "/" + entry.m_strName, bPassed);
    m_arrAncestors.pop_back();
}
