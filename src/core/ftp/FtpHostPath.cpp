/*
 * Splits an FTP address into host prefix and path, and reads scheme and host back from the prefix.
 */
#include "ftp/FtpHostPath.h"

#include "text/PathText.h"

CFtpHostPath::CFtpHostPath(const std::string& strText) {
    const std::size_t nScheme = FtpSchemeLength(strText);
    // Text no longer than its scheme has no path; with no slash, substr keeps the whole text as
    // prefix.
    std::size_t slash = strText.size() > nScheme ? strText.find('/', nScheme) : std::string::npos;
    m_strPrefix = strText.substr(0, slash);
    if (slash != std::string::npos)
        m_strPath = strText.substr(slash);
}

std::string CFtpHostPath::Scheme() const {
    const std::size_t nScheme = FtpSchemeLength(m_strPrefix);
    return nScheme ? m_strPrefix.substr(0, nScheme) : std::string(kFtpScheme);
}

std::string CFtpHostPath::HostName() const {
    return m_strPrefix.substr(FtpSchemeLength(m_strPrefix));
}
