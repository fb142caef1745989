#include "ResultJson.h"

#include "engine/CellText.h"
#include "engine/SearchEngine.h"
#include "search/FileTime.h"

#include <cstdio>

namespace {
// The length of the valid UTF-8 sequence at s[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    unsigned char c = s[i];
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
            return 0;
    if (n == 2 && c < 0xC2)
        return 0; // overlong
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
    if (!item)
        return "{}";
    const bool bFtp = engine.GetResultContext().m_nTarget == TARGET_FTP;
    std::string strPath = engine.GetFullPath(*item);
    std::string strUrl = strPath;
    if (bFtp)
        engine.MakeFtpUrl(nViewIndex, strUrl, false);
    std::string strType;
    GetCellText(*item, 3, strType);
    int nServer =
        bFtp ? engine.GetResultContext().GetServerIndex(engine.ViewToSetIndex(nViewIndex)) : -1;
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
