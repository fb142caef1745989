#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/RemoteLimits.h"
#include "sftp/SftpMessages.h"
#include "walk/ListingConnection.h"

// One folder's listing over an SFTP connection: OPENDIR and REALPATH together, then READDIRs
// (kReadsAhead at a time, their replies taken in the order they were sent), a STAT and a
// REALPATH for each symbolic link, and CLOSE once the folder is read. Its state is a small
// table (State), each change traced.
//
// Entries are taken as READDIR shows them; "." and ".." are not entries, and names that hold
// '/' or a NUL byte (no server path can) are passed over with a note. Folders carry their
// canonical path (the folder's REALPATH joined with the name) as their unique id, so that a walk
// never enters a folder above itself. A link is listed as READDIR shows it unless STAT says it
// leads to a folder: then it is listed as that folder, its id the link's REALPATH. Links are
// looked up kLinkLookupsInFlight at a time. Every reply, and every folder id made, counts
// against the listing's byte bound.
//
// The connection owns it, sends its requests (ISender) and hands it the replies to them. Every
// call on the connection's thread.
class CSftpListing {
public:
    // READDIRs in flight per folder: the second one is usually answered "end of folder", so a
    // folder that fits in one reply takes one round trip after OPENDIR's, not two.
    static constexpr int kReadsAhead = 2;
    // Links whose STAT and REALPATH are in flight at once.
    static constexpr int kLinkLookupsInFlight = 16;

    class ISender {
    public:
        virtual ~ISender() = default;
        // Queues a request for the listing and returns its id. bAnswerIgnored: no listing waits
        // for the reply (a CLOSE).
        virtual uint32_t Send(sftp::Type type, std::string_view arg, bool bAnswerIgnored) = 0;
        virtual void Trace(const std::string& strLine) const = 0;
    };
    enum class Outcome {
        Going,  // more replies are awaited
        Ended,  // the result is ready (TakeResult)
        Broken, // a reply that cannot answer its request: the connection cannot be trusted
    };
    enum class State {
        Opening,   // OPENDIR sent, no handle yet
        Reading,   // READDIRs in flight
        Finishing, // read to its end; REALPATH, STAT or link REALPATH answers outstanding
        Ended,
    };

    CSftpListing(ISender& sender, const CFolderRequest& request, const CRemoteLimits& limits);

    void Start();
    // A reply to one of its requests. nBytes: the reply's size, counted against the limits.
    Outcome OnReply(uint32_t nId, const sftp::CReply& reply, std::size_t nBytes);
    const CFolderRequest& Request() const { return m_request; }
    // Broken: why.
    const std::string& BrokenText() const { return m_strBroken; }
    CFolderListing TakeResult() { return std::move(m_result); }

    // The path as sent: "/" for the root.
    static std::string ServerPath(const std::string& strPath);

private:
    enum class Kind { OpenDir, RealPath, ReadDir, LinkStat, LinkPath };
    struct Pending {
        Kind kind;
        std::size_t nEntry = 0; // LinkStat, LinkPath: the entry
    };
    struct Read {
        uint32_t nId = 0;
        bool bAnswered = false;
        bool bEnd = false;
        std::vector<sftp::CName> arrNames;
    };

    void Enter(State state);
    void SendReads();
    void TakeReads();
    void TakeNames(std::vector<sftp::CName>& arrNames);
    void SendLinkLookups();
    bool PastTheBound() const;
    Outcome Conclude();
    Outcome Fail(CFolderListing::Kind kind, const std::string& strWhy);
    Outcome Broken(const std::string& strWhy);
    void CloseHandle();

    ISender& m_sender;
    const CFolderRequest m_request;
    const CRemoteLimits& m_limits;
    State m_state = State::Opening;
    std::unordered_map<uint32_t, Pending> m_requests; // sent, reply awaited
    int m_nAwaitedBesidesReads = 0;                   // of those, not READDIRs
    int m_nLinkRequests = 0;                          // of those, links' STATs and REALPATHs
    std::string m_strHandle;
    std::string m_strCanonical; // the folder's REALPATH, "" when the server gave none
    std::deque<Read> m_reads;   // READDIRs in flight, in the order they were sent
    std::size_t m_nBytes = 0;   // replies taken so far, and the folder ids made
    std::vector<CFtpFindData> m_entries;
    std::deque<std::size_t> m_linksToLookUp;   // entries that are links, not yet looked up
    std::vector<std::size_t> m_arrLinkFolders; // entries that STAT showed to be folders
    int m_nOddNames = 0;
    CFolderListing m_result;
    std::string m_strBroken;
};
