#include "ftp/StatReply.h"

CStatReply::CStatReply(const CFtpLimits& limits, std::time_t tNow)
    : m_limits(limits), m_parser(CListingParser::Format::List, tNow) {}

bool CStatReply::OnLine(std::string_view line, bool bFinalLine) {
    if (m_bLimitHit || HasEnded())
        return !m_bLimitHit;
    const bool bReplyCode =
        line.size() >= 4 && line[0] == '2' && line[1] == '1' && (line[2] >= '1' && line[2] <= '3');
    if (m_state == State::Before) {
        if (bReplyCode && line[3] == '-')
            m_state = State::InListing; // "213-Status follows:"
        else if (bReplyCode && bFinalLine)
            m_state = State::NoListing;
        return true;
    }
    if (bReplyCode && bFinalLine) {
        m_parser.Finish(m_arrEntries);
        m_state = State::Listed; // "213 End of status"
        return true;
    }
    if (bReplyCode && line[3] == '-')
        line.remove_prefix(4);
    else if (!line.empty() && line[0] == ' ')
        line.remove_prefix(1);
    m_nBytes += line.size() + 1;
    m_parser.Feed(line, m_arrEntries);
    m_parser.Feed("\n", m_arrEntries);
    m_bLimitHit =
        m_nBytes > m_limits.nMaxListingBytes || m_arrEntries.size() > m_limits.nMaxListingEntries;
    return !m_bLimitHit;
}

std::vector<CFtpFindData> CStatReply::TakeEntries() {
    std::vector<CFtpFindData> arrEntries = std::move(m_arrEntries);
    m_arrEntries.clear();
    return arrEntries;
}
