/*
 * Keeps registered paths in a fixed array of atomic pointers. Slots are claimed and freed by
 * compare-exchange, so threads need no lock and a signal handler can read the slots.
 */
#include "results/UnfinishedFiles.h"

#include <atomic>
#include <unistd.h>

namespace {
std::atomic<const char*> g_arrPaths[kMaxUnfinishedFiles];
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");
} // namespace

void RegisterUnfinishedFile(const char* pszPath) {
    for (std::atomic<const char*>& slot : g_arrPaths) {
        const char* pszEmpty = nullptr;
        // A slot is taken only while it holds null. When all are taken, the loop ends and the path
        // is not kept.
        if (slot.compare_exchange_strong(pszEmpty, pszPath))
            return;
    }
}

void UnregisterUnfinishedFile(const char* pszPath) {
    for (std::atomic<const char*>& slot : g_arrPaths) {
        const char* pszExpected = pszPath;
        if (slot.compare_exchange_strong(pszExpected, nullptr))
            return;
    }
}

void RemoveUnfinishedFiles() {
    for (std::atomic<const char*>& slot : g_arrPaths)
        if (const char* pszPath = slot.load())
            ::unlink(pszPath);
}
