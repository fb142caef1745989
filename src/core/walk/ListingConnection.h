#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "walk/FtpFindData.h"

// A folder the walk asks a connection to list.
struct CFolderRequest {
    uint64_t nId = 0;    // the walk's id for the folder
    std::string strPath; // absolute: "" for the root, else "/a/b" (no trailing '/')
    bool bStart = false; // the start folder: a path that is no folder is not listed
};

// What came of listing one folder.
struct CFolderListing {
    enum class Kind {
        Listed,    // the folder's entries (possibly none)
        NotListed, // the server will not list it (no such folder, no permission, too long...)
        TryAgain,  // this connection could not list it now (lost, stalled): list it again
    };
    Kind kind = Kind::Listed;
    std::vector<CFtpFindData> arrEntries;
    std::string strFolderUnique;       // the server's id of the folder itself, "" when not given
    std::string strError;              // NotListed, TryAgain: why
    bool bCounts = true;               // TryAgain: the folder itself is the likely cause (a try
                                       // counts); false when it only shared a lost connection
    std::vector<std::string> arrNotes; // Listed: what the log should say about the listing
    bool bCut = false;                 // Listed: the server said it cut the listing short

    static CFolderListing NotListed(const std::string& strWhy) {
        CFolderListing listing;
        listing.kind = Kind::NotListed;
        listing.strError = strWhy;
        return listing;
    }
    static CFolderListing TryAgain(const std::string& strWhy, bool bCounts) {
        CFolderListing listing;
        listing.kind = Kind::TryAgain;
        listing.strError = strWhy;
        listing.bCounts = bCounts;
        return listing;
    }
};

class CListingConnection;

// What a connection tells its walk, on the walk's thread.
class IListingEvents {
public:
    virtual ~IListingEvents() = default;
    // Open succeeded: the connection takes listings.
    virtual void OnReady(CListingConnection& connection) = 0;
    // A listing ended.
    virtual void OnListed(CListingConnection& connection, const CFolderRequest& request,
                          CFolderListing listing) = 0;
    // The connection could not be opened, or is lost. Every listing in flight on it has been
    // handed back (OnListed, TryAgain) before this.
    virtual void OnClosed(CListingConnection& connection, const std::string& strError) = 0;
};

// One connection to a server that lists folders for a walk: FTP or SFTP. Every call and event
// on the walk's thread (its io_context). Several listings may be in flight at once where the
// protocol and the server allow; their results come in any order.
class CListingConnection {
public:
    virtual ~CListingConnection() = default;

    // Opens (or opens again after OnClosed) and logs in; OnReady or OnClosed follows.
    virtual void Open() = 0;
    // Whether it takes this folder now (open, and room in flight).
    virtual bool CanTake(const CFolderRequest& request) const = 0;
    virtual void List(const CFolderRequest& request) = 0;
    // Listings in flight.
    virtual int InFlight() const = 0;
    // Looks at its clocks (a data connection that does not come, a listing that no longer
    // moves); the walk calls it a few times a second.
    virtual void Tick(std::chrono::steady_clock::time_point tNow) = 0;
    // Ends at once: nothing is sent, nothing more is reported, listings in flight are dropped.
    virtual void Close() = 0;
    // Says goodbye (where that does not wait) and ends; nothing more is reported.
    virtual void Quit() = 0;
};
