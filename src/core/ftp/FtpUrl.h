#pragma once
#include <string>

// The login of the server an FTP result was found on, as the result context keeps it.
struct CFtpLogin {
    int nPort = 21;
    bool bLogin = false; // false: anonymous
    std::string strUser;
    std::string strPassword;
};

// Turns "ftp://host/path" into an ftp:// URL with the login (user name and password,
// percent-encoded; the user name alone when bWithPassword is false; nothing for an anonymous
// login) and the port: "ftp://user:password@host:21/path" with the path percent-encoded.
std::string MakeFtpUrl(const std::string& strHostPath, const CFtpLogin& login, bool bWithPassword);
