/*
 * Sets up a listing's data connection. In passive modes it reads the port from an EPSV or PASV
 * reply and connects a CDataChannel to the server's own address at that port. In active modes it
 * makes the channel listen on the local address and builds the EPRT or PORT command that names the
 * port. Each channel takes the context's idle timeout and TLS settings, and the caller gets
 * nullptr when nothing usable results.
 */
#include "ftp/DataPort.h"

#include <charconv>

namespace {

// The port of an EPSV reply: "229 Entering Extended Passive Mode (|||6446|)".
std::optional<unsigned short> EpsvPort(const std::string& strText) {
    const std::size_t open = strText.find('(');
    // This check makes sure indexes open+1 through open+4 exist before they are read.
    if (open == std::string::npos || strText.size() < open + 5)
        return std::nullopt;
    const char d = strText[open + 1]; // the delimiter, "|" as a rule
    if (strText[open + 2] != d || strText[open + 3] != d)
        return std::nullopt;
    // If no closing delimiter is found, pEnd equals pBegin, from_chars fails, and the reply is
    // refused. For "(|||6446|)" the digits run up to the fourth '|' and give 6446.
    const std::size_t end = strText.find(d, open + 4);
    unsigned nPort = 0;
    const char* pBegin = strText.data() + open + 4;
    const char* pEnd = strText.data() + (end == std::string::npos ? open + 4 : end);
    auto [p, ec] = std::from_chars(pBegin, pEnd, nPort);
    // The p != pEnd test refuses anything but digits before the delimiter.
    if (ec != std::errc() || p != pEnd || nPort == 0 || nPort > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(nPort);
}

// The port of a PASV reply: "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)". The address in it
// is not used: data connections go to the server's own address.
std::optional<unsigned short> PasvPort(const std::string& strText) {
    // The search starts at index 4, past the three-digit code and its space, so 227 itself is
    // never read as h1.
    std::size_t at = strText.find_first_of("0123456789", 4);
    unsigned arrNumbers[6] = {};
    for (unsigned& n : arrNumbers) {
        if (at == std::string::npos || at >= strText.size())
            return std::nullopt;
        auto [p, ec] = std::from_chars(strText.data() + at, strText.data() + strText.size(), n);
        if (ec != std::errc() || n > 255)
            return std::nullopt;
        at = std::size_t(p - strText.data());
        // A comma must follow each of the first five numbers; after the sixth, anything may
        // follow, such as ")".
        if (&n != &arrNumbers[5]) {
            if (at >= strText.size() || strText[at] != ',')
                return std::nullopt;
            ++at;
        }
    }
    // For example, p1=25 and p2=46 give 25*256+46=6446.
    const unsigned nPort = arrNumbers[4] * 256 + arrNumbers[5];
    if (nPort == 0)
        return std::nullopt;
    return static_cast<unsigned short>(nPort);
}

} // namespace

const char* PassiveCommand(EDataMode mode) {
    return mode == EDataMode::Epsv ? "EPSV" : "PASV";
}

int DataPortAcceptCode(EDataMode mode) {
    // Both active modes map to 200, the reply that accepts PORT or EPRT.
    return mode == EDataMode::Epsv ? 229 : mode == EDataMode::Pasv ? 227 : 200;
}

bool MeansNotImplemented(int nCode) {
    return nCode == 500 || nCode == 501 || nCode == 502 || nCode == 504 || nCode == 522;
}

std::shared_ptr<CDataChannel> ConnectPassive(const CFtpJobContext& context, EDataMode mode,
                                             const std::string& strReply,
                                             CDataChannel::Events events) {
    const std::optional<unsigned short> port =
        mode == EDataMode::Epsv ? EpsvPort(strReply) : PasvPort(strReply);
    if (!port)
        return nullptr;
    auto pData = std::make_shared<CDataChannel>(context.io, context.limits.nIdleTimeoutSeconds,
                                                context.tls, std::move(events));
    // The endpoint uses the server address from the context, whatever address the reply holds.
    pData->Connect(asio::ip::tcp::endpoint(context.serverAddress, *port));
    return pData;
}

std::shared_ptr<CDataChannel> ListenActive(const CFtpJobContext& context, EDataMode mode,
                                           CDataChannel::Events events, std::string& strCommand) {
    auto pData = std::make_shared<CDataChannel>(context.io, context.limits.nIdleTimeoutSeconds,
                                                context.tls, std::move(events));
    std::string strError;
    if (!pData->Listen(context.localAddress, context.serverAddress, strError)) {
        // On failure strCommand carries the listen error text instead of a command.
        strCommand = strError;
        return nullptr;
    }
    const unsigned nPort = pData->ListenPort();
    if (mode == EDataMode::Eprt) {
        const bool bV6 = context.localAddress.is_v6();
        strCommand = "EPRT |" + std::string(bV6 ? "2" : "1") + "|" +
                     context.localAddress.to_string() + "|" + std::to_string(nPort) + "|";
        return pData;
    }
    // PORT's six-number form has room only for an IPv4 address.
    if (!context.localAddress.is_v4()) {
        strCommand = "PORT cannot name an IPv6 address";
        return nullptr;
    }
    std::string strAddress = context.localAddress.to_string();
    for (char& c : strAddress)
        c = c == '.' ? ',' : c;
    strCommand = "PORT " + strAddress + "," + std::to_string(nPort / 256) + "," +
                 std::to_string(nPort % 256);
    return pData;
}
