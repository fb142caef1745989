#include "ftp/FtpUrl.h"

#include "ftp/FtpHostPath.h"
#include "ftp/UrlEncode.h"
#include "text/PathText.h"

std::string MakeFtpUrl(const std::string& strHostPath, const CFtpLogin& login, bool bWithPassword) {
    const CFtpHostPath split(strHostPath);
    std::string strUrl = split.Scheme();
    if (login.bLogin) {
        strUrl += PercentEncodeUserInfo(login.strUser);
        if (bWithPassword)
            strUrl += ':' + PercentEncodeUserInfo(login.strPassword);
        strUrl += '@';
    }
    return strUrl + split.HostName() + ':' + std::to_string(login.nPort) +
           PercentEncodePath(split.m_strPath);
}
