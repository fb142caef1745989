#pragma once
#include <string>
#include <string_view>

// The byte-text rules every part of the program shares. Texts are bytes (UTF-8 on Linux, but any
// byte may appear); letter case is ASCII only and nothing here depends on the C library's locale.

// Lower-cases A to Z only; every other byte stays as it is.
constexpr char LowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
// Upper-cases a to z only.
constexpr char UpperAsciiChar(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);

// Compares texts byte by byte (as unsigned bytes) with A-Z taken as a-z; on a common start the
// shorter comes first. Returns <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);
bool LessNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// White space: space, tab, line feed, carriage return, vertical tab, form feed.
constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);

// A control byte: below 0x20, or 0x7F.
constexpr bool IsControlByte(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
bool HasControlByte(std::string_view s);
