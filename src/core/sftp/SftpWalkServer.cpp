#include "sftp/SftpWalkServer.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "ftp/FtpHostPath.h"
#include "search/ISearchHost.h"
#include "sftp/SftpServerContext.h"
#include "sftp/SftpSession.h"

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

CRemoteWalk::Server MakeSftpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                       ISearchHost& host) {
    const CFtpHostPath entry(item.m_strHost);
    CRemoteWalk::Server server;
    server.strHostPrefix = entry.m_strPrefix;
    server.strHostName = entry.HostName();
    server.nServerNumber = nServerNumber;
    auto pContext = std::make_shared<CSftpServerContext>();
    pContext->strHost = server.strHostName;
    pContext->nPort = item.m_nPort;
    const bool bLogin = item.m_nLogonKind != 0;
    pContext->strUser = bLogin && !item.m_strUser.empty() ? item.m_strUser : LocalUser();
    pContext->strPassword = bLogin ? item.m_strPassword : std::string();
    pContext->strSshFolder = HomeFolder() + "/.ssh";
    pContext->arrKnownHostsFiles = {pContext->strSshFolder + "/known_hosts",
                                    "/etc/ssh/ssh_known_hosts"};
    pContext->bAcceptNewHostKeys = host.GetRunValues().m_bAcceptNewHostKeys;
    pContext->pHost = &host;
    pContext->limits = host.GetRunValues().m_limits;
    pContext->strLogPrefix = "Thread" + std::to_string(nThread) + ": " + server.strHostName;
    server.makeConnection = [pContext](asio::io_context& io, IListingEvents& events,
                                       int nNumber) -> std::unique_ptr<CListingConnection> {
        return std::make_unique<CSftpSession>(io, *pContext, events, nNumber);
    };
    return server;
}
