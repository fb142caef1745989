/*
 * Parses a folder listing line by line. Feed splits incoming bytes at LF and holds at most one
 * unfinished line between calls. It hands each whole line to TakeLine, which strips a trailing CR
 * and parses the line in the format chosen at construction. TakeLine then sorts the line into an
 * entry, the folder's own line, an MLSD own-folder fact or a section heading. Finish passes on a
 * last line that had no LF. The flags and counters TakeLine sets stay on the object, for the
 * caller to read once the listing has ended.
 */
#include "ftp/ListingParser.h"

#include "ftp/ListingFormats.h"
#include "text/AsciiText.h"

namespace {

// A name the walk can append to a path as one component and send back in a command.
bool IsUsableName(std::string_view strName) {
    // The explicit length 4 keeps the NUL in the set; built from a plain C string, the set would
    // stop before it.
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

} // namespace

CListingParser::CListingParser(Format format, std::time_t tNow) : m_format(format), m_tNow(tNow) {}

bool CListingParser::ParseLine(std::string_view strLine, CFtpFindData& entry) const {
    bool bOddFact = false;
    // bOddFact is filled but not reported here; only TakeLine counts it.
    return ParseAnyLine(strLine, entry, bOddFact) && IsUsableName(entry.m_strName);
}

bool CListingParser::ParseAnyLine(std::string_view strLine, CFtpFindData& entry,
                                  bool& bOddFact) const {
    if (strLine.size() > kMaxLineLength)
        return false;
    // A LIST line is tried as DOS only when the Unix reading fails, so a line that fits both is
    // read as Unix.
    return m_format == Format::Mlsd
               ? ParseMlsdLine(strLine, entry, bOddFact)
               : ParseUnixLine(strLine, m_tNow, entry) || ParseDosLine(strLine, entry);
}

void CListingParser::TakeLine(std::string_view strLine, std::vector<CFtpFindData>& arrEntries) {
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.remove_suffix(1);
    CFtpFindData entry;
    bool bOddFact = false;
    const bool bParsed = ParseAnyLine(strLine, entry, bOddFact);
    m_nOddFactLines += bOddFact ? 1 : 0;
    if (bParsed && IsUsableName(entry.m_strName)) {
        arrEntries.push_back(std::move(entry));
    } else if (bParsed && m_format == Format::List && entry.m_strName == ".") {
        m_bSawOwnFolderLine = true;
        m_ownFolder = std::move(entry);
    } else if (m_format == Format::Mlsd) {
        // ParseMlsdOwnFolderLine is called first, so it still runs and may fill m_strFolderUnique
        // when an earlier line has already set the flag.
        m_bSawOwnFolderLine =
            ParseMlsdOwnFolderLine(strLine, m_strFolderUnique) || m_bSawOwnFolderLine;
    } else if (strLine.size() > 1 && strLine.back() == ':') {
        m_bSectioned = true; // "path:" heading a section
    }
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
            // An over-long whole line taken here is still turned down by the length test in
            // ParseAnyLine.
            TakeLine(piece, arrEntries); // a whole line in this piece: no copy
        } else if (m_strPartial.size() + piece.size() > kMaxHeld) {
            m_strPartial.clear();
            m_bSkipping = true;
        } else {
            m_strPartial.append(piece);
            if (nl != std::string_view::npos)
                TakeLine(m_strPartial, arrEntries);
        }
        // With no LF left, the tail stays in m_strPartial (or goes on being skipped) until the
        // next Feed or Finish.
        if (nl == std::string_view::npos)
            return;
        // Past an LF a new line begins, so the held text and the skip flag both reset.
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
