// Sorting the view by a column of the result list.
#include "engine/ResultCompare.h"
#include "engine/SearchEngine.h"

#include <algorithm>

bool CSearchEngine::SortByColumn(int nColumn) {
    if (nColumn < 0 || nColumn > 4 || GetResultCount() == 0)
        return false;
    std::lock_guard view(m_viewLock);
    CResultLevel* pLevel = m_history.GetCurrentLevel();
    if (pLevel) {
        if (nColumn != m_nSortColumn) {
            m_nSortColumn = nColumn;
            m_bSortDescending = false;
        } else if (IsRunning() || m_bSortedDuringRun) {
            m_bSortDescending = !m_bSortDescending;
        } else {
            // The same column again on a finished level: the level is sorted, so reverse it.
            std::reverse(pLevel->begin(), pLevel->end());
            return true;
        }
    } else if (nColumn == m_nSortColumn) {
        m_bSortDescending = !m_bSortDescending;
    } else {
        m_nSortColumn = nColumn;
        m_bSortDescending = false;
    }
    const bool bDescending = m_bSortDescending;
    auto less = [nColumn, bDescending](const CResultRef& a, const CResultRef& b) {
        int n = CompareResults(a, b, nColumn);
        return bDescending ? n > 0 : n < 0;
    };
    if (pLevel) {
        std::lock_guard set(m_set.Lock());
        std::sort(pLevel->begin(), pLevel->end(), [&](uint32_t a, uint32_t b) {
            return less(m_set.RefAt(int(a)), m_set.RefAt(int(b)));
        });
    } else {
        m_set.Sort(less);
    }
    m_bSortedDuringRun = IsRunning();
    return true;
}
