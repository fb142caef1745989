#pragma once
#include <asio/ssl/context.hpp>

#include <string>

#include "net/TlsSettings.h"

// The TLS client side shared by the connections to one server: trusted certificates, and
// whether the server's certificate and name are checked. Not thread-safe: one walk's thread.
class CTlsClient {
public:
    explicit CTlsClient(const CTlsSettings& settings);
    CTlsClient(const CTlsClient&) = delete;
    CTlsClient& operator=(const CTlsClient&) = delete;

    asio::ssl::context& Context() { return m_context; }
    bool Verifies() const { return m_bVerify; }
    // Why the trusted certificates could not be loaded ("" when they were).
    const std::string& SetupError() const { return m_strSetupError; }

    // Prepares a new TLS connection: the server name (SNI, and the name or address the
    // certificate must carry when checked).
    void PrepareConnection(SSL* pSsl, const std::string& strHost) const;
    // The reason the last handshake on pSsl failed, for the user: the certificate check's
    // verdict when it failed, else the TLS error.
    static std::string HandshakeErrorText(SSL* pSsl, const std::string& strFallback);

    // The TLS session a control connection and its data connections resume, kept up to date:
    // each connection stores there every session the server gives it (a server may let each
    // session be resumed once, and give a new one on each connection).
    class CResumeSlot {
    public:
        CResumeSlot() = default;
        ~CResumeSlot();
        CResumeSlot(const CResumeSlot&) = delete;
        CResumeSlot& operator=(const CResumeSlot&) = delete;
        SSL_SESSION* Session() const { return m_pSession; }

    private:
        friend class CTlsClient;
        SSL_SESSION* m_pSession = nullptr;
    };
    // Makes pSsl offer the slot's session and store the sessions it is given in the slot, which
    // must outlive pSsl.
    static void UseSlot(SSL* pSsl, CResumeSlot& slot);

private:
    static int OnNewSession(SSL* pSsl, SSL_SESSION* pSession);

    asio::ssl::context m_context;
    bool m_bVerify;
    std::string m_strSetupError;
};
