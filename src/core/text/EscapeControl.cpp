#include "text/EscapeControl.h"

std::string EscapeControlBytes(std::string_view strText) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    strOut.reserve(strText.size());
    for (char ch : strText) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F)
            strOut += ch;
        else if (c == '\t')
            strOut += "\\t";
        else if (c == '\r')
            strOut += "\\r";
        else if (c == '\n')
            strOut += "\\n";
        else
            strOut += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    }
    return strOut;
}
