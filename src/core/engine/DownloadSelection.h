#pragma once
#include <string>
#include <vector>

#include "engine/Downloader.h"

class CSearchEngine;

// The view rows to download, as the download takes them.
struct CDownloadSelection {
    std::vector<CDownloadServerFiles> arrServers; // the remote files and folders, by server, in
                                                  // row order
    int nNotRemote = 0;                           // rows that are no FTP or SFTP result
};

// The key of a server's files: those of one login on one server share its connections.
std::string DownloadServerKey(const CFtpItem& server);

// The remote files and folders among the view rows, grouped by server (its login from the result
// context; its passive flag from pServers when the row's server number is an entry of it with
// the same host, else passive). Each keeps the server's layout under the target (host, or
// host_port for a port other than the scheme's own, then the folders), or with bFlat goes
// straight into it (a folder with its content below it). A row inside a folder among the rows
// is left out: the folder's download brings it.
CDownloadSelection CollectDownloads(const CSearchEngine& engine, const std::vector<int>& arrRows,
                                    bool bFlat, const CFtpServerList* pServers);
// Every file and folder straight into the target (a folder with its content below it).
void MakeFlat(std::vector<CDownloadServerFiles>& arrServers);
