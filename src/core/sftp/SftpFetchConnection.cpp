/*
 * Adapts the SFTP session to the fetch-connection interface. Each Fetch starts a file read on the
 * session and reports its end to the fetch events, and the maker builds connections that all share
 * one server context.
 */
#include "sftp/SftpFetchConnection.h"

void CSftpFetchConnection::Fetch(CFetchRequest request) {
    m_session.Fetch(request.strPath, request.nOffset, std::move(request.onBytes),
                    [this](CSftpFileRead::Outcome outcome, const std::string& strError) {
                        m_events.OnFetched(*this, {outcome == CSftpFileRead::Outcome::Done
                                                       ? CFetchResult::Kind::Done
                                                       : CFetchResult::Kind::Refused,
                                                   strError});
                    });
}

FetchConnectionMaker MakeSftpFetchServer(const CFtpItem& item, const CRemoteLimits& limits,
                                         bool bAcceptNewHostKeys, const std::string& strLogPrefix) {
    // The maker's lambda holds the shared context, so the context lives as long as the maker or
    // any copy of it; each connection gets a reference to it.
    std::shared_ptr<CSftpServerContext> pContext =
        MakeSftpServerContext(item, limits, bAcceptNewHostKeys, nullptr, strLogPrefix);
    return [pContext](asio::io_context& io, IFetchEvents& events,
                      int nNumber) -> std::unique_ptr<CFetchConnection> {
        return std::make_unique<CSftpFetchConnection>(io, *pContext, events, nNumber);
    };
}
