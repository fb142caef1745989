#pragma once
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// libcurl waits for the server's reply to a finished data transfer ("226") inside the step that
// reads the end of the data, blocking its thread meanwhile: with several connections driven from
// one thread, every other connection would wait as well, on some servers a round trip per
// listing. This tells, before each step, whether the listing's data connection has ended while
// that reply has not fully come, so that the caller waits for the control connection's socket
// instead of stepping curl.
//
// It follows the sockets one easy handle connects (its own socket callbacks; passive data
// connections, not those it accepts in active mode) and the bytes of the reply lines curl has
// passed on. Where curl has read more from the control connection than it passed
// on, the reply may wait in its buffer, and nothing is held. Plain FTP only: a TLS layer reads
// ahead on its own.
class CFinalReplyWait {
public:
    // Installs the socket callbacks on the handle; this object must outlive the handle.
    void Attach(CURL* pEasy);
    // A new control connection is being opened: its counts start again.
    void Restart();
    // nBytes of replies were read from the control connection: a line curl passed to its header
    // callback, or what the caller read itself between two transfers.
    void CountReplyBytes(std::size_t nBytes) { m_nReplyBytes += nBytes; }
    // The control connection's socket (CURL_SOCKET_BAD before curl opens it).
    curl_socket_t ControlSocket() const { return m_control; }

    // The control connection's socket to wait on for reading (it becomes readable once more of
    // the reply has come) while curl would wait for that reply in its next step; else
    // CURL_SOCKET_BAD, and curl may be stepped.
    curl_socket_t SocketToAwait();
    // A transfer begins: no data socket of the last one is followed any longer, and the control
    // socket's low water is as curl expects it.
    void BeginTransfer();

private:
    static int OnSocketMade(void* pUser, curl_socket_t socket, curlsocktype purpose);
    static int OnSocketClose(void* pUser, curl_socket_t socket);
    void SetLowWater(int nBytes);

    struct Socket {
        curl_socket_t socket;
        bool bShut; // a data connection the client has said it is done with
    };
    std::vector<Socket> m_arrSockets; // open, the control connection's first
    curl_socket_t m_control = CURL_SOCKET_BAD;
    uint64_t m_nReplyBytes = 0;
    int m_nLowWater = 1; // the control socket's SO_RCVLOWAT while held
};
