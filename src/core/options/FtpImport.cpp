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

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// The host string with the %XX escapes of its folder (from the first '/') decoded; a '%' that
// two hex digits do not follow stays as it is.
std::string DecodeFolder(std::string_view str) {
    std::size_t nSlash = str.find('/');
    if (nSlash == std::string_view::npos)
        return std::string(str);
    std::string out(str.substr(0, nSlash));
    for (std::size_t i = nSlash; i < str.size(); ++i) {
        int nHigh = -1, nLow = -1;
        if (str[i] == '%' && i + 2 < str.size() && (nHigh = HexValue(str[i + 1])) >= 0 &&
            (nLow = HexValue(str[i + 2])) >= 0) {
            out += char(nHigh * 16 + nLow);
            i += 2;
        } else {
            out += str[i];
        }
    }
    return out;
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
    item.m_nPort = DefaultServerPort(strScheme);

    // The passive flag is the last token, so a folder with spaces keeps them.
    std::size_t nSpace = line.find_last_of(" \t");
    if (nSpace != std::string_view::npos) {
        std::string_view flag = line.substr(nSpace + 1);
        if (flag == "0" || flag == "1") {
            item.m_nPassive = flag[0] - '0';
            line = Trim(line.substr(0, nSpace));
        }
    }

    std::size_t nAt = line.find('@');
    std::size_t nSlash = line.find('/');
    if (nAt != std::string_view::npos && nAt < nSlash) {
        const std::size_t nColon = line.substr(0, nAt).find(':');
        // SFTP takes a user name alone too (keys and the agent need no password).
        if (nColon != std::string_view::npos || HasSftpScheme(strScheme)) {
            const std::size_t nUserEnd = std::min(nColon, nAt);
            item.m_strUser = line.substr(0, nUserEnd);
            if (nUserEnd < nAt)
                item.m_strPassword = line.substr(nUserEnd + 1, nAt - nUserEnd - 1);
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
                item.m_strHost += DecodeFolder(line.substr(nSlash));
            return item;
        }
    }
    item.m_strHost += DecodeFolder(line);
    return item;
}
