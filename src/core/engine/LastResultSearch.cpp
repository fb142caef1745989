// The search in the last result: filters the level being shown into a new level.
#include "engine/SearchEngine.h"

void CSearchEngine::OpenLastResultLevel() {
    m_lastResultSource.clear();
    if (m_set.GetCount() == 0)
        return;
    std::lock_guard view(m_viewLock);
    const CResultLevel* pCurrent = m_history.GetCurrentLevel();
    if (!pCurrent || pCurrent->empty())
        return;
    // A copy: the source must stay as the user left it even if a sort reorders it meanwhile.
    m_lastResultSource = *pCurrent;
    m_history.AppendLevel();
}

void CSearchEngine::SearchLastResult() {
    const CResultLevel source = std::move(m_lastResultSource);
    m_lastResultSource.clear();
    const int nTotal = m_set.GetCount();
    std::string lower;
    for (uint32_t nSet : source) {
        if (int(nSet) >= nTotal)
            continue;
        std::optional<CResultItem> item = m_set.Get(int(nSet));
        if (!item || !m_run.WantsKind(item->m_dwAttributes) || !m_run.PassesDateAndSize(*item))
            continue;
        lower = LowerAscii(item->m_strName);
        bool bMatch = false;
        for (const CNamePattern& pattern : m_run.m_arrNamePatterns)
            if (pattern.Match(lower)) {
                bMatch = true;
                break;
            }
        if (!bMatch)
            continue;
        int nViewCount;
        {
            std::lock_guard view(m_viewLock);
            AppendToCurrentLevel(nSet, nViewCount);
        }
        NotifyCount(nViewCount);
    }
}
