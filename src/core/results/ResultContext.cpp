/*
 * The server index accessors take the server index lock, so they can run beside the FTP workers.
 * Reading an index past the end, or a negative one, gives -1 instead of failing.
 */
#include "results/ResultContext.h"

int CResultContext::GetServerIndex(int i) const {
    std::lock_guard lock(m_serverIndexLock);
    return (i >= 0 && i < int(m_arrServerIndex.size())) ? m_arrServerIndex[i] : -1;
}

void CResultContext::SetServerIndex(int i, int nServer) {
    std::lock_guard lock(m_serverIndexLock);
    // Growing the list to i+1 entries fills any skipped entries with 0. nServer is cut to 16 bits.
    if (i >= int(m_arrServerIndex.size()))
        m_arrServerIndex.resize(i + 1);
    m_arrServerIndex[i] = uint16_t(nServer);
}

void CResultContext::Clear() {
    m_nTarget = -1;
    m_arrUsers.clear();
    m_arrPasswords.clear();
    m_arrLogonFlags.clear();
    m_arrPorts.clear();
    std::lock_guard lock(m_serverIndexLock);
    m_arrServerIndex.clear();
    m_arrServerIndex.shrink_to_fit();
}
