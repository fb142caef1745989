#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// The memory a run may use: the results it keeps and what its walks hold (folders known but not
// yet listed, listings not yet added). Every thread of a run may call; the counts are atomic.
class CMemoryBudget {
public:
    void SetLimit(std::size_t nBytes) { m_nLimit.store(nBytes, std::memory_order_relaxed); }
    std::size_t Limit() const { return m_nLimit.load(std::memory_order_relaxed); }
    // The result set's size, as its owner counts it.
    void SetResultBytes(std::size_t nBytes) {
        m_nResultBytes.store(nBytes, std::memory_order_relaxed);
    }
    // A walk takes (positive) or gives back (negative) bytes.
    void ChargeWalk(int64_t nBytes) { m_nWalkBytes.fetch_add(nBytes, std::memory_order_relaxed); }
    std::size_t Used() const {
        const int64_t nWalk = m_nWalkBytes.load(std::memory_order_relaxed);
        return m_nResultBytes.load(std::memory_order_relaxed) + std::size_t(nWalk > 0 ? nWalk : 0);
    }
    bool IsExhausted() const { return Used() >= Limit(); }

private:
    std::atomic<std::size_t> m_nLimit{SIZE_MAX};
    std::atomic<std::size_t> m_nResultBytes{0};
    std::atomic<int64_t> m_nWalkBytes{0};
};
