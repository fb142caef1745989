/*
 * Applies the shared ASCII-only case and white-space rules to whole texts: the case functions
 * return changed copies, the no-case tests all rest on one byte-wise compare, and the trims return
 * views of the caller's text.
 */
#include "text/AsciiText.h"

#include <algorithm>

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAsciiChar(c);
    return out;
}

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = UpperAsciiChar(c);
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes are compared as unsigned, so bytes from 0x80 up sort after every ASCII letter.
        const auto ca = static_cast<unsigned char>(LowerAsciiChar(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAsciiChar(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // The texts agree up to the shorter length, so "ab" sorts before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size check comes first, so texts of different lengths skip the byte loop.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b) < 0;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// The result views the same bytes as s and is valid only as long as they are.
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

bool HasControlByte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), IsControlByte);
}
