#include "ftp/ListingFormats.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "search/FileTime.h"
#include "text/AsciiText.h"
#include "text/PathText.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// A listed time may lie a little ahead of our clock (server clock, time zone): beyond this a
// year-less Unix date belongs to an earlier year.
constexpr int64_t kFutureTolerance = 2 * kSecondsPerDay;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, at least one, no overflow.
bool ParseDigits(std::string_view s, uint64_t& n) {
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    n = v;
    return true;
}

// A short decimal field of nMinDigits to nMaxDigits digits.
bool ParseField(std::string_view s, std::size_t nMinDigits, std::size_t nMaxDigits, int& n) {
    uint64_t v = 0;
    if (s.size() < nMinDigits || s.size() > nMaxDigits || !ParseDigits(s, v))
        return false;
    n = int(v);
    return true;
}

struct CDateTime {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    uint32_t nNanoseconds = 0;
};

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

bool IsValidDate(int y, int m, int d) {
    return y >= 1601 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool IsValid(const CDateTime& t) {
    return IsValidDate(t.nYear, t.nMonth, t.nDay) && t.nHour >= 0 && t.nHour <= 23 &&
           t.nMinute >= 0 && t.nMinute <= 59 && t.nSecond >= 0 && t.nSecond <= 60;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t UnixSeconds(const CDateTime& t) {
    int nSecond = t.nSecond > 59 ? 59 : t.nSecond; // a leap second counts as :59
    return DaysFromCivil(t.nYear, t.nMonth, t.nDay) * kSecondsPerDay + t.nHour * 3600 +
           t.nMinute * 60 + nSecond;
}

uint64_t FileTimeOf(const CDateTime& t) {
    return FileTimeFromUnix(UnixSeconds(t), t.nNanoseconds);
}

// ".frac" after the seconds: any number of digits, kept to the nanosecond.
bool ParseFraction(std::string_view s, CDateTime& t) {
    if (s.empty())
        return true;
    if (s[0] != '.' || s.size() < 2)
        return false;
    uint32_t nScale = 100'000'000;
    for (char c : s.substr(1)) {
        if (!IsDigit(c))
            return false;
        t.nNanoseconds += uint32_t(c - '0') * nScale;
        nScale /= 10;
    }
    return true;
}

// "h:mm" or "hh:mm", with ":ss" and ":ss.frac" when bSeconds allows.
bool ParseClock(std::string_view s, bool bSeconds, CDateTime& t) {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || !ParseField(s.substr(0, colon), 1, 2, t.nHour) ||
        !ParseField(s.substr(colon + 1, 2), 2, 2, t.nMinute))
        return false;
    s.remove_prefix(std::min(s.size(), colon + 3));
    if (s.empty())
        return true;
    return bSeconds && s[0] == ':' && ParseField(s.substr(1, 2), 2, 2, t.nSecond) &&
           ParseFraction(s.substr(std::min(s.size(), std::size_t(3))), t);
}

void SetAllTimes(CFtpFindData& entry, uint64_t ft) {
    entry.m_ftCreation = entry.m_ftLastAccess = entry.m_ftLastWrite = ft;
}

// The space-separated words at the start of a line, with their places in it. Only the first
// kMax words are kept: the date columns of a listing line come well before that.
class CWords {
public:
    explicit CWords(std::string_view strLine) : m_strLine(strLine) {
        std::size_t i = 0;
        while (m_nCount < kMax) {
            while (i < strLine.size() && strLine[i] == ' ')
                ++i;
            if (i >= strLine.size())
                break;
            std::size_t j = strLine.find(' ', i);
            if (j == std::string_view::npos)
                j = strLine.size();
            m_arrWords[m_nCount++] = strLine.substr(i, j - i);
            i = j;
        }
    }
    std::size_t Size() const { return m_nCount; }
    std::string_view operator[](std::size_t i) const { return i < m_nCount ? m_arrWords[i] : ""; }
    std::size_t Begin(std::size_t i) const {
        return std::size_t(m_arrWords[i].data() - m_strLine.data());
    }
    std::size_t End(std::size_t i) const { return Begin(i) + m_arrWords[i].size(); }

private:
    static constexpr std::size_t kMax = 16;
    std::string_view m_strLine;
    std::array<std::string_view, kMax> m_arrWords{};
    std::size_t m_nCount = 0;
};

// --- MLSD

// "YYYYMMDDHHMMSS" with an optional ".fraction".
bool ParseMlsdTime(std::string_view s, uint64_t& ft) {
    CDateTime t;
    if (s.size() < 14 || !ParseField(s.substr(0, 4), 4, 4, t.nYear) ||
        !ParseField(s.substr(4, 2), 2, 2, t.nMonth) || !ParseField(s.substr(6, 2), 2, 2, t.nDay) ||
        !ParseField(s.substr(8, 2), 2, 2, t.nHour) ||
        !ParseField(s.substr(10, 2), 2, 2, t.nMinute) ||
        !ParseField(s.substr(12, 2), 2, 2, t.nSecond) || !ParseFraction(s.substr(14), t) ||
        !IsValid(t))
        return false;
    ft = FileTimeOf(t);
    return true;
}

// --- Unix "ls -l"

bool IsPermissions(std::string_view s) {
    if ((s.size() != 10 && s.size() != 11) || std::string_view("-dlbcpsD").find(s[0]) == s.npos)
        return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::string_view("-rwxsStTlL").find(s[i]) == s.npos)
            return false;
    return s.size() == 10 || std::string_view("+@.").find(s[10]) != s.npos;
}

int MonthFromName(std::string_view s) {
    static const std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (s.size() != 3)
        return 0;
    for (std::size_t i = 0; i < kMonths.size(); i += 3)
        if (EqualNoCase(s, kMonths.substr(i, 3)))
            return int(i / 3) + 1;
    return 0;
}

// The latest year in which the month, day and time are not more than the tolerance after now.
bool InferYear(std::time_t tNow, CDateTime& t) {
    std::tm tmNow{};
    gmtime_r(&tNow, &tmNow);
    for (int y = tmNow.tm_year + 1900, nTries = 0; nTries < 8; --y, ++nTries) {
        t.nYear = y;
        if (IsValid(t) && UnixSeconds(t) <= int64_t(tNow) + kFutureTolerance)
            return true;
    }
    return false;
}

// "+hhmm" or "-hhmm" as seconds east of UTC.
bool ParseZone(std::string_view s, int64_t& nOffset) {
    int h = 0, m = 0;
    if (s.size() != 5 || (s[0] != '+' && s[0] != '-') || !ParseField(s.substr(1, 2), 2, 2, h) ||
        !ParseField(s.substr(3, 2), 2, 2, m) || h > 23 || m > 59)
        return false;
    nOffset = (s[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
    return true;
}

// The date columns starting at word i; nLast receives the index of their last word.
bool ParseUnixDate(const CWords& words, std::size_t i, std::time_t tNow, uint64_t& ft,
                   std::size_t& nLast) {
    CDateTime t;
    if (int nMonth = MonthFromName(words[i])) {
        t.nMonth = nMonth;
        if (!ParseField(words[i + 1], 1, 2, t.nDay))
            return false;
        std::string_view third = words[i + 2];
        if (ParseField(third, 4, 4, t.nYear)) { // "Mon dd yyyy"
            nLast = i + 2;
        } else if (ParseClock(third, false, t)) { // "Mon dd hh:mm"
            if (!InferYear(tNow, t))
                return false;
            nLast = i + 2;
        } else if (ParseClock(third, true, t) && ParseField(words[i + 3], 4, 4, t.nYear)) {
            nLast = i + 3; // "Mon dd hh:mm:ss yyyy"
        } else {
            return false;
        }
        if (!IsValid(t))
            return false;
        ft = FileTimeOf(t);
        return true;
    }
    std::string_view date = words[i]; // "yyyy-mm-dd hh:mm[:ss[.frac]] [+hhmm]"
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        !ParseField(date.substr(0, 4), 4, 4, t.nYear) ||
        !ParseField(date.substr(5, 2), 2, 2, t.nMonth) ||
        !ParseField(date.substr(8, 2), 2, 2, t.nDay) || !ParseClock(words[i + 1], true, t) ||
        !IsValid(t))
        return false;
    nLast = i + 1;
    int64_t nZone = 0;
    bool bFraction = words[i + 1].find('.') != std::string_view::npos;
    if (bFraction && ParseZone(words[i + 2], nZone))
        nLast = i + 2;
    ft = FileTimeFromUnix(UnixSeconds(t) - nZone, t.nNanoseconds);
    return true;
}

// The size column before the date at word i: a number, or a device's "major, minor" (size 0).
bool ParseUnixSize(const CWords& words, std::size_t i, uint64_t& nSize) {
    uint64_t a = 0, b = 0;
    std::string_view before = words[i - 1];
    std::size_t comma = before.find(',');
    if (comma != std::string_view::npos) { // "major,minor" in one word
        nSize = 0;
        return ParseDigits(before.substr(0, comma), a) && ParseDigits(before.substr(comma + 1), b);
    }
    std::string_view major = words[i - 2];
    if (i >= 4 && !major.empty() && major.back() == ',' &&
        ParseDigits(major.substr(0, major.size() - 1), a)) {
        nSize = 0;
        return ParseDigits(before, b);
    }
    return ParseDigits(before, nSize);
}

// --- DOS / IIS

bool ParseDosDate(std::string_view s, CDateTime& t) {
    if (s.size() < 8)
        return false;
    char sep = s[2] == '-' || s[2] == '/' ? s[2] : s[4];
    if (sep != '-' && sep != '/')
        return false;
    std::size_t a = s.find(sep), b = s.find(sep, a + 1);
    if (b == std::string_view::npos || s.find(sep, b + 1) != std::string_view::npos)
        return false;
    std::string_view p1 = s.substr(0, a), p2 = s.substr(a + 1, b - a - 1), p3 = s.substr(b + 1);
    if (p1.size() == 4) // yyyy-mm-dd
        return ParseField(p1, 4, 4, t.nYear) && ParseField(p2, 2, 2, t.nMonth) &&
               ParseField(p3, 2, 2, t.nDay);
    if (!ParseField(p1, 2, 2, t.nMonth) || !ParseField(p2, 2, 2, t.nDay))
        return false;
    if (p3.size() == 4)
        return ParseField(p3, 4, 4, t.nYear);
    if (!ParseField(p3, 2, 2, t.nYear))
        return false;
    t.nYear += t.nYear < 69 ? 2000 : 1900; // as POSIX reads two-digit years
    return true;
}

// "hh:mm", "hh:mmAM" or "hh:mm AM"; nNext receives the index of the word after the time.
bool ParseDosTime(const CWords& words, CDateTime& t, std::size_t& nNext) {
    std::string_view s = words[1], suffix;
    nNext = 2;
    if (s.size() > 2 && (LowerAsciiChar(s.back()) == 'm')) {
        suffix = s.substr(s.size() - 2);
        s.remove_suffix(2);
    } else if (EqualNoCase(words[2], "AM") || EqualNoCase(words[2], "PM")) {
        suffix = words[2];
        nNext = 3;
    }
    if (!ParseClock(s, false, t))
        return false;
    if (suffix.empty())
        return true;
    bool bPm = EqualNoCase(suffix, "PM");
    if ((!bPm && !EqualNoCase(suffix, "AM")) || t.nHour < 1 || t.nHour > 12)
        return false;
    t.nHour = t.nHour % 12 + (bPm ? 12 : 0);
    return true;
}

// Digits, optionally grouped by thousands with ',' or '.' ("1,234,567").
bool ParseGroupedSize(std::string_view s, uint64_t& nSize) {
    std::size_t sep = s.find_first_of(",.");
    if (sep == std::string_view::npos)
        return ParseDigits(s, nSize);
    char c = s[sep];
    if (sep == 0 || sep > 3)
        return false;
    std::string digits(s.substr(0, sep));
    for (std::size_t i = sep; i < s.size(); i += 4) {
        if (s[i] != c || i + 4 > s.size())
            return false;
        digits += s.substr(i + 1, 3);
    }
    return ParseDigits(digits, nSize);
}

// The facts of an MLSD line, each handed to onFact(name, value); false when the line has no
// fact part ("fact=value;...; name": every fact ends with ';'). A fact without a name before an
// '=' is passed over, and bOddFact set.
template <class OnFact>
bool ForEachMlsdFact(std::string_view strLine, std::string_view& name, bool& bOddFact,
                     OnFact onFact) {
    std::size_t space = strLine.find(' ');
    if (space == std::string_view::npos || space == 0 || strLine[space - 1] != ';')
        return false; // servers always send at least the type
    std::string_view facts = strLine.substr(0, space);
    name = strLine.substr(space + 1);
    while (!facts.empty()) {
        std::size_t semi = facts.find(';');
        std::string_view fact = facts.substr(0, semi);
        facts.remove_prefix(semi == std::string_view::npos ? facts.size() : semi + 1);
        if (fact.empty())
            continue;
        std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0)
            bOddFact = true;
        else
            onFact(fact.substr(0, eq), fact.substr(eq + 1));
    }
    return true;
}

bool IsMlsdOwnFolderType(std::string_view value) {
    return EqualNoCase(value, "cdir") || EqualNoCase(value, "pdir");
}

} // namespace

bool ParseMlsdLine(std::string_view strLine, CFtpFindData& entry, bool& bOddFact) {
    entry = CFtpFindData{};
    uint64_t ftModify = 0, ftCreate = 0, nSizd = 0;
    bool bCreate = false, bSize = false, bOwnFolder = false;
    std::string_view name;
    // A fact whose value does not read is left out: the entry keeps what did read (an unknown
    // time or size is 0), so that one odd fact never hides a folder and all below it.
    bool bLine = ForEachMlsdFact(
        strLine, name, bOddFact, [&](std::string_view fact, std::string_view value) {
            if (EqualNoCase(fact, "type")) {
                bOwnFolder = bOwnFolder || IsMlsdOwnFolderType(value);
                if (EqualNoCase(value, "dir"))
                    entry.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
                entry.m_bSymlink = StartsWithNoCase(value, "os.unix=slink") ||
                                   StartsWithNoCase(value, "os.unix=symlink");
            } else if (EqualNoCase(fact, "size")) {
                bSize = ParseDigits(value, entry.m_nSize);
                if (!bSize)
                    entry.m_nSize = 0;
            } else if (EqualNoCase(fact, "sizd")) {
                if (!ParseDigits(value, nSizd))
                    nSizd = 0;
            } else if (EqualNoCase(fact, "modify")) {
                if (!ParseMlsdTime(value, ftModify))
                    ftModify = 0;
            } else if (EqualNoCase(fact, "create")) {
                bCreate = ParseMlsdTime(value, ftCreate);
            } else if (EqualNoCase(fact, "unique")) {
                entry.m_strUnique = value;
            }
        });
    if (!bLine || bOwnFolder)
        return false;
    entry.m_strName = name;
    if (!bSize)
        entry.m_nSize = nSizd;
    SetAllTimes(entry, ftModify);
    if (bCreate)
        entry.m_ftCreation = ftCreate;
    return true;
}

bool ParseMlsdOwnFolderLine(std::string_view strLine, std::string& strUnique) {
    bool bOwnFolder = false, bCurrent = false;
    std::string_view name, unique;
    bool bOddFact = false;
    bool bLine = ForEachMlsdFact(strLine, name, bOddFact,
                                 [&](std::string_view fact, std::string_view value) {
                                     if (EqualNoCase(fact, "type")) {
                                         bOwnFolder = IsMlsdOwnFolderType(value);
                                         bCurrent = EqualNoCase(value, "cdir");
                                     } else if (EqualNoCase(fact, "unique")) {
                                         unique = value;
                                     }
                                 });
    if (!bLine || !bOwnFolder)
        return false;
    if (bCurrent)
        strUnique = unique;
    return true;
}

bool ParseUnixLine(std::string_view strLine, std::time_t tNow, CFtpFindData& entry) {
    CWords words(strLine);
    if (words.Size() < 6 || !IsPermissions(words[0]))
        return false;
    // The date is the first run of words that reads as one, after permissions, owner and size.
    for (std::size_t i = 3; i + 1 < words.Size(); ++i) {
        uint64_t ft = 0, nSize = 0;
        std::size_t nLast = 0;
        if (!ParseUnixDate(words, i, tNow, ft, nLast) || !ParseUnixSize(words, i, nSize))
            continue;
        std::size_t nNameStart = words.End(nLast) + 1;
        if (nNameStart >= strLine.size())
            return false;
        entry = CFtpFindData{};
        std::string_view name = strLine.substr(nNameStart);
        char kind = words[0][0];
        if (kind == 'l') {
            name = name.substr(0, name.find(" -> "));
            entry.m_bSymlink = true;
        } else if (kind == 'd') {
            entry.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
        }
        entry.m_strName = name;
        entry.m_nSize = nSize;
        SetAllTimes(entry, ft);
        return true;
    }
    return false;
}

bool ParseDosLine(std::string_view strLine, CFtpFindData& entry) {
    CWords words(strLine);
    CDateTime t;
    std::size_t k = 0;
    if (words.Size() < 4 || !ParseDosDate(words[0], t) || !ParseDosTime(words, t, k) ||
        !IsValid(t) || k + 1 >= words.Size())
        return false;
    uint64_t nSize = 0;
    bool bFolder = EqualNoCase(words[k], "<DIR>");
    if (!bFolder && !ParseGroupedSize(words[k], nSize))
        return false;
    entry = CFtpFindData{};
    entry.m_strName = strLine.substr(words.Begin(k + 1));
    entry.m_dwAttributes = bFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    entry.m_nSize = nSize;
    SetAllTimes(entry, FileTimeOf(t));
    return true;
}
