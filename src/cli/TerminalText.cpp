/*
 * Copies text byte by byte, replacing control bytes and two-byte UTF-8 C1 sequences with \xHH
 * escapes; other bytes, invalid UTF-8 included, pass through unchanged.
 */
#include "TerminalText.h"

#include <cstdio>

namespace {
void AppendEscaped(std::string& out, unsigned char c) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02x", c);
    out += esc;
}
} // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // C2 followed by 80..9F is U+0080..U+009F; C2 A0 (U+00A0) stays, and a C2 that is the last
        // byte is copied.
        const bool bC1 = c == 0xC2 && i + 1 < text.size() &&
                         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else if (bC1) {
            AppendEscaped(out, c);
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += char(c);
        }
    }
    return out;
}
