/*
 * Builds JSON text for search results. JsonString walks the bytes: quotes and backslashes are
 * escaped, control bytes become escapes, each valid UTF-8 sequence is copied whole, and every
 * other byte is escaped alone. FormatResultJson reads one result from the engine and joins its
 * fields into a single object, passing every text value through JsonString.
 */
#include "ResultJson.h"

#include "engine/CellText.h"
#include "engine/ResultColumn.h"
#include "engine/SearchEngine.h"
#include "search/FileTime.h"

#include <cstdio>

namespace {
// The length of the valid UTF-8 sequence at s[i], or 0 when there is none. Valid means the
// shortest form of a code point up to U+10FFFF that is not a surrogate (RFC 3629).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const unsigned char c = s[i];
    std::size_t n = 0;
    unsigned char nSecondMin = 0x80, nSecondMax = 0xBF; // the range of the second byte
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            nSecondMin = 0xA0; // overlong below U+0800
        else if (c == 0xED)
            nSecondMax = 0x9F; // surrogates U+D800..U+DFFF
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            nSecondMin = 0x90; // overlong below U+10000
        else if (c == 0xF4)
            nSecondMax = 0x8F; // above U+10FFFF
    } else {
        return 0; // a continuation byte, C0, C1 or F5..FF
    }
    // A lead byte too close to the end is no sequence: E2 with one byte after it gives 0.
    if (i + n > s.size())
        return 0;
    // Only the second byte has a range that depends on the lead byte, which rules out overlong
    // forms, surrogates and values past U+10FFFF; later bytes need only the 10xxxxxx pattern.
    const unsigned char c2 = s[i + 1];
    if (c2 < nSecondMin || c2 > nSecondMax)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
            return 0;
    return n;
}
} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    char esc[8];
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (std::size_t n = Utf8SequenceLength(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
        ++i;
    }
    return out + '"';
}

std::string FormatResultJson(const CSearchEngine& engine, int nViewIndex) {
    std::optional<CResultItem> item = engine.GetResult(nViewIndex);
    // An index with no result gives an empty object, not an error.
    if (!item)
        return "{}";
    const bool bFtp = engine.HasFtpResults();
    const std::string strPath = engine.GetFullPath(*item);
    // The address is asked for only when the engine holds FTP results; otherwise url is written as
    // null.
    const std::string strUrl = bFtp ? engine.GetItemAddress(nViewIndex, false) : std::string();
    std::string strType;
    GetCellText(*item, COLUMN_TYPE, strType);
    const int nServer = engine.GetServerNumber(nViewIndex);
    std::string json = "{\"name\":" + JsonString(item->m_strName);
    json += ",\"folder\":" + JsonString(item->m_strFolder);
    json += ",\"path\":" + JsonString(strPath);
    json += ",\"url\":" + (bFtp ? JsonString(strUrl) : std::string("null"));
    json += ",\"size\":" + std::to_string(item->GetSize());
    json += ",\"attributes\":" + std::to_string(item->m_dwAttributes);
    json += std::string(",\"is_folder\":") + (item->IsFolder() ? "true" : "false");
    json += ",\"type\":" + JsonString(strType);
    json += ",\"modified\":" + JsonString(FormatIsoUtcFileTime(item->m_ftLastWrite));
    json += ",\"server\":" + (nServer >= 0 ? std::to_string(nServer) : std::string("null"));
    return json + "}";
}
