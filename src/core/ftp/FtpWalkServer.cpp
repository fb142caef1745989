/*
 * Builds the walk's record for one FTP server entry: the host prefix and name from the parsed
 * entry, and a maker of FTP sessions. The server context is made once here and held through a
 * shared pointer captured by the maker, so every connection it makes shares that context and keeps
 * it alive.
 */
#include "ftp/FtpWalkServer.h"

#include <memory>

#include "ftp/FtpHostPath.h"
#include "ftp/FtpSession.h"
#include "search/RunValues.h"

CRemoteWalk::Server MakeFtpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                      const CRunValues& run) {
    const CFtpHostPath entry(item.m_strHost);
    CRemoteWalk::Server server;
    server.strHostPrefix = entry.m_strPrefix;
    server.strHostName = entry.HostName();
    server.nServerNumber = nServerNumber;
    std::shared_ptr<CFtpServerContext> pContext =
        MakeFtpServerContext(item, run.m_limits, run.m_bFtpInsecure,
                             "Thread" + std::to_string(nThread) + ": " + server.strHostName);
    server.makeConnection = [pContext](asio::io_context& io, IListingEvents& events,
                                       int nNumber) -> std::unique_ptr<CListingConnection> {
        return std::make_unique<CFtpSession>(io, *pContext, events, nNumber);
    };
    return server;
}
