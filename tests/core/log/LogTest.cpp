/*
 * Exercises the process-wide log. Appends are queued as line-feed-terminated text until taken or
 * until a view attaches. An attached sink is told when text is pending or cleared. Appends are
 * dropped while logging is disabled, and concurrent appends never split a line.
 */
#include "log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct CountingSink : ILogSink {
    std::atomic<int> m_nNotified{0};
    int m_nCleared = 0;
    void OnLogPending() override { ++m_nNotified; }
    void OnLogCleared() override { ++m_nCleared; }
};

class Log : public testing::Test {
protected:
    // The log is shared state, so each test starts, and through TearDown ends, with no view, an
    // empty queue and logging enabled.
    void SetUp() override {
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Log, LinesEndWithOneLineFeed) {
    AppendLog("abc");
    AppendLog("def\n");
    // A missing line feed is added and an existing one is not doubled.
    EXPECT_EQ(TakePendingLog(), "abc\ndef\n");
    EXPECT_EQ(TakePendingLog(), "");
}

TEST_F(Log, QueuedUntilTheViewAttachesThenNotified) {
    AppendLog("one");
    AppendLog("two");
    CountingSink sink;
    // Attaching hands back what was queued before it; after that, one append gives one
    // notification.
    EXPECT_EQ(AttachLogView(&sink), "one\ntwo\n");
    AppendLog("three");
    EXPECT_EQ(sink.m_nNotified, 1);
    EXPECT_EQ(TakePendingLog(), "three\n");
}

TEST_F(Log, DisabledDropsAndClearDiscards) {
    // SetLogEnabled returns the previous setting: true when turning off, false when turning back
    // on.
    EXPECT_TRUE(SetLogEnabled(false));
    AppendLog("dropped");
    EXPECT_FALSE(SetLogEnabled(true));
    AppendLog("queued");
    ClearLog();
    AppendLog("kept");
    EXPECT_EQ(TakePendingLog(), "kept\n");
}

TEST_F(Log, ClearTellsTheAttachedViewOnly) {
    CountingSink sink;
    AttachLogView(&sink);
    AppendLog("old");
    ClearLog();
    EXPECT_EQ(sink.m_nCleared, 1);
    EXPECT_EQ(TakePendingLog(), "");
    AttachLogView(nullptr);
    ClearLog();
    EXPECT_EQ(sink.m_nCleared, 1);
}

// 8 threads × 500 appends gives 4000 lines. Each line ends with its thread's letter, so a line
// mixed with another thread's text would not match the text rebuilt from that letter.
TEST_F(Log, LinesFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                AppendLog("Thread" + std::to_string(t) + ": line " +
                          std::string(40, char('a' + t)));
        });
    for (std::thread& t : threads)
        t.join();
    std::string text = TakePendingLog();
    std::size_t nLines = 0;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = text.substr(start, end - start);
        char c = line.back();
        EXPECT_EQ(line, "Thread" + std::to_string(c - 'a') + ": line " + std::string(40, c));
        ++nLines;
    }
    EXPECT_EQ(nLines, 4000u);
}

} // namespace
