#pragma once
#include <string>
#include <vector>

#include "engine/Downloader.h"

class CSearchEngine;

// The view rows to download, as the download takes them.
struct CDownloadSelection {
    std::vector<CDownloadServerFiles> arrServers; // the remote files, by server, in row order
    int nFolders = 0;                             // remote folders among the rows (not downloaded)
    int nNotRemote = 0;                           // rows that are no FTP or SFTP result
};

// The key of a server's files: those of one login on one server share its connections.
std::string DownloadServerKey(const CFtpItem& server);

// The remote files among the view rows, grouped by server (its login from the result context;
// its passive flag from pServers when the row's server number is an entry of it with the same
// host, else passive). Each file keeps the server's layout under the target (host, or
// host_port for a port other than the scheme's own, then the folders), or with bFlat goes
// straight into it.
CDownloadSelection CollectDownloads(const CSearchEngine& engine, const std::vector<int>& arrRows,
                                    bool bFlat, const CFtpServerList* pServers);
