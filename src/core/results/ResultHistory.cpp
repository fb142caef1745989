/*
 * Each method holds the history lock for its whole body. Levels live behind unique_ptr, so growing
 * or shrinking the vector never moves a level's contents. Position n is vector element n-1.
 */
#include "results/ResultHistory.h"

#include <numeric>

int CResultHistory::GetCurrentPosition() const {
    std::lock_guard lock(m_lock);
    return m_nCurrent;
}

int CResultHistory::GetLevelCount() const {
    std::lock_guard lock(m_lock);
    return int(m_levels.size());
}

CResultLevel* CResultHistory::GetCurrentLevel() const {
    std::lock_guard lock(m_lock);
    return m_nCurrent > 0 ? m_levels[m_nCurrent - 1].get() : nullptr;
}

CResultLevel* CResultHistory::AppendLevel() {
    std::lock_guard lock(m_lock);
    // The resize drops every level after the current one. For example, with three levels at
    // position 1, levels 2 and 3 are deleted, and the new level becomes level 2 at position 2.
    m_levels.resize(m_nCurrent);
    m_levels.push_back(std::make_unique<CResultLevel>());
    m_nCurrent = int(m_levels.size());
    return m_levels.back().get();
}

void CResultHistory::DiscardForward() {
    std::lock_guard lock(m_lock);
    m_levels.resize(m_nCurrent);
}

void CResultHistory::BuildTopLevel(int nCount) {
    std::lock_guard lock(m_lock);
    // Only the first call on an empty history builds the level; later calls change nothing until
    // Clear.
    if (!m_levels.empty())
        return;
    auto level = std::make_unique<CResultLevel>(std::size_t(nCount));
    std::iota(level->begin(), level->end(), 0u);
    m_levels.push_back(std::move(level));
    m_nCurrent = 1;
}

void CResultHistory::Clear() {
    std::lock_guard lock(m_lock);
    m_levels.clear();
    m_nCurrent = 0;
}

void CResultHistory::SetCurrentPosition(int nPosition) {
    std::lock_guard lock(m_lock);
    // Positions outside 1 .. level count, 0 included, are ignored and the current position stays.
    if (nPosition >= 1 && nPosition <= int(m_levels.size()))
        m_nCurrent = nPosition;
}
