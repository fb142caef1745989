#include "options/FtpServerList.h"

CFtpItem CFtpServerList::GetItem(int i) const {
    return CFtpItem{m_arrHosts[i],      m_arrUsers[i], m_arrPasswords[i],
                    m_arrLogonKinds[i], m_arrPorts[i], m_arrPassive[i]};
}

void CFtpServerList::Append(const CFtpItem& item) {
    m_arrHosts.push_back(item.m_strHost);
    m_arrUsers.push_back(item.m_strUser);
    m_arrPasswords.push_back(item.m_strPassword);
    m_arrLogonKinds.push_back(item.m_nLogonKind);
    m_arrPorts.push_back(item.m_nPort);
    m_arrPassive.push_back(item.m_nPassive);
}

void CFtpServerList::RemoveAt(int i) {
    m_arrHosts.erase(m_arrHosts.begin() + i);
    m_arrUsers.erase(m_arrUsers.begin() + i);
    m_arrPasswords.erase(m_arrPasswords.begin() + i);
    m_arrLogonKinds.erase(m_arrLogonKinds.begin() + i);
    m_arrPorts.erase(m_arrPorts.begin() + i);
    m_arrPassive.erase(m_arrPassive.begin() + i);
}

void CFtpServerList::Clear() {
    *this = CFtpServerList{};
}
