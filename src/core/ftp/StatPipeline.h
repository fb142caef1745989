#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpConnection.h"
#include "ftp/StatReply.h"

// Several commands in flight on one control connection: they go out without waiting for the
// replies, which the server sends in order, so that "STAT folder" lists several folders per
// round trip. It reads and writes the connection's socket itself while curl leaves the
// connection idle between two transfers, and hands it back once every reply is read. Plain FTP
// only (a TLS layer belongs to curl). Not thread-safe.
class CStatPipeline {
public:
    struct Reply {
        std::string strPath;     // the folder a STAT named; "" for another command
        bool bListing = false;   // STAT answered with a listing
        bool bSectioned = false; // ... in "path:" sections: the listings of several folders
        bool bLimitHit = false;  // the listing went past the limits: the connection cannot go on
        std::vector<CFtpFindData> arrEntries;
        std::string strFinalLine; // the reply's last line, control bytes escaped
    };

    CStatPipeline(curl_socket_t socket, const CFtpLimits& limits);

    // Sends "STAT path" (the path as it is: the caller knows it can go so), or another command
    // whose reply only counts by its code. Commands sent before the next Step go out in one write.
    void SendStat(const std::string& strPath);
    void SendCommand(const std::string& strCommand);
    // Writes what waits to go out and reads what has come, without waiting.
    void Step();

    // Commands sent whose replies have not been taken.
    std::size_t InFlight() const { return m_replies.size(); }
    // Whether the oldest command's reply has come whole.
    bool HasReply() const { return !m_replies.empty() && m_replies.front().bEnded; }
    Reply TakeReply();
    // Whether every command sent has its whole reply.
    bool AllReplied() const { return m_replies.empty() || m_replies.back().bEnded; }
    // Why the connection cannot go on ("" while it can): closed or reset by the server, a reply
    // that is not one, a listing past the limits, or silence past the idle time.
    const std::string& Failure() const { return m_strFailure; }

    curl_socket_t Socket() const { return m_socket; }
    bool WantsToWrite() const { return !m_strOutput.empty(); }
    // Bytes read from the connection so far.
    uint64_t BytesRead() const { return m_nBytesRead; }

private:
    struct Pending {
        Reply reply;
        std::unique_ptr<CStatReply> pStat; // for a STAT
        int nCode = 0;                     // the reply's code once its first line came
        bool bEnded = false;
    };
    void Send(const std::string& strLine, Pending pending);
    void OnLine(std::string_view line);
    void Fail(const std::string& strWhy);

    curl_socket_t m_socket;
    const CFtpLimits& m_limits;
    std::deque<Pending> m_replies;
    std::string m_strOutput; // commands not yet written
    std::string m_strInput;  // a reply line not yet whole
    std::string m_strFailure;
    uint64_t m_nBytesRead = 0;
    std::chrono::steady_clock::time_point m_tLastHeard; // since when a reply is awaited
};
