#pragma once
#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "search/NamePattern.h"

// The name pass over one folder's entries, the same for the local walk and the FTP walk: slot by
// slot, entries in their listed order; an entry is taken once, at the first slot that matches it.
// Fills arrTaken with the indexes of the taken entries in the order they were taken. Returns
// false when the stop flag was seen set (arrTaken then holds what was taken before).
bool TakeNameMatches(const std::vector<CListingPattern>& arrSlots,
                     const std::vector<std::string_view>& arrNames, const std::atomic<int>& bStop,
                     std::vector<std::size_t>& arrTaken);
