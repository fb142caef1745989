/*
 * Runs a download from several servers. Start opens the target folder, registers every server's
 * entries with the progress, and starts up to nMaxServers threads. Each thread claims the next
 * server through an atomic counter, walks that server's folders one by one, then hands the plain
 * files and the files found to one CDownloadServer. m_nStop is shared by the threads, the walks
 * and the servers; the destructor sets it and joins.
 */
#include "engine/Downloader.h"

#include "engine/FolderContent.h"
#include "ftp/FtpFetchConnection.h"
#include "ftp/FtpHostPath.h"
#include "sftp/SftpFetchConnection.h"
#include "text/PathText.h"
#include "transfer/LocalFolders.h"

namespace {

// What an entry that a stop kept from its end comes to.
CDownloadOutcome StoppedOutcome(const CDownloadFile& entry) {
    CDownloadOutcome outcome;
    outcome.kind = CDownloadOutcome::Kind::Failed;
    outcome.bFolder = entry.bFolder;
    outcome.strShown = entry.strShown;
    // Used both for entries of a server that never began and for a folder whose walk a stop cut
    // short.
    outcome.strWhy = kStoppedWhy;
    return outcome;
}

} // namespace

CDownloader::CDownloader(CDownloadSettings settings) : m_settings(std::move(settings)) {}

CDownloader::~CDownloader() {
    RequestStop();
    Join();
}

bool CDownloader::Start(std::vector<CDownloadServerFiles> arrServers, std::string& strError) {
    // The target is opened first, so a bad target fails Start before any entry is added to the
    // progress.
    m_target = OpenTargetFolder(m_settings.strTarget, strError);
    if (!m_target.IsOpen())
        return false;
    m_arrServers = std::move(arrServers);
    // Add returns the progress number of the server's first entry; entry k of server i is later
    // reported as m_arrFirstFiles[i] + k.
    for (const CDownloadServerFiles& server : m_arrServers)
        m_arrFirstFiles.push_back(m_progress.Add(server.arrFiles));
    // An nMaxServers of 0 or less counts as 1; 3 servers with nMaxServers 10 start 3 threads, and
    // no servers start none.
    const int nThreads = std::min(int(m_arrServers.size()), std::max(m_settings.nMaxServers, 1));
    // Set before any thread starts, so IsRunning is true as soon as Start returns.
    m_nRunning = nThreads;
    for (int i = 0; i < nThreads; ++i)
        m_threads.emplace_back([this, i] { Serve(i + 1); });
    return true;
}

void CDownloader::Serve(int nThread) {
    // The atomic fetch-increment hands each server index to exactly one thread; a thread ends once
    // its index passes the end.
    for (std::size_t i = m_nNextServer++; i < m_arrServers.size(); i = m_nNextServer++) {
        const CDownloadServerFiles& server = m_arrServers[i];
        if (m_nStop != 0) { // a server not begun: its entries end as stopped
            for (std::size_t k = 0; k < server.arrFiles.size(); ++k)
                m_progress.Report(m_arrFirstFiles[i] + k, StoppedOutcome(server.arrFiles[k]));
            continue;
        }
        const std::string strPrefix =
            "Download: " + CFtpHostPath(server.server.m_strHost).HostName();
        CDownloadServer::Settings settings;
        settings.nTransfers = m_settings.nTransfers;
        settings.existing = m_settings.existing;
        settings.strLogPrefix = strPrefix;
        std::vector<CDownloadFile> arrFiles;
        for (std::size_t k = 0; k < server.arrFiles.size(); ++k) {
            const CDownloadFile& entry = server.arrFiles[k];
            // A folder's files are appended where the folder stood, and their numbers are pushed
            // in the same order, so arrFiles[j] keeps pairing with arrNumbers[j].
            if (entry.bFolder) {
                ListFolder(server.server, entry, m_arrFirstFiles[i] + k, nThread, arrFiles,
                           settings.arrNumbers);
                continue;
            }
            arrFiles.push_back(entry);
            settings.arrNumbers.push_back(m_arrFirstFiles[i] + k);
        }
        FetchConnectionMaker makeConnection =
            HasSftpScheme(server.server.m_strHost)
                ? MakeSftpFetchServer(server.server, m_settings.limits,
                                      m_settings.bAcceptNewHostKeys, strPrefix)
                : MakeFtpFetchServer(server.server, m_settings.limits, m_settings.bInsecure,
                                     strPrefix);
        CDownloadServer(std::move(makeConnection), m_target.Get(), std::move(arrFiles), settings,
                        m_progress, m_nStop)
            .Run();
    }
    // Lowered only after the thread's last server, so IsRunning stays true until every thread has
    // finished.
    --m_nRunning;
}

void CDownloader::ListFolder(const CFtpItem& server, const CDownloadFile& folder,
                             std::size_t nFolder, int nThread, std::vector<CDownloadFile>& arrFiles,
                             std::vector<std::size_t>& arrNumbers) {
    CDownloadOutcome outcome = StoppedOutcome(folder);
    if (m_nStop == 0) {
        m_progress.Started(nFolder);
        CFolderContent content = ListFolderContent(server, folder, m_settings, m_nStop, nThread);
        // What a stopped walk found is dropped: the folder is walked again when fetched again.
        if (m_nStop == 0) {
            const std::size_t nFiles = content.arrFiles.size();
            const std::size_t nFirst = m_progress.AddFound(nFolder, content.arrFiles);
            for (std::size_t k = 0; k < nFiles; ++k)
                arrNumbers.push_back(nFirst + k);
            std::move(content.arrFiles.begin(), content.arrFiles.end(),
                      std::back_inserter(arrFiles));
            // A walk that failed partway still passes on its files: the folder ends Failed, and
            // its reason says how many files are downloaded anyway.
            outcome.kind = content.strError.empty() ? CDownloadOutcome::Kind::Done
                                                    : CDownloadOutcome::Kind::Failed;
            outcome.strLocal = content.strLocal;
            outcome.strWhy = content.strError.empty()
                                 ? std::to_string(nFiles) + " file(s)"
                                 : content.strError + "; the " + std::to_string(nFiles) +
                                       " file(s) found are downloaded";
        }
    }
    m_progress.Report(nFolder, std::move(outcome));
}

void CDownloader::Join() {
    for (std::jthread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}
