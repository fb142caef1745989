/*
 * Builds the context shared by one server's connections from its configured item, falling back to
 * the local account where the item gives no login. LocalUser and HomeFolder look up the effective
 * user with the reentrant getpwuid_r and a fixed buffer, and return "" when nothing is found.
 */
#include "sftp/SftpServerContext.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "ftp/FtpHostPath.h"

namespace {

// The login name of the user the program runs as.
std::string LocalUser() {
    passwd entry{};
    passwd* pFound = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &pFound) == 0 && pFound)
        return pFound->pw_name;
    const char* pszUser = std::getenv("USER");
    return pszUser ? pszUser : "";
}

// $HOME, else the home folder of the password file.
std::string HomeFolder() {
    // A set, non-empty HOME wins; the password file is used only when it is absent or empty.
    if (const char* pszHome = std::getenv("HOME"); pszHome && *pszHome)
        return pszHome;
    passwd entry{};
    passwd* pFound = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &pFound) == 0 && pFound)
        return pFound->pw_dir;
    return "";
}

} // namespace

std::shared_ptr<CSftpServerContext>
MakeSftpServerContext(const CFtpItem& item, const CRemoteLimits& limits, bool bAcceptNewHostKeys,
                      ISearchHost* pHost, std::string strLogPrefix) {
    auto pContext = std::make_shared<CSftpServerContext>();
    pContext->strHost = CFtpHostPath(item.m_strHost).HostName();
    pContext->nPort = item.m_nPort;
    // With a login kind of 0, the item's user and password are ignored. The local login name is
    // used with no password, so ListAttempts offers only keys.
    const bool bLogin = item.m_nLogonKind != 0;
    // A login line with an empty user also takes the local login name, but keeps its password.
    pContext->strUser = bLogin && !item.m_strUser.empty() ? item.m_strUser : LocalUser();
    pContext->strPassword = bLogin ? item.m_strPassword : std::string();
    pContext->strSshFolder = HomeFolder() + "/.ssh";
    // The user's file comes first because OnTrustAnswer appends newly trusted keys to the front
    // file.
    pContext->arrKnownHostsFiles = {pContext->strSshFolder + "/known_hosts",
                                    "/etc/ssh/ssh_known_hosts"};
    pContext->bAcceptNewHostKeys = bAcceptNewHostKeys;
    pContext->pHost = pHost;
    pContext->limits = limits;
    pContext->strLogPrefix = std::move(strLogPrefix);
    return pContext;
}
