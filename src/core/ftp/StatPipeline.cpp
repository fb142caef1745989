/*
 * Runs several control-connection commands at once on a bare socket. Send queues a Pending entry
 * and appends the command to the output text. Step writes that text and reads replies without
 * blocking, splitting what comes into lines for OnLine, which fills the oldest Pending whose reply
 * is not yet whole. TakeReply pops finished replies from the front, in sending order. The first
 * failure is kept in m_strFailure, and from then on no reading or writing happens.
 */
#include "ftp/StatPipeline.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "text/EscapeControl.h"

namespace {

// A reply line longer than this is no FTP reply line.
constexpr std::size_t kMaxReplyLine = 64 * 1024;
// The final line is cut to this many bytes before its control bytes are escaped, so a huge closing
// line cannot bloat the Reply.
constexpr std::size_t kMaxFinalLineKept = 512;

// The reply code of a line that begins with one ("213-..." or "213 ..."), else 0.
int ReplyCode(std::string_view line) {
    // Needs three digits and a fourth byte of ' ' or '-': "213-Status" and "213 End" give 213,
    // while "213" (too short), "21a " and "099 x" (below 100) give 0.
    if (line.size() < 4 || (line[3] != ' ' && line[3] != '-'))
        return 0;
    int nCode = 0;
    for (char c : line.substr(0, 3)) {
        if (c < '0' || c > '9')
            return 0;
        nCode = nCode * 10 + (c - '0');
    }
    return nCode >= 100 ? nCode : 0;
}

} // namespace

CStatPipeline::CStatPipeline(curl_socket_t socket, const CFtpLimits& limits)
    : m_socket(socket), m_limits(limits) {}

void CStatPipeline::SendStat(const std::string& strPath) {
    Pending pending;
    pending.reply.strPath = strPath;
    // Each STAT gets its own listing reader, so one folder's lines never mix with another's.
    pending.pStat = std::make_unique<CStatReply>(m_limits, std::time(nullptr));
    Send("STAT " + strPath, std::move(pending));
}

void CStatPipeline::SendCommand(const std::string& strCommand) {
    Send(strCommand, Pending());
}

// Only the first command after an idle spell resets the clock; commands sent while replies are
// still awaited leave it, so silence is timed from the last bytes read or from the first
// unanswered command.
void CStatPipeline::Send(const std::string& strLine, Pending pending) {
    if (AllReplied())
        m_tLastHeard = std::chrono::steady_clock::now(); // the idle time counts from now
    m_replies.push_back(std::move(pending));
    m_strOutput += strLine + "\r\n"; // written by the next Step, with any sent after it
}

CStatPipeline::Reply CStatPipeline::TakeReply() {
    // Callers check HasReply() first: the front entry is taken as it stands, whether or not its
    // reply has ended.
    Reply reply = std::move(m_replies.front().reply);
    m_replies.pop_front();
    return reply;
}

void CStatPipeline::Fail(const std::string& strWhy) {
    // Only the first failure is kept; later calls leave it as it is.
    if (m_strFailure.empty())
        m_strFailure = strWhy;
}

void CStatPipeline::Step() {
    // Writes until the output is empty or the socket would block; what a partial send leaves stays
    // at the front of m_strOutput for the next Step.
    while (m_strFailure.empty() && !m_strOutput.empty()) {
        const ssize_t n =
            send(m_socket, m_strOutput.data(), m_strOutput.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // A send of zero bytes or a real error ends the connection, and the recorded failure also
        // ends this loop.
        if (n <= 0)
            Fail(std::string("Send failure: ") + std::strerror(errno));
        else
            m_strOutput.erase(0, std::size_t(n));
    }
    char buffer[16 * 1024];
    // Reading stops as soon as every reply is whole, so no further recv is made for bytes the
    // server sends after that.
    while (m_strFailure.empty() && !AllReplied()) {
        const ssize_t n = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        if (n <= 0) {
            Fail(n == 0 ? "The server closed the connection"
                        : std::string("Failure when receiving data from the peer: ") +
                              std::strerror(errno));
            break;
        }
        m_nBytesRead += uint64_t(n);
        m_tLastHeard = std::chrono::steady_clock::now();
        m_strInput.append(buffer, std::size_t(n));
        // Each complete line is handed on with its CR dropped, and nStart ends at the first byte
        // of the unfinished line: input "213-a\r\n21" passes "213-a" and keeps "21".
        std::size_t nStart = 0;
        for (std::size_t nEnd;
             m_strFailure.empty() && (nEnd = m_strInput.find('\n', nStart)) != std::string::npos;
             nStart = nEnd + 1) {
            std::string_view line(m_strInput.data() + nStart, nEnd - nStart);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            OnLine(line);
        }
        m_strInput.erase(0, nStart);
        // Only a partial line remains here, so this bounds the length of one line still lacking
        // its line feed.
        if (m_strInput.size() > kMaxReplyLine)
            Fail("The server sent a reply line longer than " + std::to_string(kMaxReplyLine) +
                 " bytes");
    }
    // m_tLastHeard moves with each read and with the first Send after idleness, so this fails only
    // when nothing has come for longer than the idle limit while a reply is awaited.
    if (m_strFailure.empty() && !AllReplied() &&
        std::chrono::steady_clock::now() - m_tLastHeard >
            std::chrono::seconds(m_limits.nIdleTimeoutSeconds))
        Fail("No reply from the server in " + std::to_string(m_limits.nIdleTimeoutSeconds) +
             " seconds");
}

void CStatPipeline::OnLine(std::string_view line) {
    auto it = m_replies.begin();
    // The server answers in order, so entries before the first unfinished one already have whole
    // replies; a line that finds none unfinished answers nothing sent.
    while (it != m_replies.end() && it->bEnded)
        ++it;
    if (it == m_replies.end()) {
        Fail("The server sent a reply to no command");
        return;
    }
    Pending& pending = *it;
    const int nCode = ReplyCode(line);
    bool bEnd = false;
    if (pending.nCode == 0) {
        if (nCode == 0) {
            Fail("The server sent something that is no FTP reply");
            return;
        }
        pending.nCode = nCode;
        bEnd = line[3] == ' '; // "ddd-" begins a multi-line reply, which "ddd " ends
    } else {
        // A continuation ends the reply only when it carries the same code followed by ' '.
        // Matching a non-zero code also proves the line has four bytes, so line[3] is in range.
        bEnd = nCode == pending.nCode && line[3] == ' ';
    }
    if (pending.pStat && !pending.pStat->OnLine(line, bEnd)) {
        // The rest of this reply would have to be read and dropped: the connection is given up.
        pending.bEnded = true;
        pending.reply.bLimitHit = true;
        pending.pStat.reset();
        Fail(m_limits.TooLongText());
        return;
    }
    if (!bEnd)
        return;
    pending.bEnded = true;
    // Escaped so that the line can be logged or shown without its raw control bytes.
    pending.reply.strFinalLine = EscapeControlBytes(line.substr(0, kMaxFinalLineKept));
    if (pending.pStat) {
        pending.reply.bListing = pending.pStat->IsListing();
        pending.reply.bSectioned = pending.pStat->IsSectioned();
        pending.reply.arrEntries = pending.pStat->TakeEntries();
        pending.pStat.reset();
    }
}
