#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "options/FtpServerList.h"
#include "results/FileFormatVersion.h"

// Targets of a search (m_nTarget).
enum : int32_t {
    TARGET_LOCAL = 0,       // "Local Computer"
    TARGET_LAN = 1,         // "Local Area Network": never starts
    TARGET_FTP = 2,         // "Ftp Servers list below"
    TARGET_LAST_RESULT = 3, // "Last search result"
};

// Everything the user can set for one search. The engine never searches with it directly:
// the run values are derived from it (DeriveRunValues). Times are seconds since 1970 UTC.
class CSearchCriteria {
public:
    // The default record, made at the current time.
    CSearchCriteria();
    // The default record as made at the instant 'now' (to-date now, from-date one month back).
    explicit CSearchCriteria(std::time_t now);

    int32_t m_bIncludeSubfolders = 1;
    int32_t m_nFileType = 0; // 0 all, 1 files only, 2 folders only
    int32_t m_nTarget = TARGET_LOCAL;
    int32_t m_bNameListA = 0;
    int32_t m_bNameListB = 0;
    int32_t m_nFolderMode = 0; // 0 all subfolders, 1 all but the listed, 2 only the listed
    int32_t m_bDate = 0;
    int32_t m_nDateKind = 0;   // 0 modified, 1 created, 2 last accessed
    int32_t m_nDateMode = 0;   // 0 between the two dates, 1 during the previous period
    int32_t m_nPeriodUnit = 0; // 0 months, 1 weeks, 2 days
    uint32_t m_nPeriodCount = 1;
    int32_t m_bLarger = 0;
    int32_t m_bSmaller = 0;
    uint32_t m_nLargerKB = 0;
    uint32_t m_nSmallerKB = 1000;
    std::string m_strNames;
    std::vector<std::string> m_arrNameListA;
    std::vector<std::string> m_arrNameListB;
    std::vector<std::string> m_arrFolderPatterns;
    uint32_t m_timeFrom = 0;
    uint32_t m_timeTo = 0;
    CFtpServerList m_ftpServers;

    // Writes the record to the configuration file at strPath (bSave) or replaces the record's
    // content from it. Throws CFileException; a failed load leaves the record unchanged.
    void SaveLoadFile(bool bSave, const std::string& strPath, int nVersion);

    bool operator==(const CSearchCriteria&) const = default;
};

// The same day of the month one month before the local date of 'now', at local midnight
// (January gives December of the year before; a missing day rolls over into the next month).
std::time_t OneMonthBeforeAtMidnight(std::time_t now);
