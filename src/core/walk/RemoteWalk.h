#pragma once
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "walk/ListingConnection.h"

class ISearchHost;
struct CRunValues;

// One server's walk, over up to the run's number of connections to it, all on one io_context
// (the worker's thread). Each folder is listed once; its entries that fit the name slots, the
// kind, the date and the size are added, then its subfolders (the entries that listing shows as
// folders; a connection shows a link as a folder only where it knows the link leads to one) are
// walked depth-first in listing order. The connections list
// ahead in that order, and the results are added in exactly the order one connection gives: a
// folder's matches as soon as every folder before it in that order is done. The folders listed
// ahead are bounded, and so is the memory the walk holds (counted in the run's budget): past the
// budget it lists only the folder due next, and makes no more subfolders.
//
// All on one io_context of the walk's own, on the thread that calls Run. The first connection
// opens alone; the others once it is ready, while folders wait. A server
// that refuses one keeps those it has (one log line says how many). A lost connection is opened
// again after a pause that grows with each failure in a row; a connection that fails to open
// kMaxFailedOpens times in a row is given up, and the server when its last one is. A folder that
// fails is listed again on another connection, kFolderTries times in all, then counted as not
// listed; a folder the server refuses is not listed at once.
//
// A server that shows links as folders cannot make it loop: a folder is not entered when it is
// one above it by the server's own id (MLSD "unique"), or when the listings down the path (each
// taken as the set of its names) repeat one run of listings three times; no folder deeper than
// kMaxDepth below the start folder is entered, and no more than the run's folder bound are
// listed on one server.
class CRemoteWalk : private IListingEvents {
public:
    using ConnectionMaker = std::function<std::unique_ptr<CListingConnection>(
        asio::io_context& io, IListingEvents& events, int nNumber)>;
    struct Server {
        std::string strHostPrefix; // "ftp://" + host name: the results' folders begin with it
        std::string strHostName;   // as the log shows it
        int nServerNumber = 0;
        ConnectionMaker makeConnection;
    };

    static constexpr int kMaxDepth = 64;
    static constexpr int kLoopRepeats = 3;
    static constexpr int kMaxFailedOpens = 5;
    static constexpr int kFolderTries = 2;
    // Folders listed ahead of the results added, per connection: twice the most a connection
    // keeps in flight (64 STATs), so that listings go on while the folder due next is late.
    static constexpr int kLookAheadPerConnection = 128;

    CRemoteWalk(ISearchHost& host, int nThread, Server server);
    ~CRemoteWalk() override;
    CRemoteWalk(const CRemoteWalk&) = delete;
    CRemoteWalk& operator=(const CRemoteWalk&) = delete;

    // Walks from the start folder ("" for the root, else "/a/b") until everything is added, the
    // server is given up or a stop is requested. False when the first connection could not be
    // opened (strError says why; nothing was walked).
    bool Run(const std::string& strStartFolder, std::string& strError);

private:
    struct Folder;
    struct Link;

    // IListingEvents
    void OnReady(CListingConnection& connection) override;
    void OnListed(CListingConnection& connection, const CFolderRequest& request,
                  CFolderListing listing) override;
    void OnClosed(CListingConnection& connection, const std::string& strError) override;

    // Runs once per turn of the loop after any event: adds what is due, opens connections,
    // hands out folders.
    void SchedulePump();
    void Pump();
    void OnTick();
    void StartListings();
    Folder* NextFolder();
    Folder* FirstWaiting(Folder& folder);
    void OpenMoreConnections();
    bool AddDueResults(Folder& folder);
    void AddResults(Folder& folder);
    void MakeChildren(Folder& folder);
    void ListAgain(Folder& folder);
    void NotListed(Folder& folder, const std::string& strWhy);
    void FolderDone(Folder& folder);
    void LogRefusals();
    void GiveUp();
    void Finish();
    Link& LinkOf(CListingConnection& connection);
    int LiveLinks() const;
    void Charge(int64_t nBytes);
    std::string Shown(const Folder& folder) const;
    void Log(const std::string& strText) const;

    ISearchHost& m_host;
    const CRunValues& m_run;
    const int m_nThread;
    const Server m_server;
    // Declared before the connections: destroyed after them, it drops what they left queued.
    asio::io_context m_io;
    asio::steady_timer m_tick;
    std::vector<std::unique_ptr<Link>> m_links;
    std::unique_ptr<Folder> m_pRoot;
    std::unordered_map<uint64_t, Folder*> m_inFlight; // by the id their requests carry
    uint64_t m_nNextId = 1;
    Folder* m_pNextDue = nullptr; // the folder whose results are due next, while it waits
    int m_nWaiting = 0;           // folders waiting to be listed
    int m_nAhead = 0;             // folders being listed or listed, results not yet added
    int m_nFoldersListed = 0;
    int64_t m_nChargedBytes = 0; // what this walk holds, as charged to the run's budget
    bool m_bPumpPosted = false;
    bool m_bEnded = false;
    bool m_bFolderBoundLogged = false;
    bool m_bMemoryCutLogged = false;
    bool m_bDepthCutLogged = false;
    bool m_bNoMoreConnections = false; // the server refused one, or the run's count is open
    bool m_bRefusalToLog = false;      // the server refused a further connection: said once
    std::string m_strFirstError;       // why the first connection could not be opened
};
