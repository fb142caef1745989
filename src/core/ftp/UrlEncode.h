#pragma once
#include <string>
#include <string_view>

// Percent-encoding for the parts of an ftp:// URL (RFC 3986). Both keep the unreserved
// characters (letters, digits, '-', '.', '_', '~') and encode every other byte as %XX
// (upper-case hex), except as noted.

// A path: '/' stays a separator, and the sub-delimiters other than ';' stay as they are
// ("!$&'()*+,=:@"). Encoded: '%', '#', '?', ';' (an FTP URL's ";type=" marker), spaces, control
// bytes and every byte of 128 or more.
std::string PercentEncodePath(std::string_view strPath);

// A user name or a password: the sub-delimiters other than ';' stay; ':', '@', '/', '%', ';' and
// everything else outside the unreserved set are encoded, so neither part can end the user
// information early.
std::string PercentEncodeUserInfo(std::string_view strText);
