#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ftp/FtpConnection.h"

class ISearchHost;
struct CRunValues;

// One server's walk on one worker: lists each folder once, adds the entries that fit the name
// slots, the kind, the date and the size, then descends into the folder's subfolders (taken from
// that same listing, never through symbolic links) depth-first in listing order.
// A server that shows links as folders cannot make it loop: a folder is not entered when it is
// one above it by the server's own id (MLSD "unique"), or when the listings down the path repeat
// one run of listings three times; no folder deeper than kMaxDepth below the start folder is
// entered, and no more than the run's folder bound are listed on one server.
// A connection lost while listing is opened again and the folder listed again, up to
// kMaxReconnects times per server with a short pause that grows each time.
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
    // A loop is cut when the listings down one path repeat a run of listings this often.
    static constexpr int kLoopRepeats = 3;
    // Lost connections per server before the walk gives up on it.
    static constexpr int kMaxReconnects = 5;

    CFtpWalk(ISearchHost& host, int nThread, const Server& server, CFtpConnection& connection);
    // Walks from the start folder ("" for the root, else "/a/b" without a trailing '/').
    void Run(const std::string& strStartFolder);

private:
    // A folder on the path from the start folder down to the one being walked.
    struct Ancestor {
        uint64_t nFingerprint = 0;
        std::string strUnique;
    };
    void WalkFolder(const std::string& strFolder, const std::string& strUnique, bool bPassed);
    // Lists a folder; a lost connection is opened again and the folder listed again.
    bool ListFolder(const std::string& strFolder, std::vector<CFtpFindData>& entries);
    // After a lost connection: pauses, then connects again, within the server's budget.
    bool Reconnect();
    // A start folder that listed empty, or as one file of its own name, may be no folder at all.
    bool IsStartFolder(const std::string& strFolder, const std::vector<CFtpFindData>& entries);
    // Whether the subfolder would repeat the path above it (see the class comment).
    bool IsLoop(const CFtpFindData& subfolder) const;
    void Log(const std::string& strText) const;

    ISearchHost& m_host;
    const CRunValues& m_run;
    const int m_nThread;
    const Server& m_server;
    CFtpConnection& m_connection;
    int m_nReconnects = 0;
    bool m_bConnectionDead = false;
    int m_nFoldersListed = 0;
    bool m_bFolderBoundLogged = false;
    std::vector<Ancestor> m_arrPath; // the start folder first, the folder being walked last
};
