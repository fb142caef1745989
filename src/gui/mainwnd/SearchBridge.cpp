#include "mainwnd/SearchBridge.h"

#include <utility>

CSearchBridge::CSearchBridge(QObject* pParent) : QObject(pParent) {}

void CSearchBridge::ResetCount() {
    m_nCount = 0;
    m_bCountPosted = false;
}

int CSearchBridge::TakeCount() {
    m_bCountPosted = false;
    return m_nCount;
}

CSearchBridge::CEvents CSearchBridge::TakeEvents() {
    CEvents events;
    events.bWorkersChanged = m_bWorkersChanged.exchange(false);
    events.bRunMayBeOver = m_bRunMayBeOver.exchange(false);
    std::lock_guard lock(m_statusLock);
    events.strStatus = std::exchange(m_strStatus, std::nullopt);
    events.arrHostKeys = std::exchange(m_arrHostKeys, {});
    return events;
}

void CSearchBridge::OnSearchThreadEnded() {
    m_bRunMayBeOver = true;
    Post();
}

void CSearchBridge::OnWorkerStarted(bool bStarted) {
    m_bWorkersChanged = true;
    if (!bStarted)
        m_bRunMayBeOver = true;
    Post();
}

void CSearchBridge::OnStatusText(const std::string& strText) {
    {
        std::lock_guard lock(m_statusLock);
        m_strStatus = strText;
    }
    Post();
}

void CSearchBridge::OnHostKeyQuestion(const CHostKeyQuestion& question,
                                      std::shared_ptr<CHostKeyAnswer> pAnswer) {
    {
        std::lock_guard lock(m_statusLock);
        m_arrHostKeys.push_back({question, std::move(pAnswer)});
    }
    Post();
}

void CSearchBridge::OnResultCount(int nCount) {
    int nKnown = m_nCount;
    while (nCount > nKnown && !m_nCount.compare_exchange_weak(nKnown, nCount)) {
    }
    // The flag is read first: while it is set, a report touches nothing else that is shared.
    if (!m_bCountPosted.load() && !m_bCountPosted.exchange(true))
        Post();
}

// The value is stored before the flag is tested, and Deliver clears the flag before the handler
// reads the values (both sequentially consistent): a value either reaches the pending call or
// posts a new one.
void CSearchBridge::Post() {
    if (!m_bPosted.exchange(true))
        QMetaObject::invokeMethod(this, &CSearchBridge::Deliver, Qt::QueuedConnection);
}

void CSearchBridge::Deliver() {
    m_bPosted = false;
    Q_EMIT EventsPending();
}
