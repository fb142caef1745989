#include "net/TlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>

#include <mutex>

namespace {

// Where an SSL keeps a pointer to its resume slot.
int SlotIndex() {
    static int s_nIndex = -1;
    static std::once_flag s_once;
    std::call_once(s_once,
                   [] { s_nIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return s_nIndex;
}

} // namespace

CTlsClient::CResumeSlot::~CResumeSlot() {
    if (m_pSession)
        SSL_SESSION_free(m_pSession);
}

void CTlsClient::UseSlot(SSL* pSsl, CResumeSlot& slot) {
    SSL_set_ex_data(pSsl, SlotIndex(), &slot);
    if (slot.m_pSession)
        SSL_set_session(pSsl, slot.m_pSession);
}

int CTlsClient::OnNewSession(SSL* pSsl, SSL_SESSION* pSession) {
    auto* pSlot = static_cast<CResumeSlot*>(SSL_get_ex_data(pSsl, SlotIndex()));
    if (!pSlot)
        return 0; // not kept: the library frees it
    if (pSlot->m_pSession)
        SSL_SESSION_free(pSlot->m_pSession);
    pSlot->m_pSession = pSession; // the slot owns it now
    return 1;
}

CTlsClient::CTlsClient(const CTlsSettings& settings)
    : m_context(asio::ssl::context::tls_client), m_bVerify(settings.bVerify) {
    SSL_CTX* pCtx = m_context.native_handle();
    SSL_CTX_set_min_proto_version(pCtx, TLS1_2_VERSION);
    // No cache of the library's own: each control connection keeps its sessions in a slot
    // (OnNewSession), for its data connections, since a server may only resume those.
    SSL_CTX_set_session_cache_mode(pCtx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL);
    SSL_CTX_sess_set_new_cb(pCtx, &CTlsClient::OnNewSession);
    asio::error_code error;
    if (!m_bVerify) {
        m_context.set_verify_mode(asio::ssl::verify_none);
        return;
    }
    m_context.set_verify_mode(asio::ssl::verify_peer);
    if (settings.strCaFile.empty())
        m_context.set_default_verify_paths(error);
    else
        m_context.load_verify_file(settings.strCaFile, error);
    if (error)
        m_strSetupError = "The trusted certificates could not be loaded: " + error.message();
}

void CTlsClient::PrepareConnection(SSL* pSsl, const std::string& strHost) const {
    asio::error_code error;
    const asio::ip::address address = asio::ip::make_address(strHost, error);
    if (error) // a name: it goes as SNI, and the certificate must carry it
        SSL_ctrl(pSsl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(strHost.c_str()));
    if (!m_bVerify)
        return;
    X509_VERIFY_PARAM* pParam = SSL_get0_param(pSsl);
    if (error) {
        X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(pSsl, strHost.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(pParam, address.to_string().c_str());
    }
}

std::string CTlsClient::HandshakeErrorText(SSL* pSsl, const std::string& strFallback) {
    const long nVerify = SSL_get_verify_result(pSsl);
    if (nVerify != X509_V_OK)
        return std::string("The server's certificate was not accepted: ") +
               X509_verify_cert_error_string(nVerify);
    return "The TLS handshake failed: " + strFallback;
}
