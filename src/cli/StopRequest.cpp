#include "StopRequest.h"

#include "results/UnfinishedFiles.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<int> g_nStopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void OnSigint(int) {
    if (g_nStopRequests.fetch_add(1) >= 1) {
        RemoveUnfinishedFiles(); // a save cut short leaves no hidden temporary file
        _exit(130);
    }
}

// The handler is reset to the default on entry and the signal not blocked in it, so the signal
// raised again ends the process the way it would have, and the parent sees which signal it was.
extern "C" void OnTermination(int nSignal) {
    RemoveUnfinishedFiles();
    raise(nSignal);
}
} // namespace

void InstallStopHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    struct sigaction end {};
    end.sa_handler = OnTermination;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(SIGTERM, &end, nullptr);
    sigaction(SIGHUP, &end, nullptr);
}

bool IsCliStopRequested() {
    return g_nStopRequests.load() > 0;
}
void RequestCliStop() {
    g_nStopRequests.fetch_add(1);
}
void ResetCliStop() {
    g_nStopRequests.store(0);
}
