#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ISearchObserver.h"
#include "ftp/FtpServerQueue.h"
#include "options/SearchCriteria.h"
#include "results/ResultContext.h"
#include "results/ResultHistory.h"
#include "results/ResultSet.h"
#include "search/ISearchHost.h"
#include "search/RunValues.h"

constexpr int kMaxFtpWorkers = 10;

// Export kinds.
enum : int { EXPORT_HTML = 0, EXPORT_TEXT = 1 };

// Carries a search from the start to its end and owns its results: the run values, the threads
// of a run, the stop flag, the FTP server queue, the result set, the history and the FTP result
// context. The search bodies it starts see it only as their ISearchHost.
//
// Threads: the operations marked "UI" are called by the one thread that drives the engine (the
// window's thread, the command line's main thread). The rest may be called from any thread.
//
// Locks, always in this order: the view lock is the only one under which another engine lock is
// taken; the set, history and server index locks are taken one at a time; the queue lock and the
// worker-list lock are never held together with another lock. Reading the view takes the view
// lock (a level grows and is sorted under it). No lock is held while the observer is called.
class CSearchEngine : private ISearchHost {
public:
    explicit CSearchEngine(ISearchObserver* pObserver = nullptr);
    // Requests a stop and waits for every thread of the run.
    ~CSearchEngine();
    CSearchEngine(const CSearchEngine&) = delete;
    CSearchEngine& operator=(const CSearchEngine&) = delete;

    // --- Run control (UI) ---
    void SetObserver(ISearchObserver* pObserver);
    // Derives the run values and refills the FTP server queue. Only while no run is going on.
    void SetCriteria(const CSearchCriteria& criteria);
    // The folders a local walk (target 0) searches, in order; empty means the current folder.
    // A trailing '/' is dropped ("/" stays the root). Only while no run is going on.
    void SetStartFolders(std::vector<std::string> arrFolders);
    // How many FTP workers a run may start, 1 .. kMaxFtpWorkers (default kMaxFtpWorkers).
    void SetMaxWorkers(int nWorkers);
    // How many connections an FTP worker opens to its server, 1 .. 16 (default 4). Only while
    // no run is going on.
    void SetFtpConnections(int nConnections);
    // How many folders an FTP walk lists on one server at most, at least 1 (default 1,000,000).
    // Only while no run is going on.
    void SetMaxFtpFolders(int nFolders);
    // Whether FTP over TLS skips the check of the server's certificate (default: it checks).
    // Only while no run is going on.
    void SetFtpInsecure(bool bInsecure);
    bool Start();
    bool Reset(bool bKeepResults);
    bool IsRunning() const;
    bool RequestStop();
    using ISearchHost::IsStopRequested;
    // The stop flag itself, for FTP transfers that abort when it is set.
    const std::atomic<int>& StopFlag() const override { return m_bStop; }
    bool Finish();
    int GetActiveWorkerCount();
    const CRunValues& GetRunValues() const override { return m_run; }
    int GetTarget() const { return m_run.m_nTarget; }
    // How often each ESearchProblem was reported since the last Start (or Reset).
    CSearchProblemCounts GetProblemCounts() const;

    // --- The view: the current level, or the whole set when there is none ---
    int GetResultCount() const;
    std::optional<CResultItem> GetResult(int nViewIndex) const;
    // The result-set index that a view index stands for, or -1.
    int ViewToSetIndex(int nViewIndex) const;
    int FindResult(const CResultItem& item) const;
    // The first view index in [nFirst, nEnd) whose name matches the '*' pattern; nEnd -1 means
    // the end of the view.
    int FindByName(const std::string& strPattern, int nFirst, int nEnd) const;
    // The full path of an item: its folder, '/' (unless the folder ends in one) and its name.
    std::string GetFullPath(const CResultItem& item) const;
    // The selection summary for the status bar, from the selected view indexes.
    std::string GetSelectionSummary(const std::vector<int>& arrViewIndexes) const;

    // --- Sorting (UI) ---
    bool SortByColumn(int nColumn);
    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortDescending() const { return m_bSortDescending; }

    // --- History navigation (UI) ---
    bool GoTopLevel(bool bQueryOnly);
    bool GoBack(bool bQueryOnly);
    bool GoForward(bool bQueryOnly);
    void BuildTopLevel();
    int GetHistoryPosition() const { return m_history.GetCurrentPosition(); }
    int GetHistoryLevelCount() const { return m_history.GetLevelCount(); }

    // --- Results (the search bodies' calls, also open to tests and tools) ---
    // The local form: appends to the set and reports the new count.
    int AddResult(const CResultItem& item) override;
    // The FTP form: applies the date and size tests (-1 when rejected), then appends to the set,
    // the current level and the server index list under the view lock.
    int AddFtpResult(const CResultItem& item, int nServer) override;
    void ReportStatus(const std::string& strText) override;
    // Counts the problem for GetProblemCounts.
    void ReportProblem(ESearchProblem problem) override;
    void ClearResults();

    // --- FTP results ---
    bool GetServerInfo(int nViewIndex, int& nPort, int& nLogon, std::string& strUser,
                       std::string& strPassword) const;
    // Turns "ftp://host/path" of the item at the view index into an ftp:// URL with the
    // server's login (user name and password, percent-encoded; the user name alone when
    // bWithPassword is false) and port; leaves strPath unchanged when there is no FTP context.
    bool MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword = true) const;
    const CResultContext& GetResultContext() const { return m_context; }

    // --- Files (UI); throw CFileException ---
    void SaveLoadResults(bool bSave, const std::string& strPath, int nVersion);
    void Export(const std::string& strPath, int nKind) const;

    // The FTP servers of the run that no worker has taken yet.
    int GetQueuedServerCount() const;
    int GetSetCount() const { return m_set.GetCount(); }

private:
    // A thread of a run with its "ended" flag, so that IsRunning never waits.
    struct Thread {
        std::atomic<bool> m_bEnded{false};
        std::jthread m_thread; // joined when the Thread is destroyed

        // Runs body, marks the thread ended, then runs onEnded (which thus sees it ended).
        Thread(std::function<void()> body, std::function<void()> onEnded);
        bool HasEnded() const { return m_bEnded.load(std::memory_order_acquire); }
    };
    bool StartLocal();
    bool StartFtp();
    void SearchThreadProc();
    void SearchLastResult();
    void AppendToCurrentLevel(uint32_t nSetIndex, int& nNewCount);
    void NotifyCount(int nCount);
    void JoinAllThreads();

    ISearchObserver* m_pObserver;
    CRunValues m_run;
    std::vector<std::string> m_arrStartFolders;
    int m_nMaxWorkers = kMaxFtpWorkers;
    int m_nFtpConnections = CRunValues().m_nFtpConnections;
    int m_nMaxFtpFolders = CRunValues().m_nMaxFtpFolders;
    bool m_bFtpInsecure = false;

    std::atomic<int> m_bStop{0};
    std::atomic<int> m_nStartedWorkers{0};

    std::unique_ptr<Thread> m_pSearchThread;
    mutable std::recursive_mutex m_workerListLock;
    std::vector<std::unique_ptr<Thread>> m_workers;

    CFtpServerQueue m_queue;
    std::array<std::atomic<int>, kSearchProblemKinds> m_arrProblemCounts{};

    mutable std::recursive_mutex m_viewLock;
    CResultSet m_set;
    CResultHistory m_history;
    CResultContext m_context;

    int m_nSortColumn = -1;
    bool m_bSortDescending = false;
    bool m_bSortedDuringRun = false;
};
