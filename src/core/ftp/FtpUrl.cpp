// The ftp:// URL of an FTP result, with the login and port of the server it was found on.
#include "engine/SearchEngine.h"
#include "ftp/UrlEncode.h"

bool CSearchEngine::MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword) const {
    if (m_context.m_nTarget != TARGET_FTP)
        return true;
    int nPort = 0, nLogon = 0;
    std::string strUser, strPassword;
    if (!GetServerInfo(nViewIndex, nPort, nLogon, strUser, strPassword))
        return true;
    constexpr std::size_t kSchemeLength = 6; // "ftp://"
    std::size_t slash =
        strPath.size() > kSchemeLength ? strPath.find('/', kSchemeLength) : std::string::npos;
    std::string strFolder = slash == std::string::npos ? std::string() : strPath.substr(slash);
    std::string strHost = strPath.substr(0, slash);
    strHost.erase(0, std::min(strHost.size(), kSchemeLength));
    std::string strUrl = "ftp://";
    if (nLogon) {
        strUrl += PercentEncodeUserInfo(strUser);
        if (bWithPassword)
            strUrl += ':' + PercentEncodeUserInfo(strPassword);
        strUrl += '@';
    }
    strPath = strUrl + strHost + ':' + std::to_string(nPort) + PercentEncodePath(strFolder);
    return true;
}
