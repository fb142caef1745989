#pragma once
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/TlsClient.h"
#include "net/TlsSettings.h"

// One TCP connection, plain or (after StartTls) TLS, on an io_context. It owns the socket: the
// connection's one owner (a control or data channel) reads and writes it through these calls
// only, one read and one write at a time. Close ends it at once (no TLS goodbye, no waiting);
// handlers still pending then run with asio::error::operation_aborted. Not thread-safe: every
// call on the io_context's thread.
class CNetStream {
public:
    using Handler = std::function<void(const asio::error_code&, std::size_t)>;

    explicit CNetStream(asio::io_context& io);
    ~CNetStream();
    CNetStream(const CNetStream&) = delete;
    CNetStream& operator=(const CNetStream&) = delete;

    asio::ip::tcp::socket& Socket();
    // A connection accepted by an acceptor or connected by the caller becomes this stream's.
    void Adopt(asio::ip::tcp::socket socket);

    // Resolves the host and connects to the first address that answers.
    void Connect(const std::string& strHost, int nPort,
                 std::function<void(const asio::error_code&)> onDone);
    // Connects to one address.
    void Connect(const asio::ip::tcp::endpoint& endpoint,
                 std::function<void(const asio::error_code&)> onDone);
    // TLS over the connection as its client; the latest TLS session of pSessionFrom (the
    // control connection, or its last data connection) is offered for reuse. onDone gets an
    // error text ("" when it succeeded).
    void StartTls(CTlsClient& tls, const std::string& strHost, const CNetStream* pSessionFrom,
                  std::function<void(const std::string&)> onDone);
    bool IsTls() const { return m_pTls != nullptr; }

    void ReadSome(asio::mutable_buffer buffer, Handler onRead);
    void Write(asio::const_buffer buffer, Handler onWritten);
    // Ends sending (a half-close), so that a server that waits for it may end its side.
    void ShutdownSend();
    void Close();
    bool IsOpen() const;

    // The peer's address and this end's (unspecified when not connected).
    asio::ip::address RemoteAddress() const;
    asio::ip::address LocalAddress() const;

    // Whether an error ends the stream the way a closing peer does (EOF, a TLS stream cut
    // without its goodbye).
    static bool IsEndOfStream(const asio::error_code& error);
    // The text for a failed operation.
    static std::string ErrorText(const asio::error_code& error);

private:
    using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;
    asio::io_context& m_io;
    asio::ip::tcp::socket m_socket;
    // The sessions this connection and its data connections resume; shared with them (before
    // the TLS stream, whose SSL points to it: destroyed after it).
    std::shared_ptr<CTlsClient::CResumeSlot> m_pResumeSlot;
    std::unique_ptr<TlsStream> m_pTls; // owns the socket once TLS begins
    std::unique_ptr<asio::ip::tcp::resolver> m_pResolver;
};
