/*
 * Builds the percent-encoded text one byte at a time; the two public functions differ only in
 * which ASCII delimiters they keep.
 */
#include "ftp/UrlEncode.h"

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string Encode(std::string_view strText, std::string_view strAlsoKept) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    strOut.reserve(strText.size());
    for (char ch : strText) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes of 128 or more never match the kept list: 'é' in UTF-8 (0xC3 0xA9) becomes
        // "%C3%A9", and a space becomes "%20".
        if (IsUnreserved(c) || (c < 0x80 && strAlsoKept.find(ch) != std::string_view::npos)) {
            strOut += ch;
        } else {
            strOut += '%';
            strOut += kHex[c >> 4];
            strOut += kHex[c & 0x0F];
        }
    }
    return strOut;
}

} // namespace

std::string PercentEncodePath(std::string_view strPath) {
    return Encode(strPath, "/!$&'()*+,=:@");
}

std::string PercentEncodeUserInfo(std::string_view strText) {
    return Encode(strText, "!$&'()*+,=");
}
