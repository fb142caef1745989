// The view on the results (the current level, or the whole set when there is none), the ways
// results are added, and the history navigation.
#include "engine/SearchEngine.h"

#include "engine/SelectionSummary.h"
#include "log/Log.h"
#include "search/NamePattern.h"
#include "text/PathText.h"

#include <algorithm>

// Reading a level needs the view lock: the level's contents are appended to and permuted under
// it. The set and history locks are then taken inside it, one at a time.
namespace {
// The set index of view row nView, or -1. The caller holds the view lock, and the set lock when
// it reads the item.
int SetIndexOf(const CResultLevel* pLevel, int nSetCount, int nView) {
    if (nView < 0)
        return -1;
    if (!pLevel)
        return nView < nSetCount ? nView : -1;
    if (nView >= int(pLevel->size()))
        return -1;
    const int nSet = int((*pLevel)[std::size_t(nView)]);
    return nSet < nSetCount ? nSet : -1;
}
} // namespace

int CSearchEngine::GetResultCount() const {
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    return pLevel ? int(pLevel->size()) : m_set.GetCount();
}

int CSearchEngine::ViewToSetIndex(int nViewIndex) const {
    std::lock_guard view(m_viewLock);
    return SetIndexOf(m_history.GetCurrentLevel(), m_set.GetCount(), nViewIndex);
}

std::optional<CResultItem> CSearchEngine::GetResult(int nViewIndex) const {
    return m_set.Get(ViewToSetIndex(nViewIndex));
}

int CSearchEngine::FindResult(const CResultItem& item) const {
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    std::lock_guard set(m_set.Lock());
    const int nSetCount = m_set.GetCount();
    const int nCount = pLevel ? int(pLevel->size()) : nSetCount;
    for (int i = 0; i < nCount; ++i) {
        const int nSet = SetIndexOf(pLevel, nSetCount, i);
        if (nSet >= 0 && m_set.EqualsAt(nSet, item))
            return i;
    }
    return -1;
}

int CSearchEngine::FindByName(const std::string& strPattern, int nFirst, int nEnd) const {
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    std::lock_guard set(m_set.Lock());
    const int nSetCount = m_set.GetCount();
    const int nCount = pLevel ? int(pLevel->size()) : nSetCount;
    nFirst = std::max(nFirst, 0);
    if (nEnd < 0 || nEnd > nCount)
        nEnd = nCount;
    if (nFirst >= nEnd)
        return -1;
    CNamePattern pattern;
    pattern.Compile(strPattern);
    std::string lower;
    for (int i = nFirst; i < nEnd; ++i) {
        const int nSet = SetIndexOf(pLevel, nSetCount, i);
        if (nSet < 0)
            continue;
        // Lower-cased in one pass into a buffer reused from row to row.
        const std::string_view name = m_set.RefAt(nSet).name;
        lower.resize(name.size());
        std::transform(name.begin(), name.end(), lower.begin(), LowerAsciiChar);
        if (pattern.Match(lower))
            return i;
    }
    return -1;
}

std::string CSearchEngine::GetFullPath(const CResultItem& item) const {
    return JoinPath(item.m_strFolder, item.m_strName);
}

std::string CSearchEngine::GetSelectionSummary(const std::vector<int>& arrViewIndexes) const {
    CSelectionTally tally;
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    std::lock_guard set(m_set.Lock());
    const int nSetCount = m_set.GetCount();
    for (int nView : arrViewIndexes)
        if (const int nSet = SetIndexOf(pLevel, nSetCount, nView); nSet >= 0)
            tally.Add(m_set.RefAt(nSet));
    return tally.Text();
}

std::string CSearchEngine::GetRangeSummary(const std::vector<CViewRange>& arrRanges) const {
    CSelectionTally tally;
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    std::lock_guard set(m_set.Lock());
    const int nSetCount = m_set.GetCount();
    const int nCount = pLevel ? int(pLevel->size()) : nSetCount;
    for (const CViewRange& range : arrRanges)
        for (int nView = std::max(range.nFirst, 0); nView < std::min(range.nEnd, nCount); ++nView)
            if (const int nSet = SetIndexOf(pLevel, nSetCount, nView); nSet >= 0)
                tally.Add(m_set.RefAt(nSet));
    return tally.Text();
}

bool CSearchEngine::HasRoomForResults() {
    m_budget.SetResultBytes(m_set.GetMemoryBytes());
    if (!m_budget.IsExhausted())
        return true;
    if (!m_bResultCut.exchange(true)) {
        AppendLog("The result has reached its memory limit of " +
                  std::to_string(m_nMemoryBudget >> 20) + " MB: no more results are kept.");
        ReportProblem(ESearchProblem::ResultCut);
    }
    return false;
}

int CSearchEngine::AddResult(const CResultItem& item) {
    if (!HasRoomForResults())
        return -1;
    int nIndex = m_set.Append(item);
    NotifyCount(nIndex + 1);
    return nIndex;
}

int CSearchEngine::AddFtpResult(const CResultItem& item, int nServer) {
    if (!m_run.PassesDateAndSize(item) || !HasRoomForResults())
        return -1;
    int nIndex;
    int nViewCount;
    {
        std::lock_guard view(m_viewLock);
        nIndex = m_set.Append(item);
        AppendToCurrentLevel(uint32_t(nIndex), nViewCount);
        m_context.SetServerIndex(nIndex, nServer);
    }
    NotifyCount(nViewCount);
    return nIndex;
}

// Under the view lock: appends a set index to the current level and gives the view's new count.
void CSearchEngine::AppendToCurrentLevel(uint32_t nSetIndex, int& nNewCount) {
    CResultLevel* pLevel = m_history.GetCurrentLevel();
    if (!pLevel) {
        nNewCount = m_set.GetCount();
        return;
    }
    pLevel->push_back(nSetIndex);
    nNewCount = int(pLevel->size());
}

bool CSearchEngine::ClearResults() {
    if (IsRunning())
        return false;
    {
        // Joins ended workers: never while holding the view lock, which a worker may still wait on.
        std::lock_guard lock(m_workerListLock);
        m_workers.clear();
    }
    std::lock_guard view(m_viewLock);
    m_set.Clear();
    m_history.Clear();
    m_context.Clear();
    return true;
}

void CSearchEngine::BuildTopLevel() {
    std::lock_guard view(m_viewLock);
    m_history.BuildTopLevel(m_set.GetCount());
}

bool CSearchEngine::GoTopLevel(bool bQueryOnly) {
    if (IsRunning() || m_history.GetCurrentPosition() < 2)
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(1);
        ResetSortState();
    }
    return true;
}

bool CSearchEngine::GoBack(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition < 2)
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(nPosition - 1);
        ResetSortState();
    }
    return true;
}

bool CSearchEngine::GoForward(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition == m_history.GetLevelCount())
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(nPosition + 1);
        ResetSortState();
    }
    return true;
}
