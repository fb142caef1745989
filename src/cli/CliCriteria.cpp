#include "CliCriteria.h"

#include "options/FolderList.h"
#include "options/FtpImport.h"
#include "search/FileTime.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace {
int ChoiceIndex(const std::string& strValue, std::initializer_list<const char*> choices) {
    int i = 0;
    for (const char* choice : choices) {
        if (strValue == choice)
            return i;
        ++i;
    }
    throw std::invalid_argument("unknown value '" + strValue + "'");
}

int PeriodUnit(const std::string& strUnit) {
    for (auto [name, unit] :
         {std::pair{"months", 0}, {"month", 0}, {"weeks", 1}, {"week", 1}, {"days", 2}, {"day", 2}})
        if (strUnit == name)
            return unit;
    throw std::invalid_argument("--during: the unit must be months, weeks or days, not '" +
                                strUnit + "'");
}

uint32_t ParseCount(const std::string& strCount) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(strCount.data(), strCount.data() + strCount.size(), n);
    if (ec != std::errc() || end != strCount.data() + strCount.size())
        throw std::invalid_argument("--during: '" + strCount + "' is not a whole number");
    return n;
}

void AddServers(const CCliOptions& o, CFtpServerList& servers) {
    for (const std::string& line : o.arrServerLines) {
        std::optional<CFtpItem> item = ParseFtpImportLine(line);
        if (!item)
            throw std::invalid_argument("not a server line (ftp://host...): '" + line + "'");
        servers.Append(*item);
    }
    for (const std::string& file : o.arrServerFiles) {
        CFtpServerList list;
        list.LoadOrImport(file);
        for (int i = 0; i < list.GetCount(); ++i)
            servers.Append(list.GetItem(i));
    }
}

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
        if (c.m_timeFrom > c.m_timeTo)
            throw std::invalid_argument("--between: the first date is after the second");
    } else if (!o.arrDuring.empty()) {
        c.m_nDateMode = 1;
        c.m_nPeriodCount = ParseCount(o.arrDuring[0]);
        c.m_nPeriodUnit = PeriodUnit(o.arrDuring[1]);
    }
}
} // namespace

std::time_t ParseCliDate(const std::string& strDate) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(strDate.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1970 ||
        m < 1 || m > 12 || d < 1 || d > 31)
        throw std::invalid_argument("'" + strDate + "' is not a date of the form YYYY-MM-DD");
    return std::time_t(UnixFromFileTime(FileTimeFromLocal(y, m, d, 0, 0, 0)));
}

CSearchCriteria BuildCliCriteria(const CCliOptions& o) {
    CSearchCriteria c;
    if (!o.strConfig.empty())
        c.SaveLoadFile(false, o.strConfig, 310);
    if (!o.arrLocalFolders.empty()) {
        c.m_nTarget = TARGET_LOCAL;
    } else if (!o.strInResult.empty()) {
        c.m_nTarget = TARGET_LAST_RESULT;
    } else {
        c.m_nTarget = TARGET_FTP;
        AddServers(o, c.m_ftpServers);
        if (c.m_ftpServers.GetCount() == 0)
            throw std::invalid_argument(
                "no server given: use -s, --servers, --local or --in-result (see --help)");
    }
    if (o.strNames)
        c.m_strNames = *o.strNames;
    if (o.strType)
        c.m_nFileType = ChoiceIndex(*o.strType, {"all", "files", "folders"});
    if (o.bNoSubfolders)
        c.m_bIncludeSubfolders = 0;
    SetFolders(o, c);
    SetDate(o, c);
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
