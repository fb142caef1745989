#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "options/SearchCriteria.h"
#include "results/ResultItem.h"
#include "search/NamePattern.h"
#include "search/RemoteLimits.h"

// Connections a walk opens to one server at once: the default and the most allowed.
constexpr int kDefaultFtpConnections = 8;
constexpr int kMaxFtpConnections = 16;

// What SetCriteria derives from a CSearchCriteria; every search body reads only these. Written
// only while no search runs, read by the search threads without a lock.
struct CRunValues {
    int m_nTarget = TARGET_LOCAL;
    std::vector<std::string> m_arrNameSlots; // the used name slots, at most kMaxNameSlots
    bool m_bMatchAll = false;
    std::vector<CListingPattern> m_arrListingPatterns; // one per name slot, for the walks
    std::vector<CNamePattern> m_arrNamePatterns;       // one per name slot, for target 3
    int m_nTypeMask = 3;                               // bit 0 files, bit 1 folders
    bool m_bIncludeSubfolders = true;
    CFtpServerList m_ftpServers; // as in the criteria, a port of 0 made the scheme's default

    int m_nFolderMode = 0;
    std::vector<CNamePattern> m_arrFolderPatterns;
    bool m_bNameListA = false;
    bool m_bNameListB = false;
    std::vector<CNamePattern> m_arrNameListA;
    std::vector<CNamePattern> m_arrNameListB;
    int m_nDateKind = -1; // -1 no date filter; 0 modified, 1 created, 2 last accessed
    int m_nDateMode = 0;  // 0 between start and end, 1 from start on
    uint64_t m_ftWindowStart = 0;
    uint64_t m_ftWindowEnd = 0;
    bool m_bLarger = false;
    bool m_bSmaller = false;
    uint64_t m_nLargerBytes = 0;
    uint64_t m_nSmallerBytes = 0;
    // Walk settings (FTP and SFTP), set on the engine rather than derived from the criteria.
    int m_nFtpConnections = kDefaultFtpConnections; // per server, 1 .. kMaxFtpConnections
    int m_nMaxFtpFolders = 1'000'000;               // folders listed per server at most
    bool m_bFtpInsecure = false;       // FTP over TLS without checking the server's certificate
    bool m_bAcceptNewHostKeys = false; // SFTP: an unknown host key is added to known_hosts
                                       // instead of asked about
    CRemoteLimits m_limits;            // of each connection to a server

    // The kind test: folders need bit 1 of the type mask, everything else bit 0.
    bool WantsKind(uint32_t dwAttributes) const;
    // The date test, then the larger-than and smaller-than tests, on the full 64-bit size.
    bool PassesDateAndSize(const CResultItem& item) const;
    // The folder filter on a folder's own name (lower-cased here): false when the folder and
    // everything below it are to be skipped.
    bool PassesFolderFilter(std::string_view strFolderName) const;
};

// Derives the run values from the criteria at the instant 'now' (which the date window of
// "during the previous" counts back from). The window bounds are local calendar instants
// converted to UTC file times.
CRunValues DeriveRunValues(const CSearchCriteria& criteria, std::time_t now);

// The date window start and end for the criteria at the instant 'now'.
void ComputeDateWindow(const CSearchCriteria& criteria, std::time_t now, uint64_t& ftStart,
                       uint64_t& ftEnd);
