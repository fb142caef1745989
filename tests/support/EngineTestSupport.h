#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ISearchObserver.h"
#include "engine/SearchEngine.h"
#include "results/ResultContext.h"

// Waits until the condition holds, polling; false when it did not within the bound.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::seconds(60));

// Waits for the run to end and finishes it; false when it did not end within the bound.
bool RunToEnd(CSearchEngine& engine, std::chrono::milliseconds bound = std::chrono::seconds(60));

// Records what a run reports.
class CRecordingObserver : public ISearchObserver {
public:
    void OnSearchThreadEnded() override { ++m_nThreadEnded; }
    void OnWorkerStarted(bool bStarted) override {
        ++(bStarted ? m_nWorkersStarted : m_nWorkersEnded);
    }
    void OnStatusText(const std::string& strText) override {
        std::lock_guard lock(m_lock);
        m_arrStatus.push_back(strText);
    }
    void OnResultCount(int nCount) override {
        int nOld = m_nMaxCount.load();
        while (nCount > nOld && !m_nMaxCount.compare_exchange_weak(nOld, nCount)) {
        }
    }
    std::vector<std::string> Status() const {
        std::lock_guard lock(m_lock);
        return m_arrStatus;
    }

    std::atomic<int> m_nThreadEnded{0};
    std::atomic<int> m_nWorkersStarted{0};
    std::atomic<int> m_nWorkersEnded{0};
    std::atomic<int> m_nMaxCount{0};

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_arrStatus;
};

// Records what a run reports, and holds the search thread inside its first status report until
// released, so that a test can act while a run is certainly going on.
class CBlockingObserver : public CRecordingObserver {
public:
    void OnStatusText(const std::string& strText) override;
    // Waits until a search thread is held; false when none was within a minute.
    bool WaitEntered();
    void Release();

private:
    std::mutex m_holdLock;
    std::condition_variable m_held;
    bool m_bEntered = false;
    bool m_bReleased = false;
};

// Fills the engine with the items as a finished search leaves them: appended, then one level.
void Seed(CSearchEngine& engine, const std::vector<CResultItem>& items);
// Narrows the view to the names as a search in the last result does, to its end; false when the
// search did not start or end.
bool Narrow(CSearchEngine& engine, const std::string& strNames);

// Runs a server search (target FTP) of the servers with the criteria to its end; paths gets the
// full paths found, in result order. False when it did not start or end.
bool SearchServers(CSearchEngine& engine, CSearchCriteria criteria,
                   const std::vector<CFtpItem>& arrServers, std::vector<std::string>& paths);

// Makes the context that of an FTP result from two servers: server 0 anonymous on port 21,
// server 1 with the login strUser / strPassword on port 2121.
void SetTwoFtpServers(CResultContext& context, const std::string& strUser = "bob",
                      const std::string& strPassword = "secret");

// The names of the view, in view order.
std::vector<std::string> ViewNames(const CSearchEngine& engine);
// A result item with the given name, folder, size and attributes.
CResultItem MakeItem(const std::string& strName, const std::string& strFolder = "/f",
                     uint64_t nSize = 0, uint32_t dwAttributes = 0);
