#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ftp/FtpConnection.h"

class ISearchHost;
struct CRunValues;

// One server's walk on one worker: lists each folder once, adds the entries that fit the name
// slots, the kind, the date and the size, then descends into the folder's subfolders (taken from
// that same listing, never through symbolic links) depth-first in listing order. A server that
// shows links as folders cannot make it loop: a folder whose listing repeats an ancestor's is not
// entered, and no folder deeper than kMaxDepth below the start folder is.
class CFtpWalk {
public:
    struct Server {
        std::string m_strHostPrefix; // "ftp://" + host name
        std::string m_strHostName;
        int m_nPort = 21;
        bool m_bLogin = false;
        std::string m_strUser;
        std::string m_strPassword;
        bool m_bPassive = false;
        int m_nServerNumber = 0;

        // Connects (or reconnects) the connection to this server.
        bool Connect(CFtpConnection& connection, std::string& strError) const {
            return connection.Connect(m_strHostName, m_nPort, m_bLogin, m_strUser, m_strPassword,
                                      m_bPassive, strError);
        }
    };

    // Folders deeper than this below the start folder are not entered (servers that loop).
    static constexpr int kMaxDepth = 64;

    CFtpWalk(ISearchHost& host, int nThread, const Server& server, CFtpConnection& connection);
    // Walks from the start folder ("" for the root, else "/a/b" without a trailing '/').
    void Run(const std::string& strStartFolder);

private:
    void WalkFolder(const std::string& strFolder, bool bPassed);
    // Lists a folder; on a lost connection reconnects once per walk and gives up on the folder.
    bool ListFolder(const std::string& strFolder, std::vector<CFtpFindData>& entries);
    void Log(const std::string& strText) const;

    ISearchHost& m_host;
    const CRunValues& m_run;
    const int m_nThread;
    const Server& m_server;
    CFtpConnection& m_connection;
    bool m_bReconnected = false;
    bool m_bConnectionDead = false;
    // A fingerprint of each listing on the way down from the start folder: a folder that lists
    // exactly like one of its ancestors is a loop (a server that shows links as folders).
    std::vector<uint64_t> m_arrAncestors;
};
