/*
 * Compares two listings of one folder after sorting a copy of each by name, so the order a server
 * sends never matters. StatListsAsList lets STAT hold extra entries whose names start with '.',
 * but every LIST entry must match a STAT entry on name, attributes, size and last-write time.
 * SameEntries needs the two to agree entry for entry, and in count.
 */
#include "ftp/ListingComparison.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// What two listings of one folder must agree on, entry by entry.
auto EntryKey(const CFtpFindData& e) {
    // The name comes first in the tuple, so ordering by this key agrees with the name sort that
    // std::includes relies on.
    return std::tie(e.m_strName, e.m_dwAttributes, e.m_nSize, e.m_ftLastWrite);
}

bool NameLess(const CFtpFindData& a, const CFtpFindData& b) {
    return a.m_strName < b.m_strName;
}

std::vector<CFtpFindData> SortedByName(std::vector<CFtpFindData> entries) {
    std::sort(entries.begin(), entries.end(), NameLess);
    return entries;
}

} // namespace

bool StatListsAsList(const std::vector<CFtpFindData>& arrStatIn,
                     const std::vector<CFtpFindData>& arrListIn) {
    const std::vector<CFtpFindData> arrStat = SortedByName(arrStatIn);
    const std::vector<CFtpFindData> arrList = SortedByName(arrListIn);
    std::vector<CFtpFindData> arrOnlyStat;
    std::set_difference(arrStat.begin(), arrStat.end(), arrList.begin(), arrList.end(),
                        std::back_inserter(arrOnlyStat), NameLess);
    // The size test makes the names found only in STAT account for all of its extra entries. For
    // example, STAT with .a, b and c and LIST with b and c leaves {.a}, and 3 == 2 + 1.
    return arrStat.size() == arrList.size() + arrOnlyStat.size() &&
           std::all_of(arrOnlyStat.begin(), arrOnlyStat.end(),
                       [](const CFtpFindData& e) { return e.m_strName[0] == '.'; }) &&
           std::includes(arrStat.begin(), arrStat.end(), arrList.begin(), arrList.end(),
                         [](const CFtpFindData& a, const CFtpFindData& b) {
                             return EntryKey(a) < EntryKey(b);
                         });
}

bool SameEntries(const std::vector<CFtpFindData>& a, const std::vector<CFtpFindData>& b) {
    const std::vector<CFtpFindData> x = SortedByName(a), y = SortedByName(b);
    return std::equal(
        x.begin(), x.end(), y.begin(), y.end(),
        [](const CFtpFindData& l, const CFtpFindData& r) { return EntryKey(l) == EntryKey(r); });
}
