/*
 * Turns the parsed command-line options into search criteria. BuildCliCriteria loads the
 * configuration file first, when one is given, so every option applied after it overrides the
 * file's values. It then picks the target and applies names, type, folders, date and size. The
 * helpers reject a bad value by throwing std::invalid_argument with the message shown to the user,
 * which RunCli prints.
 */
#include "CliCriteria.h"

#include "options/FolderList.h"
#include "options/FtpImport.h"
#include "results/ResultContext.h"
#include "search/FileTime.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace {
// Exact, case-sensitive match giving the value's position, e.g. "exclude" in {"all", "exclude",
// "only"} gives 1; any other value throws.
int ChoiceIndex(const std::string& strValue, std::initializer_list<const char*> choices) {
    int i = 0;
    for (const char* choice : choices) {
        if (strValue == choice)
            return i;
        ++i;
    }
    throw std::invalid_argument("unknown value '" + strValue + "'");
}

// Singular and plural map to the same index into kMaxPeriodCounts and kPeriodNames: 0 months, 1
// weeks, 2 days.
int PeriodUnit(const std::string& strUnit) {
    for (auto [name, unit] :
         {std::pair{"months", 0}, {"month", 0}, {"weeks", 1}, {"week", 1}, {"days", 2}, {"day", 2}})
        if (strUnit == name)
            return unit;
    throw std::invalid_argument("--during: the unit must be months, weeks or days, not '" +
                                strUnit + "'");
}

// A hundred years of each unit: months, weeks, days.
constexpr uint32_t kMaxPeriodCounts[] = {1200, 5218, 36525};
constexpr const char* kPeriodNames[] = {"months", "weeks", "days"};
// The last day whose midnight fits in 32-bit seconds since 1970 in every time zone.
constexpr const char* kLastDate = "2106-02-06";

// from_chars into an unsigned type takes only decimal digits, so an empty string, a sign or spaces
// fail, a value beyond 32 bits fails as out of range, and trailing characters fail the end check.
// For example, "36526" days passes parsing but is rejected as "at most 36525 days".
uint32_t ParseCount(const std::string& strCount, int nUnit) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(strCount.data(), strCount.data() + strCount.size(), n);
    if (ec != std::errc() || end != strCount.data() + strCount.size())
        throw std::invalid_argument("--during: '" + strCount + "' is not a whole number");
    if (n > kMaxPeriodCounts[nUnit])
        throw std::invalid_argument("--during: at most " + std::to_string(kMaxPeriodCounts[nUnit]) +
                                    " " + kPeriodNames[nUnit]);
    return n;
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must already be 1 to 12; ParseCliDate checks this before calling.
int DaysInMonth(int y, int m) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Keeps the order given. An inline source must parse as one server line or the whole build fails.
// A file source may be a saved list or text to import.
void AddServers(const CCliOptions& o, CFtpServerList& servers) {
    for (const CCliServerSource& source : o.arrServers) {
        if (!source.bFile) {
            std::optional<CFtpItem> item = ParseFtpImportLine(source.strText);
            if (!item)
                throw std::invalid_argument("not a server line (ftp://host... or "
                                            "sftp://host...): '" +
                                            source.strText + "'");
            servers.Append(*item);
            continue;
        }
        CFtpServerList list;
        list.LoadOrImport(source.strText);
        for (int i = 0; i < list.GetCount(); ++i)
            servers.Append(list.GetItem(i));
    }
}

// The folder mode is set on its own. Patterns from the folders file come first, then each folder
// argument. The configuration's patterns are replaced only when at least one is given.
void SetFolders(const CCliOptions& o, CSearchCriteria& c) {
    if (o.strFolderMode)
        c.m_nFolderMode = ChoiceIndex(*o.strFolderMode, {"all", "exclude", "only"});
    if (o.arrFolders.empty() && o.strFoldersFile.empty())
        return;
    CFolderList folders;
    if (!o.strFoldersFile.empty())
        folders.Load(o.strFoldersFile);
    for (const std::string& folder : o.arrFolders)
        folders.Add(folder);
    c.m_arrFolderPatterns = folders.GetItems();
}

// Any date option switches the date filter on. A missing kind resets it to modified (0) even if
// the configuration held another.
void SetDate(const CCliOptions& o, CSearchCriteria& c) {
    if (!o.strDateKind && o.arrBetween.empty() && o.arrDuring.empty())
        return;
    c.m_bDate = 1;
    c.m_nDateKind =
        o.strDateKind ? ChoiceIndex(*o.strDateKind, {"modified", "created", "accessed"}) : 0;
    if (!o.arrBetween.empty() && !o.arrDuring.empty())
        throw std::invalid_argument("--between and --during cannot be used together");
    if (!o.arrBetween.empty()) {
        c.m_nDateMode = 0;
        c.m_timeFrom = uint32_t(ParseCliDate(o.arrBetween[0]));
        c.m_timeTo = uint32_t(ParseCliDate(o.arrBetween[1]));
        // Equal dates are accepted, giving a single day.
        if (c.m_timeFrom > c.m_timeTo)
            throw std::invalid_argument("--between: the first date is after the second");
    } else if (!o.arrDuring.empty()) {
        c.m_nDateMode = 1;
        // The unit is read before the count because the count's limit depends on it.
        c.m_nPeriodUnit = PeriodUnit(o.arrDuring[1]);
        c.m_nPeriodCount = ParseCount(o.arrDuring[0], c.m_nPeriodUnit);
    }
}
} // namespace

// The trailing %c makes sscanf return 4 when anything follows the day, so only exactly three
// fields pass. For example, "2024-02-30" passes this check, then fails below because
// DaysInMonth(2024, 2) is 29. The date is taken as local midnight.
std::time_t ParseCliDate(const std::string& strDate) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(strDate.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1970 ||
        m < 1 || m > 12 || d < 1)
        throw std::invalid_argument("'" + strDate + "' is not a date of the form YYYY-MM-DD");
    if (d > DaysInMonth(y, m))
        throw std::invalid_argument("'" + strDate + "': that month has only " +
                                    std::to_string(DaysInMonth(y, m)) + " days");
    const int64_t t = UnixFromFileTime(FileTimeFromLocal(y, m, d, 0, 0, 0));
    // The criteria hold dates as 32-bit seconds since 1970 (UTC). A first day of 1970 that
    // starts before that instant in this time zone is taken from the instant itself.
    if (t > int64_t(UINT32_MAX))
        throw std::invalid_argument("'" + strDate + "' is past the last date a search can use (" +
                                    kLastDate + ")");
    return std::time_t(std::max<int64_t>(t, 0));
}

// The target is chosen in order: --local, then --in-result, then servers. The local folders are
// only checked here, each one for existing and being a folder.
CSearchCriteria BuildCliCriteria(const CCliOptions& o) {
    CSearchCriteria c;
    if (!o.strConfig.empty())
        c.SaveLoadFile(false, o.strConfig, int(kFileFormatVersion));
    if (!o.arrLocalFolders.empty()) {
        c.m_nTarget = TARGET_LOCAL;
        for (const std::string& folder : o.arrLocalFolders) {
            struct stat st;
            if (::stat(folder.c_str(), &st) != 0)
                throw std::invalid_argument("--local: '" + folder +
                                            "': " + std::generic_category().message(errno));
            if (!S_ISDIR(st.st_mode))
                throw std::invalid_argument("--local: '" + folder + "' is not a folder");
        }
    } else if (!o.strInResult.empty()) {
        c.m_nTarget = TARGET_LAST_RESULT;
    } else {
        c.m_nTarget = TARGET_FTP;
        AddServers(o, c.m_ftpServers);
        if (c.m_ftpServers.GetCount() == 0)
            throw std::invalid_argument(
                "no server given: use -s, --servers, --local or --in-result (see --help)");
        // The server count is checked after all sources are merged, so one list file alone can
        // exceed kMaxResultServers.
        if (c.m_ftpServers.GetCount() > kMaxResultServers)
            throw std::invalid_argument(
                "too many FTP servers: " + std::to_string(c.m_ftpServers.GetCount()) +
                " (at most " + std::to_string(kMaxResultServers) + ")");
    }
    if (o.strNames)
        c.m_strNames = *o.strNames;
    if (o.strType)
        c.m_nFileType = ChoiceIndex(*o.strType, {"all", "files", "folders"});
    if (o.bNoSubfolders)
        c.m_bIncludeSubfolders = 0;
    SetFolders(o, c);
    SetDate(o, c);
    // Presence, not value, turns the bound on, so a given 0 still sets m_bLarger.
    if (o.nLargerKB) {
        c.m_bLarger = 1;
        c.m_nLargerKB = *o.nLargerKB;
    }
    if (o.nSmallerKB) {
        c.m_bSmaller = 1;
        c.m_nSmallerKB = *o.nSmallerKB;
    }
    return c;
}
