/*
 * Reads a whole file as text through CArchiveReader, and separately splits text into lines at LF,
 * CRLF or a lone CR.
 */
#include "options/TextLines.h"

#include "results/ArchiveReader.h"

std::string ReadTextFile(const std::string& strPath) {
    CArchiveReader ar(strPath);
    std::string text;
    char chunk[64 * 1024];
    while (std::size_t nRead = ar.ReadRaw(chunk, sizeof chunk))
        text.append(chunk, nRead);
    if (text.starts_with("\xEF\xBB\xBF")) // a UTF-8 byte-order mark is no part of the first line
        text.erase(0, 3);
    return text;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < text.size()) {
        std::size_t nEnd = text.find_first_of("\r\n", nStart);
        if (nEnd == std::string_view::npos) {
            lines.emplace_back(text.substr(nStart));
            break;
        }
        lines.emplace_back(text.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        // A CR directly followed by LF makes one line end, so "a\r\n\rb" gives "a", "" and "b":
        // the second CR ends an empty line of its own.
        if (text[nEnd] == '\r' && nStart < text.size() && text[nStart] == '\n')
            ++nStart;
    }
    return lines;
}
