/*
 * Fetches one file per request on an FTP session and turns each retrieval job's end into fetch
 * events. A finished transfer, or a refusal with no reply still awaited, leaves the connection
 * open for the next request; any other end closes it and reports the job's error. The session
 * calls back here to let a retrieval queue (OnMayQueue) and when a job ends.
 */
#include "ftp/FtpFetchConnection.h"

#include <asio/post.hpp>

#include "ftp/FtpText.h"

CFtpFetchConnection::CFtpFetchConnection(asio::io_context& io, CFtpServerContext& server,
                                         IFetchEvents& events, int nNumber)
    : m_io(io), m_server(server), m_events(events), m_session(io, server, *this, nNumber) {}

void CFtpFetchConnection::Fetch(CFetchRequest request) {
    // The refusal goes through asio::post, so OnFetched runs from the io_context after Fetch has
    // returned rather than inside it.
    if (HasLineBreakOrNul(request.strPath)) {
        // An FTP command is one line: such a path cannot be sent.
        asio::post(m_io, [this] {
            m_events.OnFetched(
                *this, {CFetchResult::Kind::Refused, "The path holds a line break or a NUL byte"});
        });
        return;
    }
    m_session.Retrieve(
        request.strPath, request.nOffset, std::move(request.onBytes),
        [this] { m_events.OnMayQueue(*this); }, [this](CRetrieveJob& job) { OnJobEnded(job); });
}

void CFtpFetchConnection::OnJobEnded(CRetrieveJob& job) {
    switch (job.GetOutcome()) {
    case CRetrieveJob::Outcome::Done:
        return m_events.OnFetched(*this, {CFetchResult::Kind::Done, std::string()});
    case CRetrieveJob::Outcome::Refused:
        // With replies still awaited, they would be read as answers to later commands, so the
        // refusal closes the connection instead.
        if (job.RepliesAwaited() == 0)
            return m_events.OnFetched(*this, {CFetchResult::Kind::Refused, job.Error()});
        break; // replies still to come: the connection is out of step
    case CRetrieveJob::Outcome::PortUnknown:
        // Written to the record shared by this entry's connections, before this one closes.
        m_server.record.StopExtendedPorts();
        break;
    case CRetrieveJob::Outcome::Lost:
        // A reply out of step with a file queued: the server read its commands too soon.
        if (m_session.HasQueuedRetrieval() && job.FailedOnReply())
            m_server.record.StopQueuing();
        break;
    case CRetrieveJob::Outcome::Stopped:
        break;
    }
    const std::string strError = job.Error();
    m_session.Close();
    m_events.OnClosed(*this, strError);
}

FetchConnectionMaker MakeFtpFetchServer(const CFtpItem& item, const CRemoteLimits& limits,
                                        bool bInsecure, const std::string& strLogPrefix) {
    std::shared_ptr<CFtpServerContext> pContext =
        MakeFtpServerContext(item, limits, bInsecure, strLogPrefix);
    // The lambda holds the context's shared_ptr and each connection only a reference, so the
    // context lives as long as a copy of the maker does.
    return [pContext](asio::io_context& io, IFetchEvents& events,
                      int nNumber) -> std::unique_ptr<CFetchConnection> {
        return std::make_unique<CFtpFetchConnection>(io, *pContext, events, nNumber);
    };
}
