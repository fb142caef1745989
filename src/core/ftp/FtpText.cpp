#include "ftp/FtpText.h"

#include "text/AsciiText.h"

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string ConnectHost(std::string_view strHost) {
    if (strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    const bool bIpv6 =
        strHost.find(':') != std::string_view::npos &&
        strHost.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    if (bIpv6)
        return std::string(strHost);
    if (strHost.empty() || HasControlByte(strHost) ||
        strHost.find_first_of(" /?#@[]\\:") != std::string_view::npos)
        return std::string();
    return std::string(strHost);
}
