/*
 * Holds the servers of a run under one recursive lock and hands them out from the front, numbering
 * each as it is taken.
 */
#include "ftp/FtpServerQueue.h"

#include <cstdio>

#include "log/Log.h"

void CFtpServerQueue::Fill(const CFtpServerList& servers) {
    std::lock_guard lock(m_lock);
    m_servers = servers;
}

int CFtpServerQueue::Restart() {
    std::lock_guard lock(m_lock);
    // Only the numbering restarts; the queued servers stay as Fill left them.
    m_nNextNumber = 0;
    return m_servers.GetCount();
}

bool CFtpServerQueue::TakeNext(int nThread, CFtpItem& item, int& nServer) {
    std::lock_guard lock(m_lock);
    if (m_servers.GetCount() == 0)
        return false;
    item = m_servers.GetItem(0);
    nServer = m_nNextNumber++;
    char line[64];
    std::snprintf(line, sizeof line, "Thread%d: Starting to search on ", nThread);
    std::string strLine = line + item.m_strHost + " : port" + std::to_string(item.m_nPort);
    strLine += item.m_nLogonKind ? " : User:" + item.m_strUser + ", Password:***" : " : Anonymous";
    AppendLog(strLine);
    // Removed after the log line but under the same lock, so two workers never take the same
    // entry.
    m_servers.RemoveAt(0);
    return true;
}

int CFtpServerQueue::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_servers.GetCount();
}
