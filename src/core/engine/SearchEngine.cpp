/*
 * Implements the engine's run control. Setters refuse while a run goes on and keep the settings
 * that do not come from the criteria both in their own fields and in m_run. Start resets and then
 * dispatches by target to one search thread (local walk or last-result filter) or to up to
 * m_nMaxWorkers FTP workers that share m_queue. Each thread is wrapped in Thread, so IsRunning
 * only reads an ended flag under the worker-list lock. Ended threads are joined later by
 * JoinAllThreads, GetActiveWorkerCount or the destructor. The search threads report back through
 * ReportStatus, ReportProblem and NotifyCount.
 */
#include "engine/SearchEngine.h"

#include "engine/FtpWorker.h"
#include "engine/LocalWalk.h"
#include "log/Log.h"
#include "text/PathText.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <unistd.h>

// m_bEnded is declared before m_thread, so it is already false when the new thread first runs the
// lambda.
CSearchEngine::Thread::Thread(std::function<void()> body, std::function<void()> onEnded)
    : m_thread([this, body = std::move(body), onEnded = std::move(onEnded)] {
          body();
          // The release store pairs with the acquire load in HasEnded, so whatever body wrote is
          // visible to a thread that sees the flag set. It is set before onEnded runs.
          m_bEnded.store(true, std::memory_order_release);
          onEnded();
      }) {}

namespace {
// Stands in whenever nullptr is given, so m_pObserver is never null and no call site checks it.
ISearchObserver g_nullObserver;

// Pages times page size, e.g. 2,097,152 pages of 4096 bytes give 8 GiB, and the constructor's
// budget is then 2 GiB.
std::size_t PhysicalMemoryBytes() {
    const long nPages = sysconf(_SC_PHYS_PAGES), nPageSize = sysconf(_SC_PAGE_SIZE);
    if (nPages <= 0 || nPageSize <= 0)
        return std::size_t(4) << 30; // unknown: as if 4 GB
    return std::size_t(nPages) * std::size_t(nPageSize);
}
} // namespace

CSearchEngine::CSearchEngine(ISearchObserver* pObserver)
    : m_pObserver(pObserver ? pObserver : &g_nullObserver),
      m_nMemoryBudget(PhysicalMemoryBytes() / 4) {}

// The threads use members such as m_queue and m_bStop, so they are stopped and joined here, before
// any member is destroyed.
CSearchEngine::~CSearchEngine() {
    RequestStop();
    JoinAllThreads();
}

bool CSearchEngine::SetObserver(ISearchObserver* pObserver) {
    if (IsRunning())
        return false;
    m_pObserver = pObserver ? pObserver : &g_nullObserver;
    return true;
}

bool CSearchEngine::SetCriteria(const CSearchCriteria& criteria) {
    if (IsRunning())
        return false;
    // DeriveRunValues replaces all of m_run, so the separately set FTP settings and limits are
    // copied back in. Without this they would fall back to CRunValues defaults.
    m_run = DeriveRunValues(criteria, std::time(nullptr));
    m_run.m_nFtpConnections = m_nFtpConnections;
    m_run.m_nMaxFtpFolders = m_nMaxFtpFolders;
    m_run.m_bFtpInsecure = m_bFtpInsecure;
    m_run.m_bAcceptNewHostKeys = m_bAcceptNewHostKeys;
    m_run.m_limits = m_limits;
    m_queue.Fill(m_run.m_ftpServers);
    return true;
}

bool CSearchEngine::SetStartFolders(std::vector<std::string> arrFolders) {
    if (IsRunning())
        return false;
    for (std::string& folder : arrFolders)
        folder = std::string(StripTrailingSlashes(folder));
    m_arrStartFolders = std::move(arrFolders);
    return true;
}

bool CSearchEngine::SetMaxWorkers(int nWorkers) {
    if (IsRunning())
        return false;
    // E.g. 0 becomes 1 and 25 becomes kMaxFtpWorkers (10).
    m_nMaxWorkers = std::clamp(nWorkers, 1, kMaxFtpWorkers);
    return true;
}

// The FTP settings go into the run values at once as well, so that they hold for a run started
// without a new SetCriteria.
bool CSearchEngine::SetFtpConnections(int nConnections) {
    if (IsRunning())
        return false;
    m_run.m_nFtpConnections = m_nFtpConnections = std::clamp(nConnections, 1, kMaxFtpConnections);
    return true;
}

bool CSearchEngine::SetMaxFtpFolders(int nFolders) {
    if (IsRunning())
        return false;
    // Zero or a negative count becomes 1.
    m_run.m_nMaxFtpFolders = m_nMaxFtpFolders = std::max(nFolders, 1);
    return true;
}

bool CSearchEngine::SetFtpInsecure(bool bInsecure) {
    if (IsRunning())
        return false;
    m_run.m_bFtpInsecure = m_bFtpInsecure = bInsecure;
    return true;
}

bool CSearchEngine::SetMemoryBudget(std::size_t nBytes) {
    if (IsRunning())
        return false;
    m_nMemoryBudget = nBytes;
    return true;
}

bool CSearchEngine::SetRemoteLimits(const CRemoteLimits& limits) {
    if (IsRunning())
        return false;
    m_run.m_limits = m_limits = limits;
    return true;
}

bool CSearchEngine::SetAcceptNewHostKeys(bool bAccept) {
    if (IsRunning())
        return false;
    m_run.m_bAcceptNewHostKeys = m_bAcceptNewHostKeys = bAccept;
    return true;
}

std::shared_ptr<CHostKeyAnswer> CSearchEngine::AskHostKey(const CHostKeyQuestion& question) {
    auto pAnswer = std::make_shared<CHostKeyAnswer>();
    {
        std::lock_guard lock(m_hostKeyLock);
        // A linear search over the run's questions. A repeated question returns the shared answer
        // of the first asker, which may not be answered yet; the fresh pAnswer is then dropped.
        for (const auto& [asked, pGiven] : m_hostKeyQuestions)
            if (asked == question)
                return pGiven;
        m_hostKeyQuestions.emplace_back(question, pAnswer);
    }
    // Called after the lock is released, so an observer that asks again or blocks cannot deadlock
    // the other askers.
    m_pObserver->OnHostKeyQuestion(question, pAnswer);
    return pAnswer;
}

bool CSearchEngine::Reset(bool bKeepResults) {
    if (IsRunning())
        return false;
    {
        std::lock_guard lock(m_hostKeyLock);
        m_hostKeyQuestions.clear();
    }
    m_nStartedWorkers = 0;
    m_bStop = 0;
    ResetSortState();
    for (std::atomic<int>& nCount : m_arrProblemCounts)
        nCount = 0;
    m_bResultCut = false;
    // Takes up a budget that SetMemoryBudget changed since the last run.
    m_budget.SetLimit(m_nMemoryBudget);
    if (!bKeepResults)
        ClearResults();
    return true;
}

bool CSearchEngine::Start() {
    // Results are kept here so that a last-result search can still read the current level; the
    // target decides below whether to clear them.
    if (!Reset(true))
        return false;
    if (m_run.m_nTarget == TARGET_LAST_RESULT)
        m_history.DiscardForward();
    else
        ClearResults();
    switch (m_run.m_nTarget) {
    case TARGET_LAN:
        // Every result was already cleared above, so a LAN start leaves an empty view.
        return false;
    case TARGET_FTP:
        return StartFtp();
    default:
        return StartLocal();
    }
}

bool CSearchEngine::StartLocal() {
    // Without this, assigning m_pSearchThread below would destroy, and so join, the old thread
    // while the worker-list lock is held.
    JoinAllThreads(); // an ended thread of an earlier run, joined with no lock held
    if (m_run.m_nTarget == TARGET_LAST_RESULT)
        OpenLastResultLevel();
    // Under the worker-list lock: IsRunning, from any thread, reads the pointer under it.
    std::lock_guard lock(m_workerListLock);
    try {
        m_pSearchThread = std::make_unique<Thread>([this] { SearchThreadProc(); },
                                                   [this] { m_pObserver->OnSearchThreadEnded(); });
    } catch (const std::system_error& e) {
        AppendLog(std::string("Could not start the search thread: ") + e.what());
        return false;
    }
    return true;
}

void CSearchEngine::SearchThreadProc() {
    if (m_run.m_nTarget == TARGET_LAST_RESULT) {
        SearchLastResult();
        return;
    }
    CLocalWalk walk(*this);
    // With no start folders the current folder is walked once; the loop then does nothing.
    if (m_arrStartFolders.empty())
        walk.WalkFolder(".");
    for (const std::string& folder : m_arrStartFolders)
        walk.WalkFolder(folder);
}

bool CSearchEngine::StartFtp() {
    const int nServers = m_run.m_ftpServers.GetCount();
    // Refused before the history or context change, but Start has already cleared the results.
    if (nServers > kMaxResultServers) {
        AppendLog("Too many FTP servers: " + std::to_string(nServers) + " (at most " +
                  std::to_string(kMaxResultServers) + ").");
        return false;
    }
    // Appended before the zero-server check, which is why that case keeps an empty level.
    m_history.AppendLevel();
    // The queue and the result context come from the same list, so that server number n of a
    // result is entry n of the context.
    m_context.Clear();
    m_context.m_arrUsers = m_run.m_ftpServers.m_arrUsers;
    m_context.m_arrPasswords = m_run.m_ftpServers.m_arrPasswords;
    m_context.m_arrLogonFlags = m_run.m_ftpServers.m_arrLogonKinds;
    m_context.m_arrPorts = m_run.m_ftpServers.m_arrPorts;
    m_context.m_nTarget = TARGET_FTP;
    m_queue.Fill(m_run.m_ftpServers);
    m_queue.Restart();
    if (nServers == 0) {
        AppendLog("Please add search target in \"Main\" tab.");
        AppendLog("Search Finished.");
        return false;
    }
    // Workers start together: taking a server is one locked step, so nothing needs them apart.
    // A worker the system cannot create is skipped; the others serve the whole queue.
    int nWorkers = std::min(nServers, m_nMaxWorkers);
    std::lock_guard lock(m_workerListLock);
    for (int i = 0; i < nWorkers; ++i) {
        // Numbers count from 1 and advance even for a worker that fails to start, so the log names
        // each attempt distinctly. Reset sets the counter back to 0.
        int nThread = ++m_nStartedWorkers;
        try {
            m_workers.push_back(std::make_unique<Thread>(
                [this, nThread] {
                    m_pObserver->OnWorkerStarted(true);
                    RunFtpWorker(*this, m_queue, nThread);
                },
                [this] { m_pObserver->OnWorkerStarted(false); }));
        } catch (const std::system_error& e) {
            AppendLog("Thread" + std::to_string(nThread) + ": could not be started: " + e.what());
        }
    }
    return !m_workers.empty();
}

void CSearchEngine::ResetSortState() {
    m_nSortColumn = -1;
    m_bSortDescending = false;
    m_bSortedDuringRun = false;
}

bool CSearchEngine::IsRunning() const {
    std::lock_guard lock(m_workerListLock);
    if (m_pSearchThread && !m_pSearchThread->HasEnded())
        return true;
    for (const auto& worker : m_workers)
        if (!worker->HasEnded())
            return true;
    return false;
}

bool CSearchEngine::RequestStop() {
    // Only sets the flag and joins nothing. Threads see it through IsStopRequested or StopFlag and
    // end on their own.
    m_bStop = 1;
    return true;
}

int CSearchEngine::GetActiveWorkerCount() {
    std::lock_guard lock(m_workerListLock);
    int nActive = 0;
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->HasEnded()) {
            it = m_workers.erase(it); // joins the ended thread
        } else {
            ++nActive;
            ++it;
        }
    }
    return nActive;
}

bool CSearchEngine::Finish() {
    if (IsRunning())
        return false;
    // Only these targets grow the bare set. FTP and last-result runs already built their level
    // while running.
    if (m_run.m_nTarget == TARGET_LOCAL || m_run.m_nTarget == TARGET_LAN)
        BuildTopLevel();
    JoinAllThreads();
    m_bStop = 0;
    return true;
}

void CSearchEngine::JoinAllThreads() {
    std::unique_ptr<Thread> pSearchThread;
    {
        std::lock_guard lock(m_workerListLock);
        // Moving the pointer out under the lock makes IsRunning see no search thread while the
        // join below runs unlocked.
        pSearchThread = std::move(m_pSearchThread);
    }
    pSearchThread.reset(); // joins it, with no lock held
    std::lock_guard lock(m_workerListLock);
    m_workers.clear();
}

int CSearchEngine::GetQueuedServerCount() const {
    return m_queue.GetCount();
}

void CSearchEngine::ReportProblem(ESearchProblem problem) {
    // Relaxed is enough: each count is an independent tally and orders no other data.
    m_arrProblemCounts[std::size_t(problem)].fetch_add(1, std::memory_order_relaxed);
}

CSearchProblemCounts CSearchEngine::GetProblemCounts() const {
    CSearchProblemCounts counts;
    for (std::size_t i = 0; i < counts.m_arrCounts.size(); ++i)
        counts.m_arrCounts[i] = m_arrProblemCounts[i].load(std::memory_order_relaxed);
    return counts;
}

void CSearchEngine::ReportStatus(const std::string& strText) {
    m_pObserver->OnStatusText(strText);
}

void CSearchEngine::NotifyCount(int nCount) {
    m_pObserver->OnResultCount(nCount);
}
