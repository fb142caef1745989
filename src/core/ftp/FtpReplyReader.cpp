/*
 * Splits control-connection bytes into lines, bounds each reply's bytes, cuts overlong lines and
 * marks each line as a reply's first, inner or closing one before handing it to the sink. Feed
 * does the splitting and bounding across pieces, TakeLine applies the grammar through m_state, and
 * Fail stops both.
 */
#include "ftp/FtpReplyReader.h"

#include <algorithm>

#include "text/EscapeControl.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code of a line that begins with three digits followed by sep (or by nothing, when sep
// is ' '), else 0.
int CodeBefore(std::string_view line, char sep) {
    // For example "230 ok" gives 230 for ' ' and 0 for '-', and "230" alone gives 230 only for '
    // '.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    if (line.size() == 3 ? sep != ' ' : line[3] != sep)
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

bool CFtpReplyReader::Feed(std::string_view data, ISink& sink) {
    while (!data.empty() && !HasFailed()) {
        const std::size_t nl = data.find('\n');
        const std::size_t nTaken = nl == std::string_view::npos ? data.size() : nl + 1;
        // Counted before the line is parsed, partial lines included, so a server that never sends
        // a line end still meets the bound.
        m_nReplyBytes += nTaken;
        if (m_nReplyBytes > m_nReplyBound) {
            Fail(State::PastBound,
                 "A reply longer than " + std::to_string(m_nReplyBound) + " bytes");
            break;
        }
        std::string_view piece = data.substr(0, nl == std::string_view::npos ? data.size() : nl);
        data.remove_prefix(nTaken);
        if (!m_bCutting) {
            // m_strLine keeps at most kMaxLineBytes + 1 bytes. A line of kMaxLineBytes bytes plus
            // its CR just fits; one byte more sets m_bCutting, and the rest up to the LF is
            // dropped.
            const std::size_t nRoom = kMaxLineBytes + 1 - m_strLine.size(); // + its CR
            m_bCutting = piece.size() > nRoom;
            m_strLine.append(piece.substr(0, std::min(piece.size(), nRoom)));
        }
        if (nl == std::string_view::npos)
            break; // the line goes on in a later piece
        std::string_view line = m_strLine;
        if (!line.empty() && line.back() == '\r' && !m_bCutting)
            line.remove_suffix(1);
        // Also cut when nothing was dropped but the extra kept byte was text rather than a CR.
        const bool bCut = m_bCutting || line.size() > kMaxLineBytes;
        TakeLine(line.substr(0, std::min(line.size(), kMaxLineBytes)), bCut, sink);
        m_strLine.clear();
        m_bCutting = false;
    }
    return !HasFailed();
}

void CFtpReplyReader::TakeLine(std::string_view line, bool bCut, ISink& sink) {
    Line out;
    out.text = line;
    out.bCut = bCut;
    if (m_state == State::BetweenReplies) {
        if (line.empty()) {
            m_nReplyBytes = 0; // a stray line end between replies
            return;
        }
        out.bFirst = true;
        if (int nCode = CodeBefore(line, '-')) {
            out.nCode = nCode;
            m_state = State::InMultiLine;
        } else if ((nCode = CodeBefore(line, ' '))) {
            out.nCode = nCode;
            out.bLast = true;
        } else {
            Fail(State::NotAReply, "The server sent a line that is not an FTP reply: \"" +
                                       EscapeControlBytes(line.substr(0, 80)) + "\"");
            return;
        }
    } else if (int nCode = CodeBefore(line, ' ')) {
        out.nCode = nCode;
        out.bLast = true;
        m_state = State::BetweenReplies;
    } else {
        out.nCode = CodeBefore(line, '-');
    }
    if (out.bLast)
        m_nReplyBytes = 0;
    sink.OnReplyLine(out);
}

void CFtpReplyReader::Fail(State state, const std::string& strWhy) {
    m_state = state;
    m_strFailure = strWhy;
    m_strLine.clear();
}
