/*
 * Rewrites control bytes as visible escapes, one byte at a time, looking one byte ahead for the
 * two-byte UTF-8 form of a C1 control.
 */
#include "text/EscapeControl.h"

namespace {

void AppendHexEscape(std::string& strOut, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    strOut += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
}

// A 0xC2 lead byte counts only when a next byte exists and is in 0x80 to 0x9F; a lone 0xC2 at the
// end is kept as it is.
bool IsUtf8C1Control(std::string_view strText, std::size_t i) {
    return static_cast<unsigned char>(strText[i]) == 0xC2 && i + 1 < strText.size() &&
           static_cast<unsigned char>(strText[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(strText[i + 1]) <= 0x9F;
}

} // namespace

std::string EscapeControlBytes(std::string_view strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(strText[i]);
        if (IsUtf8C1Control(strText, i)) {
            AppendHexEscape(strOut, c);
            // The second byte is consumed here, so the loop does not see it again: 0xC2 0x85
            // becomes "\xC2\x85".
            AppendHexEscape(strOut, static_cast<unsigned char>(strText[++i]));
        } else if (c >= 0x20 && c != 0x7F) {
            strOut += char(c);
        } else if (c == '\t') {
            strOut += "\\t";
        } else if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\n') {
            strOut += "\\n";
        } else {
            AppendHexEscape(strOut, c);
        }
    }
    return strOut;
}
