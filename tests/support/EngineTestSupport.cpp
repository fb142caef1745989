/*
 * Drives a CSearchEngine through whole runs for tests by polling. WaitFor polls a condition, and
 * RunToEnd polls IsRunning and then calls Finish. Narrow and SearchServers set criteria, call
 * Start and run to the end. Seed, MakeItem and ViewNames build results and read them back.
 * CBlockingObserver parks a search thread inside OnStatusText until a test calls Release, and
 * WaitEntered lets the test wait for that.
 */
#include "EngineTestSupport.h"

#include <thread>

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // The deadline is checked only after the condition fails, so a condition true at the last
        // moment still counts; with a 2 ms sleep, a 60 s bound is about 30000 polls.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool RunToEnd(CSearchEngine& engine, std::chrono::milliseconds bound) {
    // && skips Finish when the run did not end within the bound.
    return WaitFor([&] { return !engine.IsRunning(); }, bound) && engine.Finish();
}

void Seed(CSearchEngine& engine, const std::vector<CResultItem>& items) {
    for (const CResultItem& item : items)
        engine.AddResult(item);
    // The top level is built once, after all the items are in.
    engine.BuildTopLevel();
}

bool Narrow(CSearchEngine& engine, const std::string& strNames) {
    CSearchCriteria narrow;
    narrow.m_nTarget = TARGET_LAST_RESULT;
    narrow.m_strNames = strNames;
    // Each step runs only if the one before it succeeded, so a failed SetCriteria never starts a
    // run.
    return engine.SetCriteria(narrow) && engine.Start() && RunToEnd(engine);
}

bool SearchServers(CSearchEngine& engine, CSearchCriteria criteria,
                   const std::vector<CFtpItem>& arrServers, std::vector<std::string>& paths) {
    criteria.m_nTarget = TARGET_FTP;
    for (const CFtpItem& item : arrServers)
        criteria.m_ftpServers.Append(item);
    engine.SetCriteria(criteria);
    const bool bRan = engine.Start() && RunToEnd(engine);
    // paths is filled even when the run failed, with whatever results the engine holds.
    paths.clear();
    for (int i = 0; i < engine.GetResultCount(); ++i)
        paths.push_back(engine.GetFullPath(*engine.GetResult(i)));
    return bRan;
}

void SetTwoFtpServers(CResultContext& context, const std::string& strUser,
                      const std::string& strPassword) {
    context.m_nTarget = TARGET_FTP;
    // The arrays run in parallel by server index: index 0 is the anonymous server (empty login,
    // flag 0) and index 1 the server with the login (flag 1).
    context.m_arrUsers = {"", strUser};
    context.m_arrPasswords = {"", strPassword};
    context.m_arrLogonFlags = {0, 1};
    context.m_arrPorts = {21, 2121};
}

std::vector<std::string> ViewNames(const CSearchEngine& engine) {
    std::vector<std::string> names;
    for (int i = 0; i < engine.GetResultCount(); ++i)
        names.push_back(engine.GetResult(i)->m_strName);
    return names;
}

CResultItem MakeItem(const std::string& strName, const std::string& strFolder, uint64_t nSize,
                     uint32_t dwAttributes) {
    CResultItem item;
    item.m_strName = strName;
    item.m_strFolder = strFolder;
    item.SetSize(nSize);
    item.m_dwAttributes = dwAttributes;
    return item;
}

void CBlockingObserver::OnStatusText(const std::string& strText) {
    // The text is recorded before blocking, so Status() already holds it while the thread waits.
    CRecordingObserver::OnStatusText(strText);
    std::unique_lock lock(m_holdLock);
    // The entered flag is set and announced before waiting, so WaitEntered returns while the
    // thread is still held; once released, any later calls go straight through.
    m_bEntered = true;
    m_held.notify_all();
    m_held.wait(lock, [this] { return m_bReleased; });
}

bool CBlockingObserver::WaitEntered() {
    std::unique_lock lock(m_holdLock);
    // With a predicate, wait_for returns the predicate's value, so the result is false when 60
    // seconds pass with nothing entered.
    return m_held.wait_for(lock, std::chrono::seconds(60), [this] { return m_bEntered; });
}

void CBlockingObserver::Release() {
    std::lock_guard lock(m_holdLock);
    // The flag is set under the lock, so a thread between its check and its wait cannot miss the
    // notify.
    m_bReleased = true;
    m_held.notify_all();
}
