#pragma once
#include "results/ResultSet.h"

// The result list's sort order for a column (0 name, 1 folder, 2 size, 3 type, 4 modified),
// ascending: folders before files, then the column, then the name (case-insensitive).
// Returns <0, 0 or >0. Any other column compares equal.
int CompareResults(const CResultRef& a, const CResultRef& b, int nColumn);

// The extension used for sorting by type: the text after the last '.' when that '.' is not the
// first character, else empty.
std::string_view SortExtension(std::string_view name);
