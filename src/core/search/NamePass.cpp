/*
 * Runs each slot over every name in listed order, keeping a flag per name so that a name taken by
 * an earlier slot is skipped by later ones.
 */
#include "search/NamePass.h"

bool TakeNameMatches(const std::vector<CListingPattern>& arrSlots,
                     const std::vector<std::string_view>& arrNames, const std::atomic<int>& bStop,
                     std::vector<std::size_t>& arrTaken) {
    arrTaken.clear();
    std::vector<bool> taken(arrNames.size());
    for (const CListingPattern& slot : arrSlots) {
        for (std::size_t i = 0; i < arrNames.size(); ++i) {
            // Tested before every slot and name pair, so a long pass ends soon after a stop.
            if (bStop.load(std::memory_order_relaxed))
                return false;
            if (taken[i] || !slot.Match(arrNames[i]))
                continue;
            taken[i] = true;
            arrTaken.push_back(i);
        }
    }
    return true;
}
