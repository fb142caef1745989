#include "ftp/ListingParser.h"

#include "ftp/ListingFormats.h"
#include "text/AsciiText.h"

namespace {

// A name the walk can append to a path as one component.
bool IsUsableName(std::string_view strName) {
    if (strName.find_first_not_of(' ') == std::string_view::npos || strName == "." ||
        strName == "..")
        return false;
    return strName.find('/') == std::string_view::npos && !HasControlByte(strName);
}

} // namespace

CListingParser::CListingParser(Format format, std::time_t tNow) : m_format(format), m_tNow(tNow) {}

bool CListingParser::ParseLine(std::string_view strLine, CFtpFindData& entry) const {
    if (strLine.size() > kMaxLineLength)
        return false;
    bool bParsed = m_format == Format::Mlsd
                       ? ParseMlsdLine(strLine, entry)
                       : ParseUnixLine(strLine, m_tNow, entry) || ParseDosLine(strLine, entry);
    return bParsed && IsUsableName(entry.m_strName);
}

void CListingParser::TakeLine(std::string_view strLine,
                              std::vector<CFtpFindData>& arrEntries) const {
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.remove_suffix(1);
    CFtpFindData entry;
    if (ParseLine(strLine, entry))
        arrEntries.push_back(std::move(entry));
}

void CListingParser::Feed(std::string_view data, std::vector<CFtpFindData>& arrEntries) {
    // Room for the longest line plus its CR.
    constexpr std::size_t kMaxHeld = kMaxLineLength + 1;
    while (!data.empty()) {
        std::size_t nl = data.find('\n');
        std::string_view piece = data.substr(0, nl);
        if (m_bSkipping) {
            // The over-long line goes on: drop this piece of it.
        } else if (m_strPartial.empty() && nl != std::string_view::npos) {
            TakeLine(piece, arrEntries); // a whole line in this piece: no copy
        } else if (m_strPartial.size() + piece.size() > kMaxHeld) {
            m_strPartial.clear();
            m_bSkipping = true;
        } else {
            m_strPartial.append(piece);
            if (nl != std::string_view::npos)
                TakeLine(m_strPartial, arrEntries);
        }
        if (nl == std::string_view::npos)
            return;
        m_strPartial.clear();
        m_bSkipping = false;
        data.remove_prefix(nl + 1);
    }
}

void CListingParser::Finish(std::vector<CFtpFindData>& arrEntries) {
    if (!m_bSkipping && !m_strPartial.empty())
        TakeLine(m_strPartial, arrEntries);
    m_strPartial.clear();
    m_bSkipping = false;
}
