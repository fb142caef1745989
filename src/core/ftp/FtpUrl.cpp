// The ftp:// URL of an FTP result, with the login and port of the server it was found on.
#include "engine/SearchEngine.h"
#include "ftp/FtpHostPath.h"
#include "ftp/UrlEncode.h"

bool CSearchEngine::MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword) const {
    if (m_context.m_nTarget != TARGET_FTP)
        return true;
    int nPort = 0, nLogon = 0;
    std::string strUser, strPassword;
    if (!GetServerInfo(nViewIndex, nPort, nLogon, strUser, strPassword))
        return true;
    const CFtpHostPath split(strPath);
    std::string strUrl = "ftp://";
    if (nLogon) {
        strUrl += PercentEncodeUserInfo(strUser);
        if (bWithPassword)
            strUrl += ':' + PercentEncodeUserInfo(strPassword);
        strUrl += '@';
    }
    strPath = strUrl + split.HostName() + ':' + std::to_string(nPort) +
              PercentEncodePath(split.m_strPath);
    return true;
}
