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

#include "engine/ExportKind.h"
#include "engine/ISearchObserver.h"
#include "engine/ResultColumn.h"
#include "ftp/FtpServerQueue.h"
#include "options/SearchCriteria.h"
#include "results/ResultContext.h"
#include "results/ResultHistory.h"
#include "results/ResultSet.h"
#include "search/ISearchHost.h"
#include "search/RunValues.h"

constexpr int kMaxFtpWorkers = 10;

// A run of view rows [nFirst, nEnd), e.g. one block of a list selection.
struct CViewRange {
    int nFirst = 0;
    int nEnd = 0;
};

// Carries a search from the start to its end and owns its results: the run values, the threads
// of a run, the stop flag, the FTP server queue, the result set, the history and the FTP result
// context. The search bodies it starts see it only as their ISearchHost.
//
// THE VIEW is what a result list shows: the current history level, or the whole result set when
// there is no level. Row i of the view is GetResult(i); GetResultCount() rows exist.
//
// THREADS. Calls marked (UI) come from the one thread that drives the engine (the window's
// thread, the command line's main thread). RequestStop, IsRunning, IsStopRequested and the view
// reads (GetResultCount, GetResult, FindResult, FindByName, the summaries, the addresses) may come
// from any thread. The search threads call the ISearchHost calls (AddResult, AddFtpResult,
// ReportStatus, ReportProblem). Calls that return bool and "refuse during a run" return false and
// change nothing while IsRunning() is true.
//
// WHAT A RUN DOES TO THE VIEW, THE HISTORY AND THE OBSERVER (a table model follows this):
// - Start (UI): refuses during a run. Clears the stop flag, the sort state and the problem counts.
//   Target "last search result": discards the levels after the current one and, when the
//   current level has rows, opens a new empty level that is the view once Start returns and that
//   the search thread grows (with no rows to narrow, the view stays as it was). Every other target
//   first clears every result (view and history empty, 0 rows); FTP then appends one empty level
//   that the workers grow; the local walk grows the whole set (no level until Finish). LAN never
//   starts (false, after the clear); FTP with no server logs "Please add search target..." and
//   returns false (the empty level stays). While a run goes on, rows are only appended: row i, once
//   readable, stays the same item (unless a sort reorders the view). The observer hears
//   OnResultCount(n) on a search thread after row n-1 became readable, with no engine lock held;
//   counts from several threads may arrive out of order (keep the largest). So a model resets
//   itself to 0 rows at Start and grows only on those counts, on its own thread.
// - OnStatusText per folder searched; OnSearchThreadEnded when the local walk's or last-result
//   search's thread ends; OnWorkerStarted(true/false) when each FTP worker begins and ends.
// - RequestStop (any thread): sets the stop flag; the threads end soon, keeping what they found.
//   The view does not change.
// - IsRunning (any thread): true until every thread of the run has ended; never waits for one.
// - Finish (UI): refuses during a run. Local (and LAN) target: builds level 1 over the whole set
//   in set order (same rows, same order, now a level). Joins the ended threads, clears the stop
//   flag. After Finish a model re-reads GetResultCount (a stop may have left the view as it was).
// - Reset(bKeepResults) (UI): refuses during a run. Clears the stop flag, the sort state and the
//   problem counts; with bKeepResults false also every result (0 rows, no levels).
// - Row count changes outside a run: ClearResults and Reset(false) (to 0), OpenResultFile (to
//   the file's count), GoTopLevel / GoBack / GoForward (another level). BuildTopLevel keeps the
//   rows; SortByColumn only reorders them.
//
// LOCKS, in the order they are taken: the view lock first; under it one of the set, history,
// server-index and worker-list locks (SortByColumn asks IsRunning under the view lock), never two
// of those at once. The queue lock is taken alone, with the log's lock under it (the start line
// of a worker); so is the host-key lock. The log's lock is the innermost of all. No engine lock is
// held while the observer is called. Ended threads are joined under the worker-list lock alone
// (ClearResults, GetActiveWorkerCount, Finish), while such a thread may still be in
// OnWorkerStarted(false) or OnSearchThreadEnded: so an observer may read the view but must not call
// IsRunning, the run control or anything that waits for the UI thread.
//
// LIFETIMES. The observer is called from the search threads until the last one has ended: set it
// before Start (SetObserver refuses during a run) and keep it alive until the engine is destroyed
// (declare it before the engine) or replaced while no run goes on. The stop flag lives as long as
// the engine; the FTP connections of a run keep a reference to it, and every thread of a run is
// joined before the engine goes. The log sink (log/Log.h) is separate: detaching it
// (AttachLogView(nullptr)) waits for a notification that is running, so it may be destroyed
// right after.
class CSearchEngine : private ISearchHost {
public:
    explicit CSearchEngine(ISearchObserver* pObserver = nullptr);
    // Requests a stop and waits for every thread of the run.
    ~CSearchEngine() override;
    CSearchEngine(const CSearchEngine&) = delete;
    CSearchEngine& operator=(const CSearchEngine&) = delete;

    // --- Run control (UI) ---
    // nullptr: nobody listens. Refuses during a run.
    bool SetObserver(ISearchObserver* pObserver);
    // Derives the run values and refills the FTP server queue. Refuses during a run.
    bool SetCriteria(const CSearchCriteria& criteria);
    // The folders a local walk (target 0) searches, in order; empty means the current folder.
    // A trailing '/' is dropped ("/" stays the root). Refuses during a run.
    bool SetStartFolders(std::vector<std::string> arrFolders);
    // The run settings that do not come from the criteria. Each refuses during a run.
    // How many FTP workers a run may start, 1 .. kMaxFtpWorkers (default kMaxFtpWorkers).
    bool SetMaxWorkers(int nWorkers);
    // How many connections an FTP worker opens to its server, 1 .. kMaxFtpConnections (default
    // kDefaultFtpConnections).
    bool SetFtpConnections(int nConnections);
    // How many folders an FTP walk lists on one server at most, at least 1 (default 1,000,000).
    bool SetMaxFtpFolders(int nFolders);
    // Whether FTP over TLS skips the check of the server's certificate (default: it checks).
    bool SetFtpInsecure(bool bInsecure);
    // The bounds of each connection to a server (time-outs, listing sizes). Refuses during a
    // run.
    bool SetRemoteLimits(const CRemoteLimits& limits);
    // Whether an SFTP server's unknown host key is added to known_hosts without asking the
    // observer (default: the observer is asked).
    bool SetAcceptNewHostKeys(bool bAccept);
    // How many bytes the result set may take before a search stops adding to it (logged once per
    // run and reported as ResultCut). Default: a quarter of the machine's physical memory.
    bool SetMemoryBudget(std::size_t nBytes);
    std::size_t GetMemoryBudget() const { return m_nMemoryBudget; }
    // Starts a run with the current run values; true when a thread or at least one worker was
    // created (a thread the system refuses is logged). An FTP run fills the server queue and the
    // result context from the same server list; more than kMaxResultServers servers are refused.
    bool Start();
    bool Reset(bool bKeepResults);
    bool IsRunning() const;
    bool RequestStop();
    using ISearchHost::IsStopRequested;
    // The stop flag itself, for FTP transfers that abort when it is set.
    const std::atomic<int>& StopFlag() const override { return m_bStop; }
    bool Finish();
    // FTP workers still running; joins the ended ones.
    int GetActiveWorkerCount();
    const CRunValues& GetRunValues() const override { return m_run; }
    // How often each ESearchProblem was reported since the last Start (or Reset).
    CSearchProblemCounts GetProblemCounts() const;
    // The FTP servers of the run that no worker has taken yet.
    int GetQueuedServerCount() const;

    // --- The view ---
    int GetResultCount() const;
    std::optional<CResultItem> GetResult(int nViewIndex) const;
    // The result-set index that a view index stands for, or -1.
    int ViewToSetIndex(int nViewIndex) const;
    // The first view row whose item equals item in every field, or -1.
    int FindResult(const CResultItem& item) const;
    // The first view index in [nFirst, nEnd) whose name matches the '*' pattern; nEnd -1 means
    // the end of the view.
    int FindByName(const std::string& strPattern, int nFirst, int nEnd) const;
    // The full path of an item: its folder, '/' (unless the folder ends in one) and its name.
    std::string GetFullPath(const CResultItem& item) const;
    // The selection summary for the status bar ("N object(s) selected", then a tab and the total
    // size of the files among them, when there are any): from view rows, or from ranges of view
    // rows. Rows that do not exist count for nothing; empty when none exists.
    std::string GetSelectionSummary(const std::vector<int>& arrViewIndexes) const;
    std::string GetRangeSummary(const std::vector<CViewRange>& arrRanges) const;

    // --- Addresses of view rows ---
    // Whether the view's results come from FTP servers (an FTP search, or a result file of one).
    bool HasFtpResults() const;
    // The number of the server (in the run's server order) the row was found on, or -1.
    int GetServerNumber(int nViewIndex) const;
    // The row's item as the system reaches it: the full local path, or for FTP results the
    // ftp:// URL with the server's login and port (the password only when bWithPassword).
    // Empty for a row that does not exist.
    std::string GetItemAddress(int nViewIndex, bool bWithPassword) const;
    // The same for the folder that holds the row's item.
    std::string GetFolderAddress(int nViewIndex, bool bWithPassword) const;
    // The login of the row's server: port, logon kind (0 anonymous), user name and password.
    bool GetServerInfo(int nViewIndex, int& nPort, int& nLogon, std::string& strUser,
                       std::string& strPassword) const;
    // Turns "ftp://host/path" of the item at the view index into an ftp:// URL with the
    // server's login (user name and password, percent-encoded; the user name alone when
    // bWithPassword is false) and port; leaves strPath unchanged when there is no FTP context.
    bool MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword = true) const;

    // --- Sorting (UI) ---
    // A column (COLUMN_*) other than the last one sorts the view ascending; the same column again
    // gives the reverse order (a finished level is simply reversed). -1: not sorted since the
    // last start, reset or navigation.
    bool SortByColumn(int nColumn);
    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortDescending() const { return m_bSortDescending; }

    // --- History navigation (UI); each refuses during a run. A move resets the sort state. ---
    bool GoTopLevel(bool bQueryOnly);
    bool GoBack(bool bQueryOnly);
    bool GoForward(bool bQueryOnly);
    void BuildTopLevel();
    int GetHistoryPosition() const { return m_history.GetCurrentPosition(); }
    int GetHistoryLevelCount() const { return m_history.GetLevelCount(); }

    // --- Results (the search bodies' calls, also open to tests and tools) ---
    // Both forms keep nothing and return -1 once the set has reached the memory budget.
    // The local form: appends to the set and reports the new count.
    int AddResult(const CResultItem& item) override;
    // The FTP form: applies the date and size tests (-1 when rejected), then appends to the set,
    // the current level and the server index list under the view lock.
    int AddFtpResult(const CResultItem& item, int nServer) override;
    void ReportStatus(const std::string& strText) override;
    // Counts the problem for GetProblemCounts.
    void ReportProblem(ESearchProblem problem) override;
    CMemoryBudget& MemoryBudget() override { return m_budget; }
    // Asks the observer (outside every engine lock) the first time a host, port and key come
    // in a run; later askers get the same answer.
    std::shared_ptr<CHostKeyAnswer> AskHostKey(const CHostKeyQuestion& question) override;
    // Every result, level and FTP context gone. Refuses during a run.
    bool ClearResults();

    // --- Files (UI); throw CFileException ---
    // Opens a result file as the view: clears every result, reads the whole file (a file that
    // fails part-way leaves no result), then builds level 1. Refuses during a run.
    bool OpenResultFile(const std::string& strPath);
    // Saves the view in the current result-file format. During a run it saves the view as it is
    // (appends wait until the file is written).
    bool SaveResultFile(const std::string& strPath);
    // The file itself in a given format version: bSave writes the view as SaveResultFile does;
    // otherwise appends the file's items to the set (no level is built) and takes its FTP context,
    // which refuses during a run.
    bool SaveLoadResults(bool bSave, const std::string& strPath, int nVersion);
    // Writes the view as an export file of kind EXPORT_*.
    void Export(const std::string& strPath, int nKind);
    // The results found since the last clear that no result file or export has taken yet (a
    // result file that was opened counts as taken): what would be lost with them. Each save and
    // export counts the rows it wrote, whichever level it wrote.
    int GetUnsavedResultCount() const;

private:
    // A thread of a run with its "ended" flag, so that IsRunning never waits.
    struct Thread {
        std::atomic<bool> m_bEnded{false};
        std::jthread m_thread; // joined when the Thread is destroyed

        // Runs body, marks the thread ended, then runs onEnded (which thus sees it ended).
        Thread(std::function<void()> body, std::function<void()> onEnded);
        bool HasEnded() const { return m_bEnded.load(std::memory_order_acquire); }
    };
    void ResetSortState();
    bool StartLocal();
    bool StartFtp();
    void SearchThreadProc();
    // UI thread, before the search thread starts: copies the level shown as the source of a
    // last-result search and opens the new, empty level, so that the view is the new level from
    // the moment Start returns. Without results or with an empty level nothing is opened.
    void OpenLastResultLevel();
    // Search thread: filters the source into the new level.
    void SearchLastResult();
    void AppendToCurrentLevel(uint32_t nSetIndex, int& nNewCount);
    // False once the result set has reached the memory budget; the first refusal of a run is
    // logged and reported.
    bool HasRoomForResults();
    void NotifyCount(int nCount);
    void JoinAllThreads();

    ISearchObserver* m_pObserver;
    CRunValues m_run;
    std::vector<std::string> m_arrStartFolders;
    CResultLevel m_lastResultSource; // written by Start, then read by the search thread only
    int m_nMaxWorkers = kMaxFtpWorkers;
    int m_nFtpConnections = CRunValues().m_nFtpConnections;
    int m_nMaxFtpFolders = CRunValues().m_nMaxFtpFolders;
    bool m_bFtpInsecure = false;
    bool m_bAcceptNewHostKeys = false;
    CRemoteLimits m_limits;
    std::size_t m_nMemoryBudget;
    CMemoryBudget m_budget;                // the run's: its limit is m_nMemoryBudget
    std::atomic<bool> m_bResultCut{false}; // the budget was reached in this run

    std::atomic<int> m_bStop{0};
    std::atomic<int> m_nStartedWorkers{0};

    mutable std::recursive_mutex m_workerListLock; // guards the two below
    std::unique_ptr<Thread> m_pSearchThread;
    std::vector<std::unique_ptr<Thread>> m_workers;

    std::mutex m_hostKeyLock; // taken alone; guards the questions of the run
    std::vector<std::pair<CHostKeyQuestion, std::shared_ptr<CHostKeyAnswer>>> m_hostKeyQuestions;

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
