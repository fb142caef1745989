#pragma once
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "walk/FtpFindData.h"

// Turns an FTP folder listing into entries. An MLSD listing is read as RFC 3659 facts; a LIST
// listing line by line as a Unix "ls -l" line or a DOS/IIS line, whichever the line is.
// Skipped, never guessed: a line that is neither, "." and "..", an empty name or one holding
// '/', CR, LF or NUL (none of them can be sent back in a command), and a line longer than
// kMaxLineLength. Other control bytes and names of spaces are kept.
// Names keep their bytes as listed (no character set is assumed). Listing times carry no zone
// and are taken as UTC. One object parses one listing; not thread-safe.
class CListingParser {
public:
    enum class Format { Mlsd, List };
    static constexpr std::size_t kMaxLineLength = 8192; // bytes, without the line end

    // tNow: the current time; a recent Unix date without a year ("Mar  1 08:15") is given the
    // latest year that does not put it more than a day or two after tNow.
    CListingParser(Format format, std::time_t tNow);

    // One line without its line end. False when the line gives no entry.
    bool ParseLine(std::string_view strLine, CFtpFindData& entry) const;

    // Streams a listing: Feed its bytes in pieces of any size, then Finish once (it takes a last
    // line that has no line end). Lines end with LF or CR LF; every line that gives an entry
    // appends it to arrEntries. Memory held between calls is bounded by kMaxLineLength.
    void Feed(std::string_view data, std::vector<CFtpFindData>& arrEntries);
    void Finish(std::vector<CFtpFindData>& arrEntries);

    // Whether the listing held the folder's own line (a real answer, if an empty one): MLSD's
    // "cdir" or "pdir", or a LIST line named "." (as "ls -la" gives it). For "cdir", the unique
    // fact ("" when none); for ".", its entry (its size and time are the folder's).
    bool SawOwnFolderLine() const { return m_bSawOwnFolderLine; }
    const std::string& FolderUnique() const { return m_strFolderUnique; }
    const CFtpFindData& OwnFolderEntry() const { return m_ownFolder; }
    // MLSD: the lines that held a fact without "=" (the fact was passed over).
    int OddFactLines() const { return m_nOddFactLines; }
    // LIST: whether the answer came in sections headed "path:" (as "ls" prints for several
    // arguments): it is then not the listing of the one folder asked for.
    bool IsSectioned() const { return m_bSectioned; }

private:
    // ParseLine without the test of the name.
    bool ParseAnyLine(std::string_view strLine, CFtpFindData& entry, bool& bOddFact) const;
    void TakeLine(std::string_view strLine, std::vector<CFtpFindData>& arrEntries);

    Format m_format;
    std::time_t m_tNow;
    std::string m_strPartial; // a line begun in an earlier piece
    bool m_bSkipping = false; // the current line is over-long: drop the rest of it
    bool m_bSawOwnFolderLine = false;
    std::string m_strFolderUnique;
    CFtpFindData m_ownFolder;
    int m_nOddFactLines = 0;
    bool m_bSectioned = false;
};
