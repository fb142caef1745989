#include "ftp/FtpHostPath.h"

namespace {
constexpr std::size_t kSchemeLength = 6; // "ftp://"
}

CFtpHostPath::CFtpHostPath(const std::string& strText) {
    std::size_t slash =
        strText.size() > kSchemeLength ? strText.find('/', kSchemeLength) : std::string::npos;
    m_strPrefix = strText.substr(0, slash);
    if (slash != std::string::npos)
        m_strPath = strText.substr(slash);
}

std::string CFtpHostPath::HostName() const {
    return m_strPrefix.size() > kSchemeLength ? m_strPrefix.substr(kSchemeLength) : std::string();
}
