#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/NetStream.h"

// One data connection of a listing, and its one owner: opened by connecting to the port the
// server named (passive) or by accepting the server's connection (active: only from the
// server's address; any other is closed unread), protected with TLS when the control
// connection is (the control connection's TLS session resumed), then read to its end.
//
// Its state is the data side of a listing job: Idle -> Opening -> Open -> Ended, or Failed.
// Bytes go to onData as they come; onEnded runs once, with "" when the server ended the
// connection, or the reason it failed (refused, reset, nothing for the idle time). Close ends
// it without a word. Every call and callback on the io_context's thread.
class CDataChannel : public std::enable_shared_from_this<CDataChannel> {
public:
    enum class State { Idle, Opening, Open, Ended, Failed };

    struct Events {
        std::function<void(std::string_view)> onData;
        std::function<void(const std::string&)> onEnded;
    };
    // TLS for the connection, as the control connection has it.
    struct Tls {
        CTlsClient* pClient = nullptr; // nullptr: plain
        std::string strHost;
        const CNetStream* pControl = nullptr; // whose TLS session is resumed
    };

    CDataChannel(asio::io_context& io, int nIdleTimeoutSeconds, Tls tls, Events events);
    ~CDataChannel();

    // Passive: connects to the port the server named.
    void Connect(const asio::ip::tcp::endpoint& endpoint);
    // Active: listens on the control connection's own address for the server's connection,
    // accepted only from allowedPeer. False (strError set) when it cannot listen. The port to
    // name in PORT/EPRT is then ListenPort().
    bool Listen(const asio::ip::address& local, const asio::ip::address& allowedPeer,
                std::string& strError);
    unsigned short ListenPort() const;
    // Half-closes the connection as soon as it is open (for a server that sends its final
    // reply only once the client is done).
    void ShutdownSendWhenOpen() { m_bShutdownSend = true; }

    State GetState() const { return m_state; }
    bool HasEnded() const { return m_state == State::Ended; }
    // Why it failed ("" unless Failed), and whether it failed before it was open (the server's
    // connection never came, or the server's port never answered).
    const std::string& FailureText() const { return m_strFailure; }
    bool FailedBeforeOpen() const { return m_bFailedBeforeOpen; }
    void Close();

private:
    void AcceptNext();
    void OnOpened();
    void ReadMore();
    void ArmIdleTimer();
    void End(const std::string& strError);

    asio::io_context& m_io;
    const int m_nIdleTimeoutSeconds;
    Tls m_tls;
    Events m_events;
    State m_state = State::Idle;
    std::string m_strFailure;
    bool m_bFailedBeforeOpen = false;
    CNetStream m_stream;
    std::optional<asio::ip::tcp::acceptor> m_acceptor;
    asio::ip::address m_allowedPeer;
    bool m_bShutdownSend = false;
    std::array<char, 262144> m_buffer; // filled before it is read: not cleared for each listing
    asio::steady_timer m_idleTimer;
    std::chrono::steady_clock::time_point m_tLastHeard;
};
