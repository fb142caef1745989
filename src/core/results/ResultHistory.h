#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One result level: indexes into the result set, in the order the list shows them.
using CResultLevel = std::vector<uint32_t>;

// The levels that successive narrowings create. Level 1 is element 0; the current position is
// 1-based, 0 when there is no level (the view is then the whole result set).
//
// The history lock guards the list of levels. The current position and the level count change
// only on the user-interface thread while no search runs, or on the last-result search thread
// under the engine's view lock; the contents of a level are appended to and permuted only under
// the view lock. Levels are owned here and never move, so a level pointer stays valid until the
// history is cleared or the level is discarded.
class CResultHistory {
public:
    int GetCurrentPosition() const;
    int GetLevelCount() const;
    // The level shown (the one at the current position), or nullptr when there is none.
    CResultLevel* GetCurrentLevel() const;

    // Appends an empty level after the current one and makes it current; returns it. The levels
    // after the current one must have been discarded first.
    CResultLevel* AppendLevel();
    // Deletes every level after the current position.
    void DiscardForward();
    // Appends a level holding 0 .. nCount-1 and makes it current, when there is no level yet.
    void BuildTopLevel(int nCount);
    void Clear();
    // Moves the current position (1 .. level count).
    void SetCurrentPosition(int nPosition);

    std::recursive_mutex& Lock() const { return m_lock; }

private:
    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<CResultLevel>> m_levels;
    int m_nCurrent = 0;
};
