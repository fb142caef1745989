/*
 * Wraps one TCP connection that may later gain a TLS layer. Reads and writes go through the TLS
 * stream once StartTls has run, and to the bare socket before that; Socket() yields the TCP socket
 * beneath in both cases. Connect takes a literal address or resolves a name, then sets no-delay on
 * success. StartTls moves the socket into the TLS stream, so it follows a successful Connect or
 * Adopt. Results come back through handlers run on the io_context.
 */
#include "net/NetStream.h"

#include "net/TlsClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

using QuickAck = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;

} // namespace

CNetStream::CNetStream(asio::io_context& io) : m_io(io), m_socket(io) {}

CNetStream::~CNetStream() {
    Close();
}

asio::ip::tcp::socket& CNetStream::Socket() {
    // After StartTls, m_socket has been moved into the TLS stream, so the TCP socket is that
    // stream's next layer.
    return m_pTls ? m_pTls->next_layer() : m_socket;
}

void CNetStream::Adopt(asio::ip::tcp::socket socket) {
    // The old connection is closed first, and its TLS layer is dropped with it, since the adopted
    // socket starts plain.
    Close();
    m_pTls.reset();
    m_socket = std::move(socket);
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void CNetStream::Connect(const std::string& strHost, int nPort,
                         std::function<void(const asio::error_code&)> onDone) {
    asio::error_code error;
    // A numeric IPv4 or IPv6 literal parses here; a host name fails to parse and goes to the
    // resolver.
    const asio::ip::address address = asio::ip::make_address(strHost, error);
    if (!error) { // an address: nothing to resolve
        Connect(asio::ip::tcp::endpoint(address, static_cast<unsigned short>(nPort)), onDone);
        return;
    }
    auto onResolved = [this, onDone](const asio::error_code& e,
                                     const asio::ip::tcp::resolver::results_type& results) {
        if (e) {
            onDone(e);
            return;
        }
        // async_connect tries each resolved endpoint in turn until one connects.
        asio::async_connect(
            Socket(), results,
            [this, onDone](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                asio::error_code ignored;
                if (!ec)
                    Socket().set_option(asio::ip::tcp::no_delay(true), ignored);
                onDone(ec);
            });
    };
    // The resolver is kept as a member so that Close can cancel a lookup still running.
    m_pResolver = std::make_unique<asio::ip::tcp::resolver>(m_io);
    try {
        // The resolver waits for the name on a thread of its own.
        m_pResolver->async_resolve(strHost, std::to_string(nPort),
                                   asio::ip::resolver_base::numeric_service, onResolved);
    } catch (const std::system_error&) {
        // No thread to be had: the name is resolved here, while the loop waits.
        asio::ip::tcp::resolver::results_type results = m_pResolver->resolve(
            strHost, std::to_string(nPort), asio::ip::resolver_base::numeric_service, error);
        // The result is posted rather than handed on at once, so onDone never runs inside Connect
        // itself, as on the asynchronous path.
        asio::post(m_io, [onResolved, error, results] { onResolved(error, results); });
    }
}

void CNetStream::Connect(const asio::ip::tcp::endpoint& endpoint,
                         std::function<void(const asio::error_code&)> onDone) {
    // As on the resolved path, no-delay is set only after a successful connect, and an error from
    // setting it is ignored.
    Socket().async_connect(endpoint, [this, onDone](const asio::error_code& error) {
        asio::error_code ignored;
        if (!error)
            Socket().set_option(asio::ip::tcp::no_delay(true), ignored);
        onDone(error);
    });
}

void CNetStream::StartTls(CTlsClient& tls, const std::string& strHost,
                          const CNetStream* pSessionFrom,
                          std::function<void(const std::string&)> onDone) {
    // m_socket is moved into the TLS stream here; from now on Socket() and IsOpen look at the TLS
    // stream's next layer.
    m_pTls = std::make_unique<TlsStream>(std::move(m_socket), tls.Context());
    SSL* pSsl = m_pTls->native_handle();
    tls.PrepareConnection(pSsl, strHost);
    // A stream given pSessionFrom shares that stream's resume slot, so both use one stored TLS
    // session; without one, a fresh slot is made.
    m_pResumeSlot = pSessionFrom && pSessionFrom->m_pResumeSlot
                        ? pSessionFrom->m_pResumeSlot
                        : std::make_shared<CTlsClient::CResumeSlot>();
    CTlsClient::UseSlot(pSsl, *m_pResumeSlot);
    m_pTls->async_handshake(
        asio::ssl::stream_base::client, [this, onDone](const asio::error_code& error) {
            // operation_aborted means the handshake was cancelled, and without m_pTls there is no
            // SSL handle to ask, so both cases get the plain error text.
            if (!error)
                onDone(std::string());
            else if (error == asio::error::operation_aborted || !m_pTls)
                onDone(ErrorText(error));
            else
                onDone(CTlsClient::HandshakeErrorText(m_pTls->native_handle(), ErrorText(error)));
        });
}

void CNetStream::ReadSome(asio::mutable_buffer buffer, Handler onRead) {
    // What came is acknowledged at once: a server that holds back its next small write until
    // the last one is acknowledged (Nagle's rule) would otherwise wait for the delayed
    // acknowledgement, 40 ms, between two replies.
    auto onReadAcked = [this, onRead = std::move(onRead)](const asio::error_code& error,
                                                          std::size_t nBytes) {
        if (!error) {
            asio::error_code ignored;
            // TCP_QUICKACK is set again after every read because the kernel does not keep it on
            // for good.
            Socket().set_option(QuickAck(true), ignored);
        }
        onRead(error, nBytes);
    };
    if (m_pTls)
        m_pTls->async_read_some(buffer, std::move(onReadAcked));
    else
        m_socket.async_read_some(buffer, std::move(onReadAcked));
}

void CNetStream::Write(asio::const_buffer buffer, Handler onWritten) {
    // async_write completes only once the whole buffer is written or an error stops it; the buffer
    // must stay alive until then.
    if (m_pTls)
        asio::async_write(*m_pTls, buffer, std::move(onWritten));
    else
        asio::async_write(m_socket, buffer, std::move(onWritten));
}

void CNetStream::ShutdownSend() {
    asio::error_code ignored;
    // Only the sending half is shut, so the peer sees the end of the data while replies can still
    // be read; errors are ignored.
    Socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void CNetStream::Close() {
    asio::error_code ignored;
    // Cancelling the resolver and closing the socket make any pending operation complete with
    // operation_aborted.
    if (m_pResolver)
        m_pResolver->cancel();
    Socket().close(ignored);
}

bool CNetStream::IsOpen() const {
    return m_pTls ? m_pTls->next_layer().is_open() : m_socket.is_open();
}

asio::ip::address CNetStream::RemoteAddress() const {
    asio::error_code error;
    const auto endpoint = (m_pTls ? m_pTls->next_layer() : m_socket).remote_endpoint(error);
    // Without a connection the endpoint call fails, and a default-constructed address is returned.
    return error ? asio::ip::address() : endpoint.address();
}

asio::ip::address CNetStream::LocalAddress() const {
    asio::error_code error;
    const auto endpoint = (m_pTls ? m_pTls->next_layer() : m_socket).local_endpoint(error);
    return error ? asio::ip::address() : endpoint.address();
}

bool CNetStream::IsEndOfStream(const asio::error_code& error) {
    // A TLS peer that closes without a close_notify gives stream_truncated, which counts as an end
    // of stream just like eof.
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

std::string CNetStream::ErrorText(const asio::error_code& error) {
    // Common connection errors get a fixed sentence; any other error falls back to its own
    // message.
    if (error == asio::error::eof)
        return "The server closed the connection";
    if (error == asio::error::connection_reset)
        return "The connection was reset by the server";
    if (error == asio::error::connection_refused)
        return "The server refused the connection";
    if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
        return "The server's name could not be resolved";
    return error.message();
}
