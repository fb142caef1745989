#pragma once
#include <libssh2.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "net/NetStream.h"

// One SSH connection: the TCP connection (a CNetStream, the socket's one owner) and the libssh2
// session, agent and channel over it, which it owns. libssh2 never touches the socket: it reads
// from and writes to two buffers of this class, which the stream fills and empties with one
// read and one write in flight. So a libssh2 call never waits (it answers
// LIBSSH2_ERROR_EAGAIN until bytes come or go, and the owner hears OnMoved and calls again), no
// libssh2 call can reach another connection's socket, and Close is immediate.
//
// Both buffers are bounded: input is read no further while more than kMaxBufferedBytes wait for
// libssh2, and libssh2's writes wait (EAGAIN) while as much waits to be sent.
//
// Every call and callback on the io_context's thread. Shared, so that pending handlers and a
// goodbye still being written (CloseAfterWrite) keep it alive; the owner is never called after
// Close or CloseAfterWrite.
class CSshTransport : public std::enable_shared_from_this<CSshTransport> {
public:
    static constexpr std::size_t kMaxBufferedBytes = std::size_t(1) << 20;

    // onMoved runs (posted, once per turn of the loop at most) when libssh2 calls that answered
    // EAGAIN may go on: bytes came, output has room again, or the connection ended.
    CSshTransport(asio::io_context& io, std::function<void()> onMoved);
    ~CSshTransport();
    CSshTransport(const CSshTransport&) = delete;
    CSshTransport& operator=(const CSshTransport&) = delete;

    // Resolves the host and connects; then the session exists (non-blocking) and reading begins.
    // onDone gets the error.
    void Connect(const std::string& strHost, int nPort,
                 std::function<void(const asio::error_code&)> onDone);
    LIBSSH2_SESSION* Session() const { return m_pSession; }
    // The socket, for libssh2_session_handshake only: libssh2 reads and writes through the
    // buffers, and uses it to tell the session's traffic from the agent's.
    int NativeSocket() const { return m_nSocket; }
    // The agent, made on first use (nullptr when libssh2 could not make one).
    LIBSSH2_AGENT* Agent();
    // The one channel, once the owner has opened it.
    LIBSSH2_CHANNEL*& Channel() { return m_pChannel; }
    // The password keyboard-interactive prompts are answered with.
    void SetKeyboardAnswer(std::string strPassword) {
        m_strKeyboardAnswer = std::move(strPassword);
    }
    static LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(AnswerPrompts);

    // Whether the connection has ended (closed by either side, or failed).
    bool Ended() const { return !m_strEnd.empty(); }
    // Why the last libssh2 call failed: the connection's end when it ended, else libssh2's text.
    std::string ErrorText() const;

    // Says goodbye (SSH disconnect), writes what waits, then ends without reading.
    void CloseAfterWrite();
    // Ends at once: nothing more is sent or read, the owner hears nothing more.
    void Close();

private:
    static LIBSSH2_SEND_FUNC(SendCallback);
    static LIBSSH2_RECV_FUNC(RecvCallback);
    ssize_t TakeOutput(const void* pData, std::size_t nLength);
    ssize_t GiveInput(void* pData, std::size_t nLength);
    void ReadMore();
    void WriteMore();
    void Moved();
    void End(const std::string& strWhy);
    void FreeSession();

    asio::io_context& m_io;
    std::function<void()> m_onMoved;
    CNetStream m_stream;
    LIBSSH2_SESSION* m_pSession = nullptr;
    LIBSSH2_AGENT* m_pAgent = nullptr;
    LIBSSH2_CHANNEL* m_pChannel = nullptr;
    int m_nSocket = -1; // the connection's socket, once connected
    std::string m_strKeyboardAnswer;
    std::string m_strInput;        // from the server, for libssh2
    std::size_t m_nInputTaken = 0; // of m_strInput, already given to libssh2
    std::string m_strOutput;       // from libssh2, not yet being written
    std::string m_strWriting;      // the write in progress
    std::array<char, 65536> m_buffer{};
    std::string m_strEnd; // why the connection ended, once it has
    bool m_bReading = false;
    bool m_bOutputFull = false; // libssh2 was told to wait: tell the owner when there is room
    bool m_bMovedPosted = false;
    bool m_bClosing = false; // CloseAfterWrite: close once the output is written
};
