// The engine's promises to a front-end: what refuses during a run, what navigation does to the
// sort state, the summaries over rows and ranges, and the shared status texts.
#include "EngineTestSupport.h"
#include "TempDir.h"
#include "engine/StatusTexts.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using Names = std::vector<std::string>;

TEST(EngineContract, CallsThatRefuseDuringARun) {
    CTempDir dir, files;
    dir.WriteFile("a.txt", "x");
    CSearchEngine seeded;
    Seed(seeded, {MakeItem("kept.txt")});
    ASSERT_TRUE(seeded.SaveResultFile(files / "kept.sr"));

    CBlockingObserver observer;
    CSearchEngine engine(&observer);
    const std::size_t budget = engine.GetMemoryBudget();
    ASSERT_TRUE(engine.SetStartFolders({dir.Path().string()}));
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_LOCAL;
    ASSERT_TRUE(engine.SetCriteria(criteria));
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(observer.WaitEntered());

    CRecordingObserver other;
    EXPECT_FALSE(engine.SetObserver(&other));
    EXPECT_FALSE(engine.SetCriteria(criteria));
    EXPECT_FALSE(engine.SetStartFolders({"/"}));
    EXPECT_FALSE(engine.SetMaxWorkers(1));
    EXPECT_FALSE(engine.SetFtpConnections(1));
    EXPECT_FALSE(engine.SetMaxFtpFolders(1));
    EXPECT_FALSE(engine.SetFtpInsecure(true));
    EXPECT_FALSE(engine.SetMemoryBudget(1));
    EXPECT_FALSE(engine.ClearResults());
    EXPECT_FALSE(engine.OpenResultFile(files / "kept.sr"));
    EXPECT_FALSE(engine.SaveLoadResults(false, files / "kept.sr", 310));
    EXPECT_TRUE(engine.SaveResultFile(files / "during.sr")) << "a save takes the view as it is";

    observer.Release();
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(ViewNames(engine), Names{"a.txt"}) << "nothing refused changed the run";
    EXPECT_TRUE(engine.SetObserver(nullptr));
    EXPECT_EQ(engine.GetRunValues().m_nFtpConnections, kDefaultFtpConnections);
    EXPECT_EQ(engine.GetMemoryBudget(), budget);
    EXPECT_TRUE(engine.SetFtpConnections(kMaxFtpConnections + 1));
    EXPECT_EQ(engine.GetRunValues().m_nFtpConnections, kMaxFtpConnections);
    EXPECT_TRUE(engine.ClearResults());
    EXPECT_TRUE(engine.OpenResultFile(files / "kept.sr"));
    EXPECT_EQ(ViewNames(engine), Names{"kept.txt"});
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1);
}

// On each count n it hears (the first 40 of them), checks from the reporting thread that row n-1
// is readable, and from another thread that every engine lock can be taken meanwhile.
class CCountChecker : public ISearchObserver {
public:
    void Attach(const CSearchEngine* pEngine) { m_pEngine = pEngine; }
    void OnResultCount(int nCount) override {
        if (m_nChecked.fetch_add(1) >= 40)
            return;
        if (!m_pEngine->GetResult(nCount - 1))
            ++m_nUnreadable;
        std::future<void> probe = std::async(std::launch::async, [this, nCount] {
            m_pEngine->GetResultCount();            // the view and history locks
            m_pEngine->GetResult(nCount - 1);       // and the set lock
            m_pEngine->IsRunning();                 // the worker-list lock
            m_pEngine->GetQueuedServerCount();      // the queue lock
            m_pEngine->GetServerNumber(nCount - 1); // the server index lock
        });
        if (probe.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ++m_nLockHeld;
        std::lock_guard lock(m_lock);
        m_probes.push_back(std::move(probe)); // a blocked probe ends once the lock is released
    }
    int Checked() const { return std::min(m_nChecked.load(), 40); }

    std::atomic<int> m_nUnreadable{0};
    std::atomic<int> m_nLockHeld{0};

private:
    const CSearchEngine* m_pEngine = nullptr;
    std::atomic<int> m_nChecked{0};
    std::mutex m_lock;
    std::vector<std::future<void>> m_probes;
};

TEST(EngineContract, ACountHeardIsARowReadableWithNoLockHeld) {
    CTempDir dir;
    for (int i = 0; i < 12; ++i)
        dir.WriteFile("f" + std::to_string(i) + ".txt", "x");
    CCountChecker checker;
    CSearchEngine engine(&checker);
    checker.Attach(&engine);

    // The local walk's appends.
    engine.SetStartFolders({dir.Path().string()});
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_LOCAL;
    engine.SetCriteria(criteria);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    ASSERT_EQ(engine.GetResultCount(), 12);

    // The last-result search's appends to its new level.
    criteria.m_nTarget = TARGET_LAST_RESULT;
    criteria.m_strNames = "f1*";
    engine.SetCriteria(criteria);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    ASSERT_EQ(engine.GetResultCount(), 3);

    // FTP appends from several threads to the current level.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&engine, t] {
            for (int i = 0; i < 5; ++i)
                engine.AddFtpResult(MakeItem("ftp" + std::to_string(i), "ftp://h"), t);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(engine.GetResultCount(), 23);

    EXPECT_EQ(checker.Checked(), 35);
    EXPECT_EQ(checker.m_nUnreadable, 0);
    EXPECT_EQ(checker.m_nLockHeld, 0);
}

TEST(EngineContract, NavigationResetsTheSortState) {
    CSearchEngine engine;
    Seed(engine, {MakeItem("b.txt"), MakeItem("c.doc"), MakeItem("a.txt")});
    CSearchCriteria narrow;
    narrow.m_nTarget = TARGET_LAST_RESULT;
    narrow.m_strNames = "*.txt";
    engine.SetCriteria(narrow);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"a.txt", "b.txt"}));

    // Level 1 was never sorted: the click sorts it rather than reversing it.
    ASSERT_TRUE(engine.GoBack(false));
    EXPECT_EQ(engine.GetSortColumn(), -1);
    EXPECT_FALSE(engine.IsSortDescending());
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"a.txt", "b.txt", "c.doc"}));
    EXPECT_FALSE(engine.IsSortDescending());
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"c.doc", "b.txt", "a.txt"}));
    EXPECT_TRUE(engine.IsSortDescending());

    ASSERT_TRUE(engine.GoForward(false));
    EXPECT_EQ(engine.GetSortColumn(), -1);
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"a.txt", "b.txt"}));
    ASSERT_TRUE(engine.GoTopLevel(false));
    EXPECT_EQ(engine.GetSortColumn(), -1);
    EXPECT_TRUE(engine.GoForward(true));
    EXPECT_EQ(engine.GetSortColumn(), -1) << "a query moves nothing";
}

TEST(EngineContract, RangeSummaryCountsEachRowOfTheRanges) {
    CSearchEngine engine;
    Seed(engine, {MakeItem("a", "/f", 1000), MakeItem("b", "/f", 24),
                  MakeItem("d", "/f", 0, FILE_ATTRIBUTE_DIRECTORY), MakeItem("c", "/f", 1)});
    EXPECT_EQ(engine.GetRangeSummary({{0, 4}}), engine.GetSelectionSummary({0, 1, 2, 3}));
    EXPECT_EQ(engine.GetRangeSummary({{0, 2}}), "2 object(s) selected\t1024 bytes");
    EXPECT_EQ(engine.GetRangeSummary({{-3, 1}, {3, 99}}), "2 object(s) selected\t1001 bytes");
    EXPECT_EQ(engine.GetRangeSummary({{2, 3}}), "1 object(s) selected");
    EXPECT_EQ(engine.GetRangeSummary({{4, 9}, {2, 2}}), "");
}

TEST(EngineContract, SharedStatusTexts) {
    EXPECT_EQ(StartStatusText(TARGET_LOCAL), "Searching in Local...");
    EXPECT_EQ(StartStatusText(TARGET_LAN), "Searching in LAN...");
    EXPECT_EQ(StartStatusText(TARGET_FTP), "Searching on FTP server...");
    EXPECT_EQ(StartStatusText(TARGET_LAST_RESULT), "Searching in last result...");
    EXPECT_EQ(FoundCountText(0), "0 file(s) found");
    EXPECT_EQ(SearchFinishedText(12), "Search finished,12 file(s) found");
}

} // namespace
