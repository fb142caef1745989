#pragma once
#include <cstdint>
#include <string>

#include "results/ResultSet.h"

// The selection summary of the status bar, added up item by item.
class CSelectionTally {
public:
    void Add(const CResultRef& item);
    // "N object(s) selected", then for a selection with files a tab and their total size:
    // "X bytes" up to 1024, "X KB" (size/1024 + 1) up to 1 MB, else "X.XX MB" or "X.XX GB" (two
    // decimals with a '.', whatever the locale). Empty for an empty selection.
    std::string Text() const;

private:
    int m_nCount = 0;
    uint64_t m_nTotal = 0;
    bool m_bAnyFile = false;
};
