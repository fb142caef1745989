#pragma once
#include <cstddef>
#include <string>

// The bounds of one connection to a server (FTP or SFTP). The defaults are the program's; tests
// shorten them.
struct CRemoteLimits {
    int nConnectTimeoutSeconds = 20; // TCP connection, TLS and login
    int nIdleTimeoutSeconds = 60;    // a reply or a transfer that sees nothing for this long fails
    std::size_t nMaxListingBytes = std::size_t(64) << 20; // one listing, as sent (also a STAT
                                                          // reply, which carries one)
    std::size_t nMaxListingEntries = 500'000;             // one listing, as parsed
    std::size_t nMaxGreetingBytes = std::size_t(1) << 20; // FTP: the greeting, FEAT and HELP
    std::size_t nMaxReplyBytes = 64 << 10;                // FTP: any other reply

    // Why a listing past these bounds was abandoned.
    std::string TooLongText() const;
};
