#pragma once
#include <memory>
#include <string>

#include "ftp/FtpServerRecord.h"
#include "net/TlsClient.h"
#include "net/TlsSettings.h"
#include "options/FtpServerList.h"
#include "search/RemoteLimits.h"

// One FTP server as its connections see it: where and how they log in, the limits, the TLS
// client they share and the record of what they have learned. Owned by the walk of the server
// (through its connection factory); one thread.
struct CFtpServerContext {
    std::string strHost; // a name, an IPv4 address, or an IPv6 address with or without brackets
    int nPort = 21;
    bool bLogin = false; // false: anonymous
    std::string strUser;
    std::string strPassword;
    CTlsSettings tls;
    CRemoteLimits limits;
    std::string strLogPrefix; // "Thread1: host"
    CFtpServerRecord record;
    std::unique_ptr<CTlsClient> pTlsClient; // made by the first connection that needs it

    explicit CFtpServerContext(std::string strLogPrefixIn)
        : strLogPrefix(strLogPrefixIn), record(std::move(strLogPrefixIn)) {}
};

// The context of one FTP server entry: its host, port, login, passive flag and TLS scheme
// ("ftp://" plain, "ftpes://" explicit TLS, "ftps://" implicit TLS; certificates checked unless
// bInsecure).
std::shared_ptr<CFtpServerContext> MakeFtpServerContext(const CFtpItem& item,
                                                        const CRemoteLimits& limits, bool bInsecure,
                                                        std::string strLogPrefix);
