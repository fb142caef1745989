/*
 * Builds the shared context of one FTP server entry from its list item, taking the host from the
 * entry's address and the TLS mode from its scheme.
 */
#include "ftp/FtpServerContext.h"

#include "ftp/FtpHostPath.h"
#include "text/AsciiText.h"

namespace {

CTlsSettings::Mode TlsModeOf(const std::string& strScheme) {
    const std::string strLower = LowerAscii(strScheme);
    if (strLower == "ftpes://")
        return CTlsSettings::Mode::Explicit;
    return strLower == "ftps://" ? CTlsSettings::Mode::Implicit : CTlsSettings::Mode::None;
}

} // namespace

std::shared_ptr<CFtpServerContext> MakeFtpServerContext(const CFtpItem& item,
                                                        const CRemoteLimits& limits, bool bInsecure,
                                                        std::string strLogPrefix) {
    const CFtpHostPath entry(item.m_strHost);
    auto pContext = std::make_shared<CFtpServerContext>(std::move(strLogPrefix));
    pContext->strHost = entry.HostName();
    pContext->nPort = item.m_nPort;
    // Any non-zero logon kind or passive value counts as set.
    pContext->bLogin = item.m_nLogonKind != 0;
    pContext->strUser = item.m_strUser;
    pContext->strPassword = item.m_strPassword;
    pContext->tls.mode = TlsModeOf(entry.Scheme());
    pContext->tls.bVerify = !bInsecure;
    pContext->limits = limits;
    pContext->record.SetPassive(item.m_nPassive != 0);
    return pContext;
}
