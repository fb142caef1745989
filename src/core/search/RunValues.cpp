/*
 * Turns search criteria into the values every search thread reads. The name slots are parsed into
 * both pattern forms, and the name and folder lists are compiled. It also fixes the type mask and
 * server ports, a date window and byte sizes. The three test methods then apply these values to
 * each item or folder.
 */
#include "search/RunValues.h"

#include "search/FileTime.h"
#include "text/PathText.h"

namespace {
std::vector<CNamePattern> CompileAll(const std::vector<std::string>& patterns) {
    std::vector<CNamePattern> compiled(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        compiled[i].Compile(patterns[i]);
    return compiled;
}

// Keeps t's local calendar date and replaces its time of day, so 0:00:00 and 23:59:59 bound the
// whole local day.
uint64_t LocalDayBound(uint32_t t, int nHour, int nMinute, int nSecond) {
    std::tm tm = LocalCalendar(std::time_t(t));
    return FileTimeFromLocal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, nHour, nMinute, nSecond);
}
} // namespace

void ComputeDateWindow(const CSearchCriteria& c, std::time_t now, uint64_t& ftStart,
                       uint64_t& ftEnd) {
    // Mode 0 lies between two dates, with both days included.
    if (c.m_nDateMode == 0) {
        ftStart = LocalDayBound(c.m_timeFrom, 0, 0, 0);
        ftEnd = LocalDayBound(c.m_timeTo, 23, 59, 59);
        return;
    }
    const int64_t nCount = c.m_nPeriodCount;
    switch (c.m_nPeriodUnit) {
    case 1:
        // Unit 1 counts weeks of 604,800 s and unit 2 days: 2 days back from now gives now minus
        // 172,800 s.
        ftStart = FileTimeFromUnix(int64_t(now) - nCount * 604'800);
        break;
    case 2:
        ftStart = FileTimeFromUnix(int64_t(now) - nCount * 86'400);
        break;
    default: { // months, and any unknown unit
        if (nCount == 0) {
            ftStart = FileTimeFromUnix(now);
            break;
        }
        std::tm tm = LocalCalendar(now);
        // Step the years first so that a huge count cannot overflow the month field.
        int64_t nMonths = int64_t(tm.tm_year) * 12 + tm.tm_mon - nCount;
        // Floor division keeps the month index in 0..11. From March 2024 (tm_year 124, tm_mon 2)
        // back 3 months: 1,487 months gives year 123 and index 11, which is December 2023.
        int64_t nYear = nMonths >= 0 ? nMonths / 12 : (nMonths - 11) / 12;
        if (nYear < -1900)
            nYear = -1900; // before year 0: the window has no lower bound worth keeping
        // The day of month is kept, and mktime normalises a day past the month's end into the next
        // month.
        ftStart = FileTimeFromLocal(int(nYear + 1900), int(nMonths - nYear * 12) + 1, tm.tm_mday, 0,
                                    0, 0);
        break;
    }
    }
    // Any nonzero date mode has no end bound, and ftEnd is read only in mode 0.
    ftEnd = 0;
}

CRunValues DeriveRunValues(const CSearchCriteria& c, std::time_t now) {
    CRunValues v;
    v.m_nTarget = c.m_nTarget;
    CNameBox box = ParseNameBox(c.m_strNames);
    v.m_arrNameSlots = box.m_arrSlots;
    v.m_bMatchAll = box.m_bMatchAll;
    for (const std::string& slot : v.m_arrNameSlots)
        v.m_arrListingPatterns.emplace_back(slot);
    v.m_arrNamePatterns = CompileAll(v.m_arrNameSlots);
    v.m_nTypeMask = c.m_nFileType == 0 ? 3 : c.m_nFileType;
    if ((v.m_nTypeMask & 2) == 0)
        v.m_bMatchAll = false;
    v.m_bIncludeSubfolders = c.m_bIncludeSubfolders != 0;
    v.m_ftpServers = c.m_ftpServers;
    // A port of 0 becomes the port DefaultServerPort gives for that host.
    for (int i = 0; i < v.m_ftpServers.GetCount(); ++i)
        if (v.m_ftpServers.m_arrPorts[i] == 0) // an empty port of an imported line
            v.m_ftpServers.m_arrPorts[i] = DefaultServerPort(v.m_ftpServers.m_arrHosts[i]);
    v.m_bNameListA = c.m_bNameListA != 0;
    if (v.m_bNameListA)
        v.m_arrNameListA = CompileAll(c.m_arrNameListA);
    v.m_bNameListB = c.m_bNameListB != 0;
    if (v.m_bNameListB)
        v.m_arrNameListB = CompileAll(c.m_arrNameListB);
    v.m_nFolderMode = c.m_nFolderMode;
    if (v.m_nFolderMode != 0)
        v.m_arrFolderPatterns = CompileAll(c.m_arrFolderPatterns);
    v.m_nDateKind = c.m_bDate ? c.m_nDateKind : -1;
    if (v.m_nDateKind != -1) {
        v.m_nDateMode = c.m_nDateMode;
        ComputeDateWindow(c, now, v.m_ftWindowStart, v.m_ftWindowEnd);
    }
    v.m_bLarger = c.m_bLarger != 0;
    v.m_bSmaller = c.m_bSmaller != 0;
    // Widened to 64 bits before multiplying: 5 KB gives 5,120 bytes.
    v.m_nLargerBytes = uint64_t(c.m_nLargerKB) * 1024;
    v.m_nSmallerBytes = uint64_t(c.m_nSmallerKB) * 1024;
    if (v.m_bLarger || v.m_bSmaller)
        v.m_nTypeMask &= ~2; // a size filter restricts the search to files
    return v;
}

bool CRunValues::WantsKind(uint32_t dwAttributes) const {
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? (m_nTypeMask & 2) != 0
                                                     : (m_nTypeMask & 1) != 0;
}

bool CRunValues::PassesDateAndSize(const CResultItem& item) const {
    if (m_nDateKind != -1) {
        // Kind 1 reads the creation time, 2 the last access, and any other value the last write
        // time.
        uint64_t t = m_nDateKind == 1   ? item.m_ftCreation
                     : m_nDateKind == 2 ? item.m_ftLastAccess
                                        : item.m_ftLastWrite;
        if (m_ftWindowStart > t)
            return false;
        if (m_nDateMode == 0 && t > m_ftWindowEnd)
            return false;
    }
    // The size tests are strict: with a 10 KB larger bound, a file of exactly 10,240 bytes fails.
    if (m_bLarger && !(item.GetSize() > m_nLargerBytes))
        return false;
    if (m_bSmaller && !(item.GetSize() < m_nSmallerBytes))
        return false;
    return true;
}

bool CRunValues::PassesFolderFilter(std::string_view strFolderName) const {
    if (m_nFolderMode == 0)
        return true;
    std::string lower = LowerAscii(strFolderName);
    bool bListed = false;
    for (const CNamePattern& p : m_arrFolderPatterns)
        if (p.Match(lower)) {
            bListed = true;
            break;
        }
    // Mode 2 keeps only listed folders, and any other nonzero mode skips them.
    return m_nFolderMode == 2 ? bListed : !bListed;
}
