#include "engine/ShortcutFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "ftp/UrlEncode.h"
#include "text/AsciiText.h"
#include "text/PathText.h"

namespace {

constexpr std::string_view kPrefix = "Shortcut to ";
constexpr std::string_view kSuffix = ".desktop";
constexpr std::size_t kMaxFileName = NAME_MAX;

// Numbers the temporary files of this process.
std::atomic<unsigned> s_nTempCounter{0};

bool WriteAll(int fd, std::string_view strData) {
    while (!strData.empty()) {
        const ssize_t n = ::write(fd, strData.data(), strData.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        strData.remove_prefix(std::size_t(n));
    }
    return true;
}

// Bytes a URL cannot hold as they are (blanks, control bytes, bytes of 0x7F and above) become
// %XX, encoded as URL paths encode them; everything else, '%' included, stays: the URL is already
// encoded, and only what slipped through (a host's bytes) is left to do.
std::string EncodeUrlBytes(std::string_view strUrl) {
    std::string strOut;
    strOut.reserve(strUrl.size());
    for (std::size_t i = 0; i < strUrl.size(); ++i) {
        const auto c = static_cast<unsigned char>(strUrl[i]);
        if (c <= 0x20 || c >= 0x7F)
            strOut += PercentEncodePath(strUrl.substr(i, 1));
        else
            strOut += strUrl[i];
    }
    return strOut;
}

} // namespace

std::string ShortcutFileName(std::string_view strItemName) {
    std::string strName(kPrefix);
    strName += strItemName;
    strName += kSuffix;
    return strName;
}

bool CanNameShortcut(std::string_view strItemName) {
    return !strItemName.empty() && strItemName != "." && strItemName != ".." &&
           strItemName.find('/') == std::string_view::npos &&
           strItemName.find('\0') == std::string_view::npos &&
           kPrefix.size() + strItemName.size() + kSuffix.size() <= kMaxFileName;
}

std::string EscapeDesktopEntryValue(std::string_view strValue) {
    std::string strOut;
    strOut.reserve(strValue.size());
    for (std::size_t i = 0; i < strValue.size(); ++i) {
        const char c = strValue[i];
        switch (c) {
        case '\\':
            strOut += "\\\\";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\t':
            strOut += "\\t";
            break;
        case '\r':
            strOut += "\\r";
            break;
        case ' ':
            strOut += i == 0 ? "\\s" : " ";
            break;
        default:
            strOut += IsControlByte(c) ? '?' : c;
        }
    }
    return strOut;
}

bool UrlHasPassword(std::string_view strUrl) {
    const std::size_t nScheme = strUrl.find("://");
    if (nScheme == std::string_view::npos)
        return false;
    std::string_view authority = strUrl.substr(nScheme + 3);
    authority = authority.substr(0, authority.find('/'));
    const std::size_t nAt = authority.rfind('@');
    return nAt != std::string_view::npos &&
           authority.substr(0, nAt).find(':') != std::string_view::npos;
}

std::string MakeShortcutText(std::string_view strItemName, std::string_view strUrl) {
    return "[Desktop Entry]\nType=Link\nName=" + EscapeDesktopEntryValue(strItemName) +
           "\nURL=" + EscapeDesktopEntryValue(EncodeUrlBytes(strUrl)) + "\n";
}

bool WriteShortcutFile(const std::string& strFolder, std::string_view strItemName,
                       std::string_view strUrl) {
    if (!CanNameShortcut(strItemName))
        return false;
    const std::string strPath = JoinPath(strFolder, ShortcutFileName(strItemName));
    // A new file with the mode a new file gets (0666 less the umask), or 0600 for a password.
    const mode_t nMode = UrlHasPassword(strUrl) ? 0600 : 0666;
    std::string strTempPath;
    int fd = -1;
    for (int nTry = 0; fd < 0 && nTry < 100; ++nTry) {
        strTempPath = JoinPath(strFolder, ".trawlex-shortcut-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(++s_nTempCounter) + ".tmp");
        fd = ::open(strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool bOk = WriteAll(fd, MakeShortcutText(strItemName, strUrl));
    bOk = (::close(fd) == 0) && bOk;
    if (bOk)
        bOk = std::rename(strTempPath.c_str(), strPath.c_str()) == 0;
    if (!bOk)
        ::unlink(strTempPath.c_str());
    return bOk;
}
