#include "ftp/FtpWalkServer.h"

#include <memory>

#include "ftp/FtpHostPath.h"
#include "ftp/FtpSession.h"
#include "search/RunValues.h"
#include "text/AsciiText.h"

namespace {

CTlsSettings::Mode TlsModeOf(const std::string& strScheme) {
    const std::string strLower = LowerAscii(strScheme);
    if (strLower == "ftpes://")
        return CTlsSettings::Mode::Explicit;
    return strLower == "ftps://" ? CTlsSettings::Mode::Implicit : CTlsSettings::Mode::None;
}

} // namespace

CRemoteWalk::Server MakeFtpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                      const CRunValues& run) {
    const CFtpHostPath entry(item.m_strHost);
    CRemoteWalk::Server server;
    server.strHostPrefix = entry.m_strPrefix;
    server.strHostName = entry.HostName();
    server.nServerNumber = nServerNumber;
    auto pContext = std::make_shared<CFtpServerContext>("Thread" + std::to_string(nThread) + ": " +
                                                        server.strHostName);
    pContext->strHost = server.strHostName;
    pContext->nPort = item.m_nPort;
    pContext->bLogin = item.m_nLogonKind != 0;
    pContext->strUser = item.m_strUser;
    pContext->strPassword = item.m_strPassword;
    pContext->tls.mode = TlsModeOf(entry.Scheme());
    pContext->tls.bVerify = !run.m_bFtpInsecure;
    pContext->limits = run.m_limits;
    pContext->record.SetPassive(item.m_nPassive != 0);
    server.makeConnection = [pContext](asio::io_context& io, IListingEvents& events,
                                       int nNumber) -> std::unique_ptr<CListingConnection> {
        return std::make_unique<CFtpSession>(io, *pContext, events, nNumber);
    };
    return server;
}
