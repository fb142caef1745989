#pragma once
// Measures the largest single allocation made through operator new while a probe is alive, so
// that tests can show that no count or length read from a file is trusted for allocation.
//
// AllocationProbe.cpp replaces the global operator new; a test program that uses the probe
// compiles it once.
#include <atomic>
#include <cstddef>

namespace allocation_probe {
inline std::atomic<bool> g_bActive{false};
inline std::atomic<std::size_t> g_nLargest{0};

inline void Record(std::size_t nBytes) {
    if (!g_bActive.load(std::memory_order_relaxed))
        return;
    std::size_t nOld = g_nLargest.load(std::memory_order_relaxed);
    while (nBytes > nOld && !g_nLargest.compare_exchange_weak(nOld, nBytes)) {
    }
}
} // namespace allocation_probe

class CLargestAllocation {
public:
    CLargestAllocation() {
        allocation_probe::g_nLargest = 0;
        allocation_probe::g_bActive = true;
    }
    ~CLargestAllocation() { allocation_probe::g_bActive = false; }
    std::size_t Get() const { return allocation_probe::g_nLargest; }
};
