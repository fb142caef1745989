#include "ftp/ControlChannel.h"

#include "log/Log.h"
#include "text/EscapeControl.h"

namespace {

// The longest part of a reply line kept for the owner and the trace.
constexpr std::size_t kShownReplyBytes = 512;

} // namespace

class CControlChannel::Sink : public CFtpReplyReader::ISink {
public:
    explicit Sink(CControlChannel& channel) : m_channel(channel) {}
    void OnReplyLine(const CFtpReplyReader::Line& line) override { m_channel.OnLine(line); }

private:
    CControlChannel& m_channel;
};

CControlChannel::CControlChannel(asio::io_context& io, const CRemoteLimits& limits,
                                 std::string strTracePrefix, FailureHandler onFailed)
    : m_io(io), m_limits(limits), m_strTracePrefix(std::move(strTracePrefix)),
      m_onFailed(std::move(onFailed)), m_stream(io), m_idleTimer(io),
      m_tLastHeard(std::chrono::steady_clock::now()) {}

CControlChannel::~CControlChannel() = default;

void CControlChannel::Trace(const std::string& strLine) const {
    AppendDebugLog(m_strTracePrefix + " " + strLine);
}

void CControlChannel::Start(CReplyWaiter greeting) {
    if (greeting.nMaxBytes == 0)
        greeting.nMaxBytes = m_limits.nMaxReplyBytes;
    m_reader.SetReplyBound(greeting.nMaxBytes);
    m_waiters.push_back(std::make_shared<CReplyWaiter>(std::move(greeting)));
    m_tLastHeard = std::chrono::steady_clock::now();
    ArmIdleTimer();
    ReadMore();
}

void CControlChannel::Send(const std::string& strCommand, CReplyWaiter waiter,
                           const std::string& strShown) {
    if (!m_bOpen)
        return;
    Trace("> " + (strShown.empty() ? strCommand : strShown));
    if (waiter.nMaxBytes == 0)
        waiter.nMaxBytes = m_limits.nMaxReplyBytes;
    if (m_waiters.empty() && !m_reader.InReply()) {
        m_reader.SetReplyBound(waiter.nMaxBytes);
        m_tLastHeard = std::chrono::steady_clock::now(); // the wait for this reply begins
    }
    m_waiters.push_back(std::make_shared<CReplyWaiter>(std::move(waiter)));
    m_strOutput += strCommand;
    m_strOutput += "\r\n";
    ArmIdleTimer();
    if (!m_bWritePosted) {
        // Commands sent while this turn of the loop goes on share one write.
        m_bWritePosted = true;
        asio::post(m_io, [self = shared_from_this()] { self->WriteMore(); });
    }
}

void CControlChannel::SendAndClose(const std::string& strCommand) {
    if (!m_bOpen)
        return;
    Trace("> " + strCommand);
    m_waiters.clear();
    m_onFailed = nullptr; // its owner has let it go
    m_strOutput += strCommand + "\r\n";
    m_bCloseAfterWrite = true;
    if (!m_bWritePosted) {
        m_bWritePosted = true;
        asio::post(m_io, [self = shared_from_this()] { self->WriteMore(); });
    }
}

void CControlChannel::WriteMore() {
    if (!m_bOpen || !m_strWriting.empty())
        return;
    if (m_strOutput.empty()) {
        m_bWritePosted = false;
        if (m_bCloseAfterWrite)
            Close();
        return;
    }
    m_strWriting.swap(m_strOutput);
    m_stream.Write(asio::buffer(m_strWriting),
                   [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                       self->m_strWriting.clear();
                       if (!self->m_bOpen)
                           return;
                       if (error) {
                           self->Fail(Failure::Closed, CNetStream::ErrorText(error));
                           return;
                       }
                       self->WriteMore();
                   });
}

void CControlChannel::ReadMore() {
    m_stream.ReadSome(asio::buffer(m_buffer),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                          self->OnRead(error, n);
                      });
}

void CControlChannel::OnRead(const asio::error_code& error, std::size_t nBytes) {
    if (!m_bOpen)
        return;
    if (error) {
        Fail(Failure::Closed, CNetStream::ErrorText(error));
        return;
    }
    m_tLastHeard = std::chrono::steady_clock::now();
    Sink sink(*this);
    if (!m_reader.Feed(std::string_view(m_buffer.data(), nBytes), sink)) {
        Fail(m_reader.IsPastBound() ? Failure::ReplyTooLong : Failure::Broken, m_reader.Failure());
        return;
    }
    if (!m_bOpen)
        return; // a waiter closed the channel
    if (m_startTls) {
        std::function<void()> startTls = std::move(m_startTls);
        m_startTls = nullptr;
        startTls();
        return;
    }
    ReadMore();
}

void CControlChannel::OnLine(const CFtpReplyReader::Line& line) {
    if (!m_bOpen)
        return;
    if (m_waiters.empty()) {
        // Nothing was asked: a server that closes the session says so with 421.
        const std::string strText = EscapeControlBytes(line.text.substr(0, kShownReplyBytes));
        Trace("< " + strText);
        Fail(line.nCode == 421 ? Failure::Closed : Failure::Broken,
             line.nCode == 421 ? strText : "A reply that no command asked for: " + strText);
        return;
    }
    if (line.bFirst)
        m_strReplyFirstLine = EscapeControlBytes(line.text.substr(0, kShownReplyBytes));
    std::shared_ptr<CControlChannel> self = shared_from_this(); // a waiter may close it
    std::shared_ptr<CReplyWaiter> pWaiter = m_waiters.front();
    if (pWaiter->onLine)
        pWaiter->onLine(line);
    if (!line.bLast || !m_bOpen)
        return;
    CFtpReply reply;
    reply.nCode = line.nCode;
    reply.strText = EscapeControlBytes(line.text.substr(0, kShownReplyBytes));
    Trace("< " + (line.bFirst ? reply.strText : m_strReplyFirstLine + " ... " + reply.strText));
    if (!reply.IsMark()) {
        // The command's own reply; a preliminary one (1xx) leaves it waiting for that.
        m_waiters.pop_front();
        if (!m_waiters.empty())
            m_reader.SetReplyBound(m_waiters.front()->nMaxBytes);
    }
    if (pWaiter->onReply)
        pWaiter->onReply(reply);
}

void CControlChannel::StartTls(CTlsClient& tls, const std::string& strHost,
                               std::function<void(const std::string&)> onDone) {
    // Called while the reply that allowed it is handed out; the upgrade takes the place of the
    // next read.
    m_startTls = [this, &tls, strHost, onDone] {
        m_stream.StartTls(tls, strHost, nullptr,
                          [self = shared_from_this(), onDone](const std::string& strError) {
                              if (!self->m_bOpen)
                                  return;
                              if (strError.empty())
                                  self->ReadMore();
                              onDone(strError);
                          });
    };
}

void CControlChannel::ArmIdleTimer() {
    if (m_waiters.empty())
        return;
    const auto tDue = m_tLastHeard + std::chrono::seconds(m_limits.nIdleTimeoutSeconds);
    m_idleTimer.expires_at(tDue);
    m_idleTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error || !self->m_bOpen || self->m_waiters.empty())
            return;
        if (std::chrono::steady_clock::now() <
            self->m_tLastHeard + std::chrono::seconds(self->m_limits.nIdleTimeoutSeconds)) {
            self->ArmIdleTimer(); // something came meanwhile
            return;
        }
        self->Fail(Failure::Silent, "No reply from the server for " +
                                        std::to_string(self->m_limits.nIdleTimeoutSeconds) + " s");
    });
}

void CControlChannel::Fail(Failure failure, const std::string& strWhy) {
    if (!m_bOpen)
        return;
    Trace("failed: " + strWhy);
    FailureHandler onFailed = std::move(m_onFailed);
    Close();
    if (onFailed)
        onFailed(failure, strWhy);
}

void CControlChannel::Close() {
    m_bOpen = false;
    m_waiters.clear();
    m_onFailed = nullptr;
    m_startTls = nullptr;
    asio::error_code ignored;
    m_idleTimer.cancel();
    m_stream.Close();
}
