#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// One file a connection is asked to fetch: its absolute path on the server, and the byte to
// begin at (what an earlier try left in the ".part").
namespace asio {
class io_context;
}

struct CFetchRequest {
    std::string strPath;
    uint64_t nOffset = 0;
    // Each piece of the file as it comes; false stops the transfer (the disk refused it, or more
    // came than the listing said) and ends the connection (OnClosed follows). Called on the
    // connection's thread.
    std::function<bool(std::string_view)> onBytes;
};

// What came of one fetch.
struct CFetchResult {
    enum class Kind {
        Done,    // the server sent the file to its end
        Refused, // the server refused the file (no such file, no permission): trying again
                 // would not help
    };
    Kind kind = Kind::Done;
    std::string strError;
};

class CFetchConnection;

// What a fetching connection tells its owner, on the owner's thread.
class IFetchEvents {
public:
    virtual ~IFetchEvents() = default;
    // Open succeeded: the connection takes a fetch.
    virtual void OnReady(CFetchConnection& connection) = 0;
    // The fetch's data has all come and its end is awaited: the connection takes the next
    // fetch now, queued behind it.
    virtual void OnMayQueue(CFetchConnection& connection) = 0;
    // The fetch ended while the connection goes on (fetches end in the order they were given).
    virtual void OnFetched(CFetchConnection& connection, const CFetchResult& result) = 0;
    // The connection could not be opened, or is lost (with the fetches on it, if any: no
    // OnFetched for those).
    virtual void OnClosed(CFetchConnection& connection, const std::string& strError) = 0;
};

// One connection to a server that fetches files, one at a time (the next one queued once
// OnMayQueue says so): FTP (RETR) or SFTP (READ). Every call and event on the owner's thread
// (its io_context).
class CFetchConnection {
public:
    virtual ~CFetchConnection() = default;
    // Opens (or opens again after OnClosed) and logs in; OnReady or OnClosed follows.
    virtual void Open() = 0;
    // Only once ready and with no fetch in flight, or with one after its OnMayQueue.
    virtual void Fetch(CFetchRequest request) = 0;
    // Looks at its clocks; called a few times a second.
    virtual void Tick(std::chrono::steady_clock::time_point tNow) = 0;
    // Ends at once: nothing more is reported.
    virtual void Close() = 0;
    // Says goodbye where that does not wait, and ends; nothing more is reported.
    virtual void Quit() = 0;
};

// Makes the connections of one server: each its own number (1, 2, ...) for the log.
using FetchConnectionMaker = std::function<std::unique_ptr<CFetchConnection>(
    asio::io_context& io, IFetchEvents& events, int nNumber)>;
