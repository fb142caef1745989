#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Reads the FTP replies on a control connection from its bytes, in pieces of any size: the one
// reply grammar of the program. A reply is one line "ddd text", or a line "ddd-text" that opens
// it, inner lines of any form, and the first later line of three digits and a space that closes
// it, whatever its code (a server may open with "213-" and close with "211 "). A line of three
// digits alone counts as "ddd ". Lines end with LF, with or without a CR before it.
//
// Each line is handed to the sink as it comes; nothing of a reply is kept but the line being
// read. A line longer than kMaxLineBytes is handed on cut to that length (bCut set). The bytes of
// one reply are bounded by the caller (SetReplyBound): past the bound the reader fails.
// Between replies, empty lines are passed over; any other line that cannot open a reply is a
// protocol error. After a failure the reader takes nothing more. Not thread-safe.
class CFtpReplyReader {
public:
    static constexpr std::size_t kMaxLineBytes = 8192 + 8; // a listing line and its reply prefix

    struct Line {
        std::string_view text; // without the line end
        int nCode = 0;         // the code this line carries (0 for an inner line without one)
        bool bFirst = false;   // the reply's first line
        bool bLast = false;    // the reply's closing line (also set on a one-line reply)
        bool bCut = false;     // the line was longer than kMaxLineBytes
    };
    class ISink {
    public:
        virtual ~ISink() = default;
        virtual void OnReplyLine(const Line& line) = 0;
    };

    // The most bytes the reply being read (or the next one) may have, line ends included.
    void SetReplyBound(std::size_t nBytes) { m_nReplyBound = nBytes; }
    // Takes the bytes; false once the reader has failed (Failure says why).
    bool Feed(std::string_view data, ISink& sink);
    // Whether a reply has begun and not yet closed.
    bool InReply() const { return m_state == State::InMultiLine; }
    // Whether the reader failed because a reply went past its bound (else the server sent a
    // line that is no reply).
    bool IsPastBound() const { return m_state == State::PastBound; }
    const std::string& Failure() const { return m_strFailure; }

private:
    enum class State { BetweenReplies, InMultiLine, NotAReply, PastBound };
    bool HasFailed() const { return m_state == State::NotAReply || m_state == State::PastBound; }
    void TakeLine(std::string_view line, bool bCut, ISink& sink);
    void Fail(State state, const std::string& strWhy);

    State m_state = State::BetweenReplies;
    std::string m_strLine;         // a line begun in an earlier piece
    bool m_bCutting = false;       // the line being read is past kMaxLineBytes: drop the rest
    std::size_t m_nReplyBytes = 0; // of the reply being read
    std::size_t m_nReplyBound = 65536;
    std::string m_strFailure;
};
