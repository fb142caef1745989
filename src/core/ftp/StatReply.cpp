/*
 * Turns the lines of one STAT reply into listing entries. The first line decides whether a listing
 * follows; inner lines go one by one to the LIST parser, and the closing line flushes the parser.
 */
#include "ftp/StatReply.h"

namespace {

bool IsStatCode(int nCode) {
    return nCode >= 211 && nCode <= 213;
}

} // namespace

CStatReply::CStatReply(const CRemoteLimits& limits, std::time_t tNow)
    : m_limits(limits), m_parser(CListingParser::Format::List, tNow) {}

void CStatReply::OnLine(const CFtpReplyReader::Line& line) {
    if (line.bFirst) {
        // A single-line reply, or a code outside 211..213, holds no listing.
        m_bListing = !line.bLast && IsStatCode(line.nCode);
        return;
    }
    if (!m_bListing || m_bPastBound)
        return;
    if (line.bLast) {
        m_parser.Finish(m_arrEntries);
        return;
    }
    std::string_view text = line.text;
    if (line.bCut)
        return; // an over-long line gives no entry
    if (line.nCode != 0)
        text.remove_prefix(4); // "213-" repeated on each line
    else if (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    m_parser.Feed(text, m_arrEntries);
    m_parser.Feed("\n", m_arrEntries);
    // Checked after each line: once the entries exceed nMaxListingEntries, further lines are
    // dropped, but the entries already parsed stay.
    m_bPastBound = m_arrEntries.size() > m_limits.nMaxListingEntries;
}

std::vector<CFtpFindData> CStatReply::TakeEntries() {
    std::vector<CFtpFindData> arrEntries = std::move(m_arrEntries);
    // A moved-from vector is valid but unspecified; clearing it leaves it surely empty for a later
    // call.
    m_arrEntries.clear();
    return arrEntries;
}
