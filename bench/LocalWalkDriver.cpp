// Runs one local walk (target 0) of a folder for a name box and prints how many results it found:
//   LocalWalkDriver FOLDER NAMES
// local_walk.sh times it against find on the same tree.
#include "engine/SearchEngine.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// Wakes the main thread when the search thread has ended.
class CEndObserver : public ISearchObserver {
public:
    void OnSearchThreadEnded() override {
        std::lock_guard lock(m_mutex);
        m_bEnded = true;
        m_ended.notify_one();
    }
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [this] { return m_bEnded; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnded = false;
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER NAMES\n", argv[0]);
        return 2;
    }
    CEndObserver observer;
    CSearchEngine engine(&observer);
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_LOCAL;
    criteria.m_strNames = argv[2];
    engine.SetCriteria(criteria);
    engine.SetStartFolders({argv[1]});
    if (!engine.Start()) {
        std::fprintf(stderr, "the search did not start\n");
        return 1;
    }
    observer.Wait();
    // The thread sets its ended flag just after telling the observer.
    while (engine.IsRunning())
        std::this_thread::yield();
    engine.Finish();
    std::printf("%d\n", engine.GetResultCount());
    return 0;
}
