#pragma once
#include <compare>
#include <cstdint>

#include "results/ResultSet.h"
#include "text/AsciiText.h"

// The result list's sort order for a column (COLUMN_NAME ... COLUMN_MODIFIED),
// ascending: folders before files, then the column, then the name (case-insensitive).
// Returns <0, 0 or >0. Any other column compares equal.
int CompareResults(const CResultRef& a, const CResultRef& b, int nColumn);

// A coarse, copy-friendly form of CompareResults for sorting many results: when the key of a
// is less than the key of b, CompareResults(a, b) < 0 (and the other way round); equal keys say
// nothing and need CompareResults. Bit 63 of m_nMajor is set for files; below it come the first
// 23 lower-cased bytes of the name (zero-padded, big-endian), or the first 15 of the extension
// and then 8 of the name, or the column's value (for the folder column: nFolderRank) and then 16
// bytes of the name. nFolderRank is the folder's place among the folders being sorted, in
// CompareNoCase order, folders that compare equal sharing one; other columns ignore it.
struct CSortKey {
    uint64_t m_nMajor = 0;
    uint64_t m_nMinor = 0;
    uint64_t m_nLast = 0;
    auto operator<=>(const CSortKey&) const = default;
};
CSortKey MakeSortKey(const CResultRef& r, int nColumn, uint32_t nFolderRank);

// The extension used for sorting by type: the text after the last '.' when that '.' is not the
// first character, else empty.
std::string_view SortExtension(std::string_view name);
