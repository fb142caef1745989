/*
 * Keeps the pending log text and the attached view behind one mutex. The enabled flags are atomics
 * read without the lock, so a disabled log costs no locking.
 */
#include "log/Log.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "text/EscapeControl.h"

namespace {
// The log lock guards the pending text and the attached view; it never waits on another lock.
std::mutex g_logLock;
std::string g_strPending;
ILogSink* g_pSink = nullptr;
std::atomic<bool> g_bLogEnabled{true};
std::atomic<bool> g_bDebugLogEnabled{false};
} // namespace

void AppendLog(std::string strLine) {
    if (!g_bLogEnabled.load(std::memory_order_relaxed))
        return;
    // Only one trailing line feed is removed before escaping, so line feeds inside the text become
    // escapes and each append adds exactly one line.
    if (!strLine.empty() && strLine.back() == '\n')
        strLine.pop_back();
    strLine = EscapeControlBytes(strLine) + '\n';
    std::lock_guard lock(g_logLock);
    g_strPending += strLine;
    if (g_pSink)
        g_pSink->OnLogPending();
}

void ClearLog() {
    std::lock_guard lock(g_logLock);
    g_strPending.clear();
    if (g_pSink)
        g_pSink->OnLogCleared();
}

bool SetLogEnabled(bool bEnabled) {
    return g_bLogEnabled.exchange(bEnabled);
}

void AppendDebugLog(std::string strLine) {
    if (IsDebugLogEnabled())
        AppendLog(std::move(strLine));
}

bool SetDebugLogEnabled(bool bEnabled) {
    return g_bDebugLogEnabled.exchange(bEnabled);
}

bool IsDebugLogEnabled() {
    return g_bDebugLogEnabled.load(std::memory_order_relaxed);
}

std::string AttachLogView(ILogSink* pSink) {
    std::lock_guard lock(g_logLock);
    g_pSink = pSink;
    // The collected text goes to the new view and pending is left empty, so no line is handed over
    // twice.
    return std::exchange(g_strPending, {});
}

std::string TakePendingLog() {
    std::lock_guard lock(g_logLock);
    return std::exchange(g_strPending, {});
}
