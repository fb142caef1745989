#include "engine/Downloader.h"

#include "ftp/FtpFetchConnection.h"
#include "ftp/FtpHostPath.h"
#include "sftp/SftpFetchConnection.h"
#include "text/PathText.h"
#include "transfer/LocalFolders.h"

CDownloader::CDownloader(CDownloadSettings settings) : m_settings(std::move(settings)) {}

CDownloader::~CDownloader() {
    RequestStop();
    Join();
}

bool CDownloader::Start(std::vector<CDownloadServerFiles> arrServers, std::string& strError) {
    m_target = OpenTargetFolder(m_settings.strTarget, strError);
    if (!m_target.IsOpen())
        return false;
    m_arrServers = std::move(arrServers);
    for (const CDownloadServerFiles& server : m_arrServers) {
        uint64_t nBytes = 0;
        for (const CDownloadFile& file : server.arrFiles)
            nBytes += file.remote.nSize.value_or(0);
        m_arrFirstFiles.push_back(m_progress.AddFiles(int(server.arrFiles.size()), nBytes));
    }
    const int nThreads = std::min(int(m_arrServers.size()), std::max(m_settings.nMaxServers, 1));
    m_nRunning = nThreads;
    for (int i = 0; i < nThreads; ++i)
        m_threads.emplace_back([this] { Serve(); });
    return true;
}

void CDownloader::Serve() {
    for (std::size_t i = m_nNextServer++; i < m_arrServers.size() && !m_bStop;
         i = m_nNextServer++) {
        const CDownloadServerFiles& server = m_arrServers[i];
        const std::string strPrefix =
            "Download: " + CFtpHostPath(server.server.m_strHost).HostName();
        CDownloadServer::Settings settings;
        settings.nTransfers = m_settings.nTransfers;
        settings.existing = m_settings.existing;
        settings.strLogPrefix = strPrefix;
        settings.nFirstFile = m_arrFirstFiles[i];
        FetchConnectionMaker makeConnection =
            HasSftpScheme(server.server.m_strHost)
                ? MakeSftpFetchServer(server.server, m_settings.limits,
                                      m_settings.bAcceptNewHostKeys, strPrefix)
                : MakeFtpFetchServer(server.server, m_settings.limits, m_settings.bInsecure,
                                     strPrefix);
        CDownloadServer(std::move(makeConnection), m_target.Get(), server.arrFiles, settings,
                        m_progress, m_bStop)
            .Run();
    }
    --m_nRunning;
}

void CDownloader::Join() {
    for (std::jthread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}
