#pragma once
#include <string>

// "ftp://host/some/path" split at the first '/' after the scheme ("ftp://", "ftpes://" or
// "ftps://"): the host prefix "ftp://host" and the path "/some/path" ("" when there is none).
// Used for server entries and for the folders of FTP results alike.
struct CFtpHostPath {
    std::string m_strPrefix;
    std::string m_strPath;

    explicit CFtpHostPath(const std::string& strText);
    // The scheme alone, as written ("ftp://" when the text has none).
    std::string Scheme() const;
    // The host name alone: the prefix without its scheme.
    std::string HostName() const;
};
