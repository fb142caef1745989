/*
 * Turns view rows into download lists by server. CollectDownloads asks the engine for each row's
 * result and login, groups the rows by DownloadServerKey in first-seen order, and gives each file
 * a local folder list headed by the host folder. LeaveOutContent then drops entries that a folder
 * of the same server already covers, and MakeFlat, when asked for, clears every folder list.
 */
#include "engine/DownloadSelection.h"

#include <map>
#include <set>

#include "engine/SearchEngine.h"
#include "ftp/FtpHostPath.h"
#include "search/FileTime.h"
#include "text/PathText.h"

namespace {

// The folder the server's files go under, when the layout is kept.
std::string HostFolder(const CFtpItem& server) {
    const std::string strHost = CFtpHostPath(server.m_strHost).HostName();
    // The port is left out only when it is the scheme's default, so a server on port 2121 gets
    // "host_2121".
    if (server.m_nPort == DefaultServerPort(server.m_strHost))
        return strHost;
    return strHost + "_" + std::to_string(server.m_nPort);
}

// Leaves out the entries that lie in a folder among the entries (and a folder's repeats).
void LeaveOutContent(std::vector<CDownloadFile>& arrEntries) {
    std::set<std::string> folders;
    for (const CDownloadFile& entry : arrEntries)
        if (entry.bFolder)
            folders.insert(entry.strRemotePath);
    std::set<std::string> seen;
    std::erase_if(arrEntries, [&](const CDownloadFile& entry) {
        // Tests each ancestor from the nearest up: for /a/b/c it checks /a/b, then /a; the root,
        // the '/' at 0, is never tested.
        for (std::size_t at = entry.strRemotePath.rfind('/'); at != std::string::npos && at > 0;
             at = entry.strRemotePath.rfind('/', at - 1))
            if (folders.count(entry.strRemotePath.substr(0, at)) != 0)
                return true;
        // The first copy of a folder stays and its repeats go; repeated plain files are kept.
        return entry.bFolder && !seen.insert(entry.strRemotePath).second;
    });
}

} // namespace

std::string DownloadServerKey(const CFtpItem& server) {
    // The password is not part of the key, so rows with the same host, port, logon kind and user
    // share one entry whatever password each carries.
    return server.m_strHost + '\n' + std::to_string(server.m_nPort) + '\n' +
           std::to_string(server.m_nLogonKind) + '\n' + server.m_strUser;
}

CDownloadSelection CollectDownloads(const CSearchEngine& engine, const std::vector<int>& arrRows,
                                    bool bFlat, const CFtpServerList* pServers) {
    CDownloadSelection selection;
    std::map<std::string, std::size_t> servers; // the server's key: its index in arrServers
    for (int nRow : arrRows) {
        const std::optional<CResultItem> item = engine.GetResult(nRow);
        CFtpItem server;
        int nLogon = 0;
        // A row with no result, with a folder without an FTP scheme, or with no server info from
        // the engine counts as not remote.
        if (!item || !HasFtpScheme(item->m_strFolder) ||
            !engine.GetServerInfo(nRow, server.m_nPort, nLogon, server.m_strUser,
                                  server.m_strPassword)) {
            ++selection.nNotRemote;
            continue;
        }
        const CFtpHostPath folder(item->m_strFolder);
        server.m_strHost = folder.m_strPrefix;
        server.m_nLogonKind = nLogon;
        server.m_nPassive = 1;
        const int nServer = engine.GetServerNumber(nRow);
        // The passive flag comes from the list only when the server number is in range and that
        // entry has the same host prefix; otherwise it stays 1.
        if (pServers && nServer >= 0 && nServer < pServers->GetCount() &&
            CFtpHostPath(pServers->GetItem(nServer).m_strHost).m_strPrefix == folder.m_strPrefix)
            server.m_nPassive = pServers->GetItem(nServer).m_nPassive;

        auto [it, bNew] =
            servers.try_emplace(DownloadServerKey(server), selection.arrServers.size());
        if (bNew)
            selection.arrServers.push_back({server, {}});

        CDownloadFile file;
        file.strRemotePath =
            JoinPath(folder.m_strPath.empty() ? "/" : folder.m_strPath, item->m_strName);
        file.arrFolders = PathNames(folder.m_strPath);
        file.arrFolders.insert(file.arrFolders.begin(), HostFolder(server));
        file.strName = item->m_strName;
        file.bFolder = item->IsFolder();
        if (!file.bFolder)
            file.remote.nSize = item->GetSize();
        if (item->m_ftLastWrite != 0)
            file.remote.nModified = UnixFromFileTime(item->m_ftLastWrite);
        file.strShown = engine.GetItemAddress(nRow, false);
        selection.arrServers[it->second].arrFiles.push_back(std::move(file));
    }
    for (CDownloadServerFiles& server : selection.arrServers)
        LeaveOutContent(server.arrFiles);
    if (bFlat)
        MakeFlat(selection.arrServers);
    return selection;
}

void MakeFlat(std::vector<CDownloadServerFiles>& arrServers) {
    for (CDownloadServerFiles& server : arrServers)
        for (CDownloadFile& entry : server.arrFiles)
            entry.arrFolders.clear();
}
