#pragma once
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "ftp/FtpReply.h"
#include "ftp/FtpReplyReader.h"
#include "net/NetStream.h"
#include "search/RemoteLimits.h"

// Who waits for one reply on the control connection, in the order the commands went out.
struct CReplyWaiter {
    // Each line of the reply as it comes (the first and closing lines too); may be empty.
    std::function<void(const CFtpReplyReader::Line&)> onLine;
    // The whole reply, once its closing line came. A preliminary reply (1xx) comes here too,
    // and the waiter then waits for the command's own reply.
    std::function<void(const CFtpReply&)> onReply;
    std::size_t nMaxBytes = 0; // the reply's bound; 0: the limits' nMaxReplyBytes
};

// The control connection of one FTP connection, and its one owner: one send queue, one reply
// reader, one trace. Commands go out in the order they are sent; those sent while the loop
// turns once go out in one write, each whole with its CR LF. Replies are handed, in order, to
// the waiter of the command they answer: the protocol's order is the only thing that matches
// them, and the owner checks that each reply fits its command.
//
// The channel fails, once, when the connection ends or cannot go on: closed or reset by the
// server, a line that is no reply, a reply nobody waits for, a reply past its bound, or silence
// past the idle time while a reply is awaited. It then closes itself and tells its owner why;
// no waiter hears anything more. Close() ends it without telling. Every call and callback on
// the io_context's thread.
class CControlChannel : public std::enable_shared_from_this<CControlChannel> {
public:
    enum class Failure {
        Closed,       // the server closed or reset the connection (or sent 421)
        Broken,       // a line that is no reply, or a reply nobody waits for
        ReplyTooLong, // the reply being read went past its bound: the front waiter's fault
        Silent,       // no reply within the idle time: the front waiter's
    };
    using FailureHandler = std::function<void(Failure, const std::string&)>;

    // strTracePrefix begins each trace line ("Thread1: host#2").
    CControlChannel(asio::io_context& io, const CRemoteLimits& limits, std::string strTracePrefix,
                    FailureHandler onFailed);
    ~CControlChannel();

    CNetStream& Stream() { return m_stream; }
    // Starts reading replies from the connected stream; the first reply (the greeting) goes to
    // waiter.
    void Start(CReplyWaiter greeting);
    // Sends a command. strShown is what the trace shows for it (a password hidden).
    void Send(const std::string& strCommand, CReplyWaiter waiter,
              const std::string& strShown = std::string());
    // TLS from now on (after "AUTH TLS" was accepted): reading pauses until the handshake ends.
    // Nothing may be in flight. onDone gets "" or the reason the handshake failed.
    void StartTls(CTlsClient& tls, const std::string& strHost,
                  std::function<void(const std::string&)> onDone);
    // Replies awaited.
    std::size_t InFlight() const { return m_waiters.size(); }
    // When the last byte came from the server.
    std::chrono::steady_clock::time_point LastHeard() const { return m_tLastHeard; }
    // Sends what waits, then ends the connection without waiting for any reply.
    void SendAndClose(const std::string& strCommand);
    void Close();
    bool IsOpen() const { return m_bOpen; }

private:
    class Sink;
    void ReadMore();
    void OnRead(const asio::error_code& error, std::size_t nBytes);
    void OnLine(const CFtpReplyReader::Line& line);
    void WriteMore();
    void ArmIdleTimer();
    void Fail(Failure failure, const std::string& strWhy);
    void Trace(const std::string& strLine) const;

    asio::io_context& m_io;
    const CRemoteLimits m_limits;
    const std::string m_strTracePrefix;
    FailureHandler m_onFailed;
    CNetStream m_stream;
    CFtpReplyReader m_reader;
    // Shared, so that a waiter being called stays alive when its call closes the channel.
    std::deque<std::shared_ptr<CReplyWaiter>> m_waiters;
    std::string m_strReplyFirstLine; // the reply being read: its first line, for the trace
    std::string m_strOutput;         // commands not yet written
    std::string m_strWriting;        // the write in progress
    std::array<char, 65536> m_buffer{};
    asio::steady_timer m_idleTimer;
    std::chrono::steady_clock::time_point m_tLastHeard;
    bool m_bOpen = true;
    bool m_bWritePosted = false;     // a write of m_strOutput is posted or running
    bool m_bCloseAfterWrite = false; // SendAndClose
    // A TLS upgrade asked for while a reply was being handed out: it runs instead of the next
    // read.
    std::function<void()> m_startTls;
};
