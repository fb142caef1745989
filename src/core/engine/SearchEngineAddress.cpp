// The addresses of view rows: FTP logins, ftp:// URLs and local paths.
#include "engine/SearchEngine.h"

#include "ftp/FtpUrl.h"

bool CSearchEngine::HasFtpResults() const {
    return m_context.m_nTarget == TARGET_FTP;
}

int CSearchEngine::GetServerNumber(int nViewIndex) const {
    if (!HasFtpResults())
        return -1;
    const int nSet = ViewToSetIndex(nViewIndex);
    return nSet < 0 ? -1 : m_context.GetServerIndex(nSet);
}

bool CSearchEngine::GetServerInfo(int nViewIndex, int& nPort, int& nLogon, std::string& strUser,
                                  std::string& strPassword) const {
    int nSet = ViewToSetIndex(nViewIndex);
    if (nSet < 0)
        return false;
    int nServer = m_context.GetServerIndex(nSet);
    if (nServer < 0 || nServer >= int(m_context.m_arrUsers.size()) ||
        nServer >= int(m_context.m_arrPasswords.size()) ||
        nServer >= int(m_context.m_arrLogonFlags.size()) ||
        nServer >= int(m_context.m_arrPorts.size()))
        return false;
    nPort = m_context.m_arrPorts[nServer];
    nLogon = m_context.m_arrLogonFlags[nServer];
    strUser = m_context.m_arrUsers[nServer];
    strPassword = m_context.m_arrPasswords[nServer];
    return true;
}

bool CSearchEngine::MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword) const {
    if (m_context.m_nTarget != TARGET_FTP)
        return true;
    CFtpLogin login;
    int nLogon = 0;
    if (!GetServerInfo(nViewIndex, login.nPort, nLogon, login.strUser, login.strPassword))
        return true;
    login.bLogin = nLogon != 0;
    strPath = ::MakeFtpUrl(strPath, login, bWithPassword);
    return true;
}

std::string CSearchEngine::GetItemAddress(int nViewIndex, bool bWithPassword) const {
    std::optional<CResultItem> item = GetResult(nViewIndex);
    if (!item)
        return {};
    std::string strAddress = GetFullPath(*item);
    MakeFtpUrl(nViewIndex, strAddress, bWithPassword);
    return strAddress;
}

std::string CSearchEngine::GetFolderAddress(int nViewIndex, bool bWithPassword) const {
    std::optional<CResultItem> item = GetResult(nViewIndex);
    if (!item)
        return {};
    std::string strAddress = item->m_strFolder;
    MakeFtpUrl(nViewIndex, strAddress, bWithPassword);
    return strAddress;
}
