#pragma once
#include <memory>
#include <string>
#include <vector>

#include "options/FtpServerList.h"
#include "search/RemoteLimits.h"

class ISearchHost;

// One SFTP server as its connections see it: where and as whom they log in, where the keys and
// known hosts are, the limits, and what the first connections learned for the next ones. Owned
// by the walk of the server (through its connection factory); one thread.
struct CSftpServerContext {
    std::string strHost; // a name, an IPv4 address, or an IPv6 address with or without brackets
    int nPort = 22;
    std::string strUser;      // the line's user, else the local login name
    std::string strPassword;  // the line's password ("": none is tried)
    std::string strSshFolder; // "$HOME/.ssh": the default keys and known_hosts
    // known_hosts files in the order they are read: the user's (a key trusted is added there),
    // then the system's.
    std::vector<std::string> arrKnownHostsFiles;
    bool bAcceptNewHostKeys = false; // an unknown key is added without asking
    ISearchHost* pHost = nullptr;    // asked about unknown host keys; outlives the walk
    CRemoteLimits limits;
    std::string strLogPrefix; // "Thread1: host"

    // Learned by the connections.
    std::string strTrustedKey;     // a host key trusted in this walk (the file may not take it)
    std::string strAuthThatWorked; // the login attempt that succeeded: the next one tries it first
};

// The context of one sftp:// server entry: its host and port, the line's user (else the local
// login name, keys only) and password, the keys and known_hosts under $HOME/.ssh. pHost: asked
// about unknown host keys, or nullptr (only known keys, or new ones with bAcceptNewHostKeys).
std::shared_ptr<CSftpServerContext>
MakeSftpServerContext(const CFtpItem& item, const CRemoteLimits& limits, bool bAcceptNewHostKeys,
                      ISearchHost* pHost, std::string strLogPrefix);
