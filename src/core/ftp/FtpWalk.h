#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpConnection.h"

class ISearchHost;
struct CRunValues;

// One server's walk on one worker thread, over up to the run's number of connections to it,
// all driven from that thread. Each folder is listed once; its entries that fit the name slots,
// the kind, the date and the size are added, then its subfolders (taken from that same listing,
// never through symbolic links) are walked depth-first in listing order. The connections list
// ahead in that order, and the results are added in exactly the order one connection gives:
// a folder's matches as soon as every folder before it in that order is done. The folders
// listed ahead of what was added are bounded, so memory stays flat on a huge server.
//
// On a server without MLSD whose "STAT folder" lists the start folder as LIST does, every folder
// is listed with STAT on the control connection: one round trip, no data connection. Where the
// server also answers commands sent together in turn (plain FTP), each connection has several
// STATs in flight. There, a folder whose path holds a space is entered before it is listed (two
// round trips, nothing else in flight) until the server has shown, once, that it lists such a
// path sent as it is as entering it did.
//
// The first connection comes logged in; further ones are opened one at a time after it, each
// once the server has greeted the one before (they learn nothing the first did not: no FEAT).
// A server that refuses one keeps those it has (one log line says how many). A connection lost
// while listing is opened again after a short pause that grows each time, and its folder listed
// again on whichever connection is free; after kMaxReconnects losses per server a lost connection
// is given up, and the server with the last one.
//
// A server that shows links as folders cannot make it loop: a folder is not entered when it is
// one above it by the server's own id (MLSD "unique"), or when the listings down the path repeat
// one run of listings three times; no folder deeper than kMaxDepth below the start folder is
// entered, and no more than the run's folder bound are listed on one server.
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
        CFtpTls m_tls;
        int m_nServerNumber = 0;

        // Begins connecting (or reconnecting) the connection to this server.
        void BeginConnect(CFtpConnection& connection) const {
            connection.SetTls(m_tls);
            connection.BeginConnect(m_strHostName, m_nPort, m_bLogin, m_strUser, m_strPassword,
                                    m_bPassive);
        }
        // Connects the connection to this server, waiting for the outcome.
        bool Connect(CFtpConnection& connection, std::string& strError) const {
            connection.SetTls(m_tls);
            return connection.Connect(m_strHostName, m_nPort, m_bLogin, m_strUser, m_strPassword,
                                      m_bPassive, strError);
        }
    };

    // Folders deeper than this below the start folder are not entered (servers that loop).
    static constexpr int kMaxDepth = 64;
    // A loop is cut when the listings down one path repeat a run of listings this often.
    static constexpr int kLoopRepeats = 3;
    // Lost connections per server before the walk gives them up.
    static constexpr int kMaxReconnects = 5;
    // Folders listed ahead of the results added, per connection.
    static constexpr int kLookAheadPerConnection = 32;

    // pFirst: a connection to the server, logged in.
    CFtpWalk(ISearchHost& host, int nThread, const Server& server,
             std::unique_ptr<CFtpConnection> pFirst);
    ~CFtpWalk();
    CFtpWalk(const CFtpWalk&) = delete;
    CFtpWalk& operator=(const CFtpWalk&) = delete;

    // Walks from the start folder ("" for the root, else "/a/b" without a trailing '/') until
    // everything is added, the server is given up or a stop is requested; then closes the
    // connections.
    void Run(const std::string& strStartFolder);

private:
    // A folder of the walk, from the time it is known (in its parent's listing) until its
    // results and those of everything below it are added.
    struct Folder {
        enum class State { Waiting, Listing, Listed, Done };
        std::string strPath;   // "/pub/x", "" for the root
        std::string strUnique; // the server's id for it, "" when not given
        Folder* pParent = nullptr;
        int nDepth = 0;       // below the start folder
        bool bPassed = false; // the folder filter passed here or above
        State state = State::Waiting;
        bool bAdded = false;                  // its own results are added
        std::vector<CFtpFindData> arrEntries; // while Listed, until its results are added
        uint64_t nFingerprint = 0;
        std::deque<std::unique_ptr<Folder>> children; // subfolders in listing order
    };
    // One connection and what it does.
    struct Link {
        enum class State { Idle, Connecting, Listing, Paused, Closed };
        std::unique_ptr<CFtpConnection> pConnection;
        State state = State::Idle;
        std::deque<Folder*> folders; // the folders it lists, in the order their listings end
        bool bExtra = false;         // connecting as a further connection, not again after a loss
        std::chrono::steady_clock::time_point tResume; // Paused: when to connect again
    };

    // Hands waiting folders to connections that can take them, the earliest in walk order first,
    // one per connection in turn.
    void StartListings();
    // NextFolder, past the folder bound: the folders after it are not listed.
    Folder* NextFolderInBound();
    // The folder to list next: the earliest waiting one in walk order, if the look-ahead allows.
    Folder* NextFolder();
    Folder* FirstWaiting(Folder& folder);
    void OnListed(Link& link);
    // A folder listed nowhere after all: it waits again.
    void ListAgain(Folder& folder);
    void OnConnected(Link& link);
    // A lost connection: pauses it before it connects again, or gives it up past the budget.
    void PauseOrClose(Link& link);
    // Opens a further connection when the run allows more and there is work waiting.
    void OpenMoreConnections();
    // Adds the results that are due, in walk order. True when the whole walk is added.
    bool AddDueResults(Folder& folder);
    void AddResults(Folder& folder);
    // Makes the subfolders of a listed folder that the walk enters.
    void MakeChildren(Folder& folder);
    // A start folder that listed empty, or as one file of its own name, may be no folder at all.
    bool IsStartFolder(Link& link, const Folder& folder);
    // On a server without MLSD: lists every folder with STAT from now on when its STAT lists the
    // start folder as its LIST did (the hidden files STAT shows too are then taken), and sends
    // STATs together where the server answers them in turn.
    void TryStatListing(Link& link, Folder& folder);
    void StopStatListing();
    // On a server without MLSD, once: whether a path with spaces (and no wildcard) sent as the
    // argument of the listing command lists the folder as entering it did; from then on such
    // paths are sent as they are. A server that splits the argument at its spaces lists other
    // folders, or nothing, and is never sent another.
    void TrySpacesAsIs(Link& link, const Folder& folder);
    // A listing made while the walk waits, to check what a server does. A lost connection is
    // closed, so that the walk opens it again before its next listing.
    CFtpConnection::ListStatus CheckListing(Link& link, const std::string& strPath,
                                            std::vector<CFtpFindData>& arrEntries);
    void FolderDone(Folder& folder);
    // Says goodbye on every connection at once, then frees them.
    void CloseAll();
    int LiveLinks() const;
    std::string Shown(const Folder& folder) const;
    void Log(const std::string& strText) const;

    ISearchHost& m_host;
    const CRunValues& m_run;
    const int m_nThread;
    const Server& m_server;
    const std::string m_strHostLogged; // the host name with control bytes escaped
    std::vector<Link> m_arrLinks;
    std::unique_ptr<Folder> m_pRoot;
    Folder* m_pNextDue = nullptr; // the folder whose results are due next, when it is waiting
    int m_nWaiting = 0;           // folders waiting to be listed
    int m_nAhead = 0;             // folders being listed or listed, results not yet added
    int m_nFoldersListed = 0;
    int m_nReconnects = 0;
    bool m_bNoMoreConnections = false; // the server refused one, or the run's count is open
    bool m_bFolderBoundLogged = false;
    bool m_bGivenUp = false;
    bool m_bMlsd = false;          // the server has MLSD: further connections do not ask FEAT
    bool m_bStat = false;          // folders are listed with STAT
    bool m_bStatsTogether = false; // ... several in flight on each connection
    bool m_bSpacesChecked = false;
    bool m_bSpacesAsIs = false;   // paths with spaces are sent as the listing command's argument
    bool m_bRefusalToLog = false; // the server refused a connection; said once all are opened
};
