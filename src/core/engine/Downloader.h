#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "options/FtpServerList.h"
#include "search/RemoteLimits.h"
#include "transfer/DownloadProgress.h"
#include "transfer/DownloadServer.h"
#include "transfer/UniqueFd.h"

// How a download goes.
struct CDownloadSettings {
    std::string strTarget;
    int nTransfers = 4; // connections per server
    EExisting existing = EExisting::Rename;
    CRemoteLimits limits;
    bool bInsecure = false;          // FTP over TLS without checking certificates
    bool bAcceptNewHostKeys = false; // SFTP: an unknown host key is added to known_hosts
    int nMaxServers = 10;            // servers served at once
};

// One server entry and the files to fetch from it.
struct CDownloadServerFiles {
    CFtpItem server;
    std::vector<CDownloadFile> arrFiles;
};

// A download of files and folders from any number of servers into one target folder: a thread
// per server being served (at most nMaxServers at once), which first walks the server's folders
// (ListFolderContent, one after the other), then fetches its files and what the folders hold
// with one CDownloadServer. The UI thread (the window's, the CLI's) starts it, reads Progress(),
// its outcomes and the files found, and may stop it; the destructor stops and joins. The
// progress numbers the entries as Start was given them (the servers in order, each one's entries
// in order), then the files of each folder as its walk ends.
class CDownloader {
public:
    explicit CDownloader(CDownloadSettings settings);
    ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    // False (strError) when the target folder cannot be made or opened.
    bool Start(std::vector<CDownloadServerFiles> arrServers, std::string& strError);
    bool IsRunning() const { return m_nRunning > 0; }
    void RequestStop() { m_nStop = 1; }
    // Waits for every thread.
    void Join();
    CDownloadProgress& Progress() { return m_progress; }

private:
    void Serve(int nThread);
    // Walks the folder (progress number nFolder) and adds its files to arrFiles, their numbers
    // to arrNumbers.
    void ListFolder(const CFtpItem& server, const CDownloadFile& folder, std::size_t nFolder,
                    int nThread, std::vector<CDownloadFile>& arrFiles,
                    std::vector<std::size_t>& arrNumbers);

    const CDownloadSettings m_settings;
    CUniqueFd m_target;
    std::vector<CDownloadServerFiles> m_arrServers;
    std::vector<std::size_t> m_arrFirstFiles; // per server: the progress's number of its first
                                              // entry
    std::atomic<std::size_t> m_nNextServer{0};
    std::atomic<int> m_nRunning{0};
    std::atomic<int> m_nStop{0}; // an int, as the walks of folders read it
    CDownloadProgress m_progress;
    std::vector<std::jthread> m_threads;
};
