#pragma once
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/DownloadFile.h"
#include "transfer/DownloadProgress.h"
#include "transfer/FetchConnection.h"
#include "transfer/PartFile.h"

// The download of one server's files over up to nTransfers connections, all on one io_context
// of its own, on the thread that calls Run. A connection fetches one file at a time, and is
// given the next one while the current one ends where it says it takes it (OnMayQueue). Names are
// made local (SafeLocalName; each name changed is logged) and every folder is opened under the
// target without following a link.
//
// A file whose connection is lost is resumed from its ".part" on another connection, kFileTries
// times in all; a connection that fails to open kMaxFailedOpens times in a row is given up, and
// when every one is, the files still waiting fail with its reason. A file that fails never keeps
// the others from being fetched. Stop (the flag, looked at every kTick) ends every connection at
// once; the files not done then fail as stopped. With EExisting::Ask, a file whose name holds a
// different file asks through the progress and waits (the others go on) until it is answered;
// the download ends only once every question is.
class CDownloadServer : private IFetchEvents {
public:
    struct Settings {
        int nTransfers = 4;
        EExisting existing = EExisting::Rename;
        std::string strLogPrefix;            // "Download: host"
        std::vector<std::size_t> arrNumbers; // the progress's number of each file
    };

    static constexpr int kFileTries = 3;
    static constexpr int kMaxFailedOpens = 5;

    // target: the open target folder, which outlives the download.
    CDownloadServer(FetchConnectionMaker makeConnection, int target,
                    std::vector<CDownloadFile> arrFiles, Settings settings,
                    CDownloadProgress& progress, const std::atomic<int>& nStopRequested);
    ~CDownloadServer() override;

    void Run();

private:
    struct Transfer;
    struct Link;

    void OnReady(CFetchConnection& connection) override;
    void OnMayQueue(CFetchConnection& connection) override;
    void OnFetched(CFetchConnection& connection, const CFetchResult& result) override;
    void OnClosed(CFetchConnection& connection, const std::string& strError) override;

    Link& LinkOf(CFetchConnection& connection);
    // Gives the link its next file, or ends the download when none is left.
    void StartNext(Link& link);
    // Fetches the next waiting file on the link into slot (its transfer, or the one queued
    // behind it); false when no file is left to fetch now.
    bool Give(Link& link, std::unique_ptr<Transfer>& slot);
    // The link's transfers are lost with its connection: their files wait again, the first
    // one counting a try.
    void LoseTransfers(Link& link, const std::string& strError);
    // The local side of a file: its folder and its ".part"; empty when it is skipped or failed
    // (reported here).
    std::unique_ptr<CPartFile> PrepareLocal(const CDownloadFile& file, std::string& strLocal);
    void Report(std::size_t nFile, CDownloadOutcome::Kind kind, const std::string& strLocal,
                const std::string& strWhy);
    void OnTick();
    void EndIfDone();
    void FailWaiting(const std::string& strWhy);
    // The files whose question was answered wait again, to be fetched as answered.
    void TakeAnswers();
    void Log(const std::string& strText) const;

    asio::io_context m_io;
    asio::steady_timer m_tick;
    FetchConnectionMaker m_makeConnection;
    const int m_target;
    const std::vector<CDownloadFile> m_arrFiles;
    const Settings m_settings;
    CDownloadProgress& m_progress;
    const std::atomic<int>& m_nStopRequested;
    std::deque<std::size_t> m_waiting;    // files not yet fetched, by index, in order
    std::vector<std::size_t> m_busy;      // files whose ".part" another transfer writes: waiting
                                          // again at the next tick
    std::vector<std::size_t> m_asked;     // files waiting for the answer to their question
    std::vector<EExisting> m_arrExisting; // per file: what to do with a different file there
    std::vector<int> m_arrTries;          // per file: tries lost with their connection
    std::vector<std::unique_ptr<Link>> m_links;
    bool m_bEnded = false;
};
