#pragma once
#include <vector>

#include "walk/FtpFindData.h"

// Comparisons of two listings of one folder, made the ways the server's record needs: entry by
// entry on name, kind, size and time, in any order.

// Whether STAT's listing is LIST's, give or take the hidden (dot) files a plain LIST leaves out.
bool StatListsAsList(const std::vector<CFtpFindData>& arrStat,
                     const std::vector<CFtpFindData>& arrList);
// Whether the two listings hold the same entries.
bool SameEntries(const std::vector<CFtpFindData>& a, const std::vector<CFtpFindData>& b);
