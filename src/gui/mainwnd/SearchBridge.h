#pragma once
#include <QObject>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ISearchObserver.h"

// Carries the engine's reports from the search threads to the window's thread. Each callback
// stores the newest value and posts at most one queued call; that call emits EventsPending on
// the UI thread, whose handler takes everything that arrived since with TakeEvents. Counts post
// only the first one after the UI thread last took the count (TakeCount): the window applies
// counts in timed batches, so a million appended results wake the UI thread once per batch,
// not as often as it can take events.
//
// Lifetime: declare it before the engine that reports to it, so it outlives the engine's threads.
class CSearchBridge : public QObject, public ISearchObserver {
    Q_OBJECT
public:
    // An SFTP server's unknown host key, and where the user's answer goes.
    struct CHostKeyAsked {
        CHostKeyQuestion question;
        std::shared_ptr<CHostKeyAnswer> pAnswer;
    };
    // What arrived since the last TakeEvents.
    struct CEvents {
        std::optional<std::string> strStatus;   // the newest status text, if one came
        bool bWorkersChanged = false;           // an FTP worker started or ended
        bool bRunMayBeOver = false;             // a worker or the search thread ended
        std::vector<CHostKeyAsked> arrHostKeys; // every question asked, each once
    };

    explicit CSearchBridge(QObject* pParent = nullptr);

    // UI thread, while no run is going on: the count starts again from 0.
    void ResetCount();
    // UI thread: the newest values; the flags are cleared.
    CEvents TakeEvents();
    // UI thread: the largest count reported since ResetCount; the next report posts again.
    int TakeCount();

    // ISearchObserver: search threads.
    void OnSearchThreadEnded() override;
    void OnWorkerStarted(bool bStarted) override;
    void OnStatusText(const std::string& strText) override;
    void OnResultCount(int nCount) override;
    void OnHostKeyQuestion(const CHostKeyQuestion& question,
                           std::shared_ptr<CHostKeyAnswer> pAnswer) override;

Q_SIGNALS:
    void EventsPending();

private:
    void Post();
    void Deliver();

    std::atomic<bool> m_bPosted{false};
    std::atomic<int> m_nCount{0};
    std::atomic<bool> m_bCountPosted{false}; // a count was posted that TakeCount has not taken
    std::atomic<bool> m_bWorkersChanged{false};
    std::atomic<bool> m_bRunMayBeOver{false};
    std::mutex m_statusLock; // guards m_strStatus and m_arrHostKeys
    std::optional<std::string> m_strStatus;
    std::vector<CHostKeyAsked> m_arrHostKeys;
};
