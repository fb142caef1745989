#pragma once
#include <cstddef>
#include <ctime>
#include <string_view>
#include <vector>

#include "ftp/FtpConnection.h"
#include "ftp/ListingParser.h"

// Reads the reply to "STAT folder" line by line: a multi-line 211..213 reply ("213-Status
// follows:" ... "213 End of status") whose inner lines are the folder's listing as LIST gives it.
// Some servers indent each listing line by one space, some repeat the reply code with '-'.
// A one-line 211..213 answer holds no listing. Lines of other replies before it (CWD's, for one)
// are passed over.
class CStatReply {
public:
    CStatReply(const CFtpLimits& limits, std::time_t tNow);

    // One reply line without its line end; bFinalLine when it is "ddd text". False once the
    // listing is past the limits (nothing more is taken).
    bool OnLine(std::string_view line, bool bFinalLine);
    // Whether STAT's reply has ended with a listing.
    bool IsListing() const { return m_state == State::Listed; }
    // Once ended: the entries, and whether they came in "path:" sections (the listings of
    // several folders, not of one).
    std::vector<CFtpFindData> TakeEntries();
    bool IsSectioned() const { return m_parser.IsSectioned(); }

private:
    enum class State { Before, InListing, Listed, NoListing };
    bool HasEnded() const { return m_state == State::Listed || m_state == State::NoListing; }
    const CFtpLimits& m_limits;
    CListingParser m_parser;
    std::vector<CFtpFindData> m_arrEntries;
    State m_state = State::Before;
    std::size_t m_nBytes = 0;
    bool m_bLimitHit = false;
};
