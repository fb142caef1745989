/*
 * Runs one data connection from start to end. Connect or Listen sets the state to Opening and arms
 * the idle timer. The connect or accept completion calls OnOpened, which either starts reading at
 * once or first runs a TLS handshake on the stream. ReadMore then loops, passing each chunk to
 * onData, until the stream ends or fails. End records the result, stops the timer, acceptor and
 * stream, and hands onEnded its text once. Each callback holds a shared_ptr to the channel and
 * checks the state first, so a completion that arrives after End or Close does nothing.
 */
#include "ftp/DataChannel.h"

#include "net/TlsClient.h"

CDataChannel::CDataChannel(asio::io_context& io, int nIdleTimeoutSeconds, Tls tls, Events events)
    : m_io(io), m_nIdleTimeoutSeconds(nIdleTimeoutSeconds), m_tls(std::move(tls)),
      m_events(std::move(events)), m_stream(io), m_idleTimer(io),
      m_tLastHeard(std::chrono::steady_clock::now()) {}

CDataChannel::~CDataChannel() = default;

void CDataChannel::Connect(const asio::ip::tcp::endpoint& endpoint) {
    m_state = State::Opening;
    ArmIdleTimer();
    m_stream.Connect(endpoint, [self = shared_from_this()](const asio::error_code& error) {
        if (self->m_state != State::Opening)
            return;
        if (error)
            self->End("The data connection could not be opened: " + CNetStream::ErrorText(error));
        else
            self->OnOpened();
    });
}

bool CDataChannel::Listen(const asio::ip::address& local, const asio::ip::address& allowedPeer,
                          std::string& strError) {
    asio::error_code error;
    m_acceptor.emplace(m_io);
    const asio::ip::tcp::endpoint endpoint(local, 0);
    m_acceptor->open(endpoint.protocol(), error);
    if (!error)
        m_acceptor->bind(endpoint, error);
    if (!error)
        m_acceptor->listen(1, error);
    if (error) {
        strError = "Could not listen for the data connection: " + error.message();
        m_acceptor.reset();
        return false;
    }
    m_allowedPeer = allowedPeer;
    m_state = State::Opening;
    ArmIdleTimer();
    AcceptNext();
    return true;
}

void CDataChannel::AcceptNext() {
    m_acceptor->async_accept(
        [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (self->m_state != State::Opening)
                return;
            if (error) {
                self->End("The server's data connection could not be taken: " +
                          CNetStream::ErrorText(error));
                return;
            }
            asio::error_code ignored;
            // A connection from any other address is closed unread. The acceptor stays open and
            // waits for the next one, still bounded by the same idle timer.
            if (socket.remote_endpoint(ignored).address() != self->m_allowedPeer) {
                // Only the server may send the listing: anyone else could inject entries.
                socket.close(ignored);
                self->AcceptNext();
                return;
            }
            // The acceptor is closed once the server's connection is taken, so no second
            // connection is ever accepted.
            self->m_acceptor->close(ignored);
            self->m_stream.Adopt(std::move(socket));
            self->OnOpened();
        });
}

unsigned short CDataChannel::ListenPort() const {
    asio::error_code error;
    return m_acceptor ? m_acceptor->local_endpoint(error).port() : 0;
}

void CDataChannel::OnOpened() {
    m_tLastHeard = std::chrono::steady_clock::now();
    if (!m_tls.pClient) {
        m_state = State::Open;
        // ShutdownSendWhenOpen may have been called while Opening; on the plain path the
        // half-close is done here, before the first read.
        if (m_bShutdownSend)
            m_stream.ShutdownSend();
        ReadMore();
        return;
    }
    // The state stays Opening during the handshake, so the idle timer still runs, and an End or
    // Close meanwhile makes this callback return.
    m_stream.StartTls(*m_tls.pClient, m_tls.strHost, m_tls.pControl,
                      [self = shared_from_this()](const std::string& strError) {
                          if (self->m_state != State::Opening)
                              return;
                          if (!strError.empty()) {
                              self->End("The data connection's TLS failed: " + strError);
                              return;
                          }
                          self->m_state = State::Open;
                          self->ReadMore();
                      });
}

void CDataChannel::ReadMore() {
    m_stream.ReadSome(asio::buffer(m_buffer), [self = shared_from_this()](
                                                  const asio::error_code& error, std::size_t n) {
        if (self->m_state != State::Open)
            return;
        if (n > 0) {
            self->m_tLastHeard = std::chrono::steady_clock::now();
            // The handler is copied first because onData may call Close, which clears m_events;
            // the copy keeps the function alive during its own call.
            const auto onData = self->m_events.onData; // the owner may close the channel
            onData(std::string_view(self->m_buffer.data(), n));
            if (self->m_state != State::Open)
                return; // the owner closed it
        }
        // Bytes that came together with an error are delivered first. End of stream ends the
        // channel with an empty text, meaning the listing arrived whole.
        if (!error)
            self->ReadMore();
        else if (CNetStream::IsEndOfStream(error))
            self->End(std::string());
        else
            self->End("The data connection failed: " + CNetStream::ErrorText(error));
    });
}

void CDataChannel::ArmIdleTimer() {
    // The deadline counts from the last byte heard, not from now. With a 30 s timeout and the last
    // byte at t=10 s, the timer fires at t=40 s.
    m_idleTimer.expires_at(m_tLastHeard + std::chrono::seconds(m_nIdleTimeoutSeconds));
    m_idleTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error || (self->m_state != State::Opening && self->m_state != State::Open))
            return;
        // A byte that came since arming moved m_tLastHeard on, so the timer is re-armed instead of
        // failing. Armed for t=40 s, a byte at t=25 s moves the deadline to t=55 s.
        if (std::chrono::steady_clock::now() <
            self->m_tLastHeard + std::chrono::seconds(self->m_nIdleTimeoutSeconds)) {
            self->ArmIdleTimer();
            return;
        }
        self->End(std::string("Nothing came on the data connection for ") +
                  std::to_string(self->m_nIdleTimeoutSeconds) + " s");
    });
}

void CDataChannel::End(const std::string& strError) {
    // Only a failure while Opening counts as failing before open: a refused connect, a failed TLS
    // handshake, or a server connection that never came.
    m_bFailedBeforeOpen = !strError.empty() && m_state == State::Opening;
    m_state = strError.empty() ? State::Ended : State::Failed;
    m_strFailure = strError;
    asio::error_code ignored;
    m_idleTimer.cancel();
    if (m_acceptor)
        m_acceptor->close(ignored);
    // Closed at once: some servers send their final reply only once the client has closed.
    m_stream.Close();
    // onEnded is moved out and m_events cleared before the call, so it runs at most once, and a
    // Close or End from inside it finds nothing left to call.
    std::function<void(const std::string&)> onEnded = std::move(m_events.onEnded);
    m_events = {};
    if (onEnded)
        onEnded(strError);
}

void CDataChannel::Close() {
    // Only an active channel changes state, so an Ended or Failed result stays readable
    // afterwards; callbacks still pending see the new state and return.
    if (m_state == State::Opening || m_state == State::Open)
        m_state = State::Failed;
    m_events = {};
    asio::error_code ignored;
    m_idleTimer.cancel();
    if (m_acceptor)
        m_acceptor->close(ignored);
    m_stream.Close();
}
