#include "options/FtpImport.h"

#include <algorithm>
#include <cstdint>

#include "text/AsciiText.h"
#include "text/PathText.h"

namespace {

// The value of a port made of decimal digits, held at INT32_MAX when it is larger.
int32_t PortValue(std::string_view digits) {
    int64_t nValue = 0;
    for (char c : digits)
        nValue = std::min<int64_t>(nValue * 10 + (c - '0'), INT32_MAX);
    return int32_t(nValue);
}

bool AllDigits(std::string_view str) {
    for (char c : str) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::optional<CFtpItem> ParseFtpImportLine(std::string_view line) {
    line = Trim(line);
    if (!HasFtpScheme(line))
        return std::nullopt;
    const std::string strScheme = LowerAscii(line.substr(0, FtpSchemeLength(line)));
    line.remove_prefix(strScheme.size());
    CFtpItem item;

    std::size_t nSpace = line.find(' ');
    if (nSpace != std::string_view::npos) {
        std::string_view flag = Trim(line.substr(nSpace));
        if (flag == "0" || flag == "1") {
            item.m_nPassive = flag[0] - '0';
            line = line.substr(0, nSpace);
        }
    }

    std::size_t nAt = line.find('@');
    std::size_t nSlash = line.find('/');
    if (nAt != std::string_view::npos && nAt < nSlash) {
        std::size_t nColon = line.substr(0, nAt).find(':');
        if (nColon != std::string_view::npos) {
            item.m_strUser = line.substr(0, nColon);
            item.m_strPassword = line.substr(nColon + 1, nAt - nColon - 1);
            item.m_nLogonKind = 1;
            line.remove_prefix(nAt + 1);
            nSlash = line.find('/');
        }
    }

    item.m_strHost = strScheme;
    // The port's colon: after the closing bracket of an IPv6 address ("[::1]:2121").
    std::size_t nColon = line.find(':', line.starts_with('[') ? line.find(']') : 0);
    if (nColon != std::string_view::npos && nColon < nSlash) {
        std::string_view port = line.substr(nColon + 1, nSlash - (nColon + 1));
        if (AllDigits(port)) {
            item.m_nPort = PortValue(port);
            item.m_strHost += line.substr(0, nColon);
            if (nSlash != std::string_view::npos)
                item.m_strHost += line.substr(nSlash);
            return item;
        }
    }
    item.m_strHost += line;
    return item;
}
