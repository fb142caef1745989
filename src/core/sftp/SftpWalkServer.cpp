#include "sftp/SftpWalkServer.h"

#include <memory>

#include "ftp/FtpHostPath.h"
#include "search/ISearchHost.h"
#include "sftp/SftpServerContext.h"
#include "sftp/SftpSession.h"

CRemoteWalk::Server MakeSftpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                       ISearchHost& host) {
    const CFtpHostPath entry(item.m_strHost);
    CRemoteWalk::Server server;
    server.strHostPrefix = entry.m_strPrefix;
    server.strHostName = entry.HostName();
    server.nServerNumber = nServerNumber;
    std::shared_ptr<CSftpServerContext> pContext = MakeSftpServerContext(
        item, host.GetRunValues().m_limits, host.GetRunValues().m_bAcceptNewHostKeys, &host,
        "Thread" + std::to_string(nThread) + ": " + server.strHostName);
    // The lambda holds the shared context by value, so it lives as long as any copy of the maker,
    // and each session gets that same context.
    server.makeConnection = [pContext](asio::io_context& io, IListingEvents& events,
                                       int nNumber) -> std::unique_ptr<CListingConnection> {
        return std::make_unique<CSftpSession>(io, *pContext, events, nNumber);
    };
    return server;
}
