#include "EngineTestSupport.h"
#include "TempDir.h"
#include "log/Log.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

CSearchCriteria LocalCriteria(const std::string& strNames = "") {
    CSearchCriteria c;
    c.m_nTarget = TARGET_LOCAL;
    c.m_strNames = strNames;
    return c;
}

Names NarrowedNames(CSearchEngine& engine, const std::string& strNames) {
    EXPECT_TRUE(Narrow(engine, strNames));
    return ViewNames(engine);
}

TEST(RunControl, TargetsThatCannotStart) {
    CSearchEngine engine;
    Seed(engine, {MakeItem("a")});
    CSearchCriteria c = LocalCriteria();
    c.m_nTarget = TARGET_LAN;
    engine.SetCriteria(c);
    EXPECT_FALSE(engine.Start());
    EXPECT_EQ(engine.GetResultCount(), 0) << "the old results were cleared first";
    EXPECT_FALSE(engine.IsRunning());

    AttachLogView(nullptr);
    ClearLog();
    c.m_nTarget = TARGET_FTP;
    engine.SetCriteria(c);
    EXPECT_FALSE(engine.Start());
    EXPECT_EQ(TakePendingLog(), "Please add search target in \"Main\" tab.\nSearch Finished.\n");
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1) << "the new empty level stays";
    EXPECT_EQ(engine.GetResultCount(), 0);
}

TEST(RunControl, StartWhileRunningAndFinishStates) {
    CTempDir dir;
    dir.WriteFile("a.txt", "x");
    CBlockingObserver observer;
    CSearchEngine engine(&observer);
    engine.SetStartFolders({dir.Path().string()});
    engine.SetCriteria(LocalCriteria());
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(observer.WaitEntered());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_FALSE(engine.Start());
    EXPECT_FALSE(engine.Reset(false));
    EXPECT_FALSE(engine.Finish());
    EXPECT_FALSE(engine.GoBack(true));
    engine.RequestStop();
    EXPECT_EQ(engine.IsStopRequested(), 1);
    observer.Release();
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.IsStopRequested(), 0) << "Finish clears the stop request";
    EXPECT_EQ(observer.m_nThreadEnded, 1);
}

TEST(RunControl, ProblemsAreCountedPerRun) {
    CTempDir dir;
    CSearchEngine engine;
    engine.ReportProblem(ESearchProblem::FolderNotListed);
    engine.ReportProblem(ESearchProblem::FolderNotListed);
    engine.ReportProblem(ESearchProblem::ResultCut);
    CSearchProblemCounts counts = engine.GetProblemCounts();
    EXPECT_TRUE(counts.Any());
    EXPECT_EQ(counts.Get(ESearchProblem::ServerNotReached), 0);
    EXPECT_EQ(counts.Get(ESearchProblem::FolderNotListed), 2);
    EXPECT_EQ(counts.Get(ESearchProblem::ResultCut), 1);
    EXPECT_EQ(counts.Get(ESearchProblem::LocalFolderUnreadable), 0);

    engine.SetStartFolders({dir.Path().string()});
    engine.SetCriteria(LocalCriteria());
    ASSERT_TRUE(engine.Start());
    EXPECT_FALSE(engine.GetProblemCounts().Any()) << "a start begins the counts again";
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_FALSE(engine.GetProblemCounts().Any());
}

TEST(RunControl, FinishBuildsTheTopLevelOnce) {
    CTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        dir.WriteFile(name, "x");
    CSearchEngine engine;
    engine.SetStartFolders({dir.Path().string() + "/"});
    engine.SetCriteria(LocalCriteria("*.txt"));
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1);
    EXPECT_EQ(engine.GetHistoryPosition(), 1);
    EXPECT_EQ(engine.GetResultCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.ViewToSetIndex(i), i);
    EXPECT_TRUE(engine.Finish());
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1);
    EXPECT_EQ(engine.GetResultCount(), 3);
}

TEST(LastResultSearch, NarrowsKeepingOrderAndHistory) {
    CSearchEngine engine;
    Seed(engine, {MakeItem("b.txt"), MakeItem("a.doc"), MakeItem("A.TXT"),
                  MakeItem("dir", "/f", 0, 0x10), MakeItem("ab.txt")});
    EXPECT_EQ(NarrowedNames(engine, "*.txt"), (Names{"b.txt", "A.TXT", "ab.txt"}));
    EXPECT_EQ(NarrowedNames(engine, "a*"), (Names{"A.TXT", "ab.txt"}));
    EXPECT_EQ(engine.GetHistoryLevelCount(), 3);

    EXPECT_TRUE(engine.GoBack(false));
    EXPECT_EQ(ViewNames(engine), (Names{"b.txt", "A.TXT", "ab.txt"}));
    EXPECT_TRUE(engine.GoTopLevel(false));
    EXPECT_EQ(engine.GetResultCount(), 5);
    EXPECT_FALSE(engine.GoBack(true));
    EXPECT_TRUE(engine.GoForward(false));
    EXPECT_TRUE(engine.GoForward(false));
    EXPECT_FALSE(engine.GoForward(true));
    EXPECT_EQ(engine.GetHistoryPosition(), 3);

    // Narrowing from level 1 discards levels 2 and 3 first.
    EXPECT_TRUE(engine.GoTopLevel(false));
    EXPECT_EQ(NarrowedNames(engine, ""), (Names{"b.txt", "a.doc", "A.TXT", "dir", "ab.txt"}));
    EXPECT_EQ(engine.GetHistoryLevelCount(), 2);
    CSearchCriteria filesOnly = LocalCriteria();
    filesOnly.m_nTarget = TARGET_LAST_RESULT;
    filesOnly.m_nFileType = 1;
    engine.SetCriteria(filesOnly);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(ViewNames(engine), (Names{"b.txt", "a.doc", "A.TXT", "ab.txt"}));
}

TEST(LastResultSearch, TheViewIsTheNewLevelOnceStartReturns) {
    // Whoever reads the view right after Start (the command line prints it) must never see the
    // old level, however late the search thread runs.
    CBlockingObserver observer;
    CSearchEngine engine(&observer);
    std::vector<CResultItem> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(MakeItem("old" + std::to_string(i)));
    Seed(engine, items);
    CSearchCriteria c = LocalCriteria("none*");
    c.m_nTarget = TARGET_LAST_RESULT;
    engine.SetCriteria(c);
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(engine.GetHistoryPosition(), 2);
    EXPECT_EQ(engine.GetResultCount(), 0);
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.GetResultCount(), 0);
}

TEST(RunControl, TheResultStopsGrowingAtTheMemoryBudget) {
    CTempDir dir;
    for (int i = 0; i < 5; ++i)
        dir.WriteFile("f" + std::to_string(i) + ".txt", "x");
    CSearchEngine engine;
    EXPECT_GT(engine.GetMemoryBudget(), 0u) << "a quarter of the machine's memory by default";
    engine.SetMemoryBudget(1); // the first item's storage takes it all
    engine.SetStartFolders({dir.Path().string()});
    engine.SetCriteria(LocalCriteria("*.txt"));
    AttachLogView(nullptr);
    ClearLog();
    SetLogEnabled(true);
    for (int nRun = 0; nRun < 2; ++nRun) {
        ASSERT_TRUE(engine.Start());
        ASSERT_TRUE(RunToEnd(engine));
        EXPECT_EQ(engine.GetResultCount(), 1);
        EXPECT_EQ(engine.GetProblemCounts().Get(ESearchProblem::ResultCut), 1) << "once per run";
        EXPECT_EQ(TakePendingLog(),
                  "The result has reached its memory limit of 0 MB: no more results are kept.\n");
    }
    EXPECT_EQ(engine.AddFtpResult(MakeItem("late"), 0), -1);
}

TEST(RunControl, MoreServersThanA16BitNumberHoldsAreRefused) {
    CSearchEngine engine;
    CSearchCriteria c = LocalCriteria();
    c.m_nTarget = TARGET_FTP;
    CFtpItem item;
    item.m_strHost = "ftp://127.0.0.1";
    for (int i = 0; i <= kMaxResultServers; ++i)
        c.m_ftpServers.Append(item);
    AttachLogView(nullptr);
    ClearLog();
    engine.SetCriteria(c);
    EXPECT_FALSE(engine.Start());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(TakePendingLog(), "Too many FTP servers: 65536 (at most 65535).\n");
}

TEST(LastResultSearch, NothingToNarrowAddsNoLevel) {
    CSearchEngine engine;
    EXPECT_EQ(NarrowedNames(engine, "*.txt"), Names{});
    EXPECT_EQ(engine.GetHistoryLevelCount(), 0);
    Seed(engine, {});
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1) << "a top level of an empty set";
    NarrowedNames(engine, "*");
    EXPECT_EQ(engine.GetHistoryLevelCount(), 1);
}

TEST(History, NavigationRules) {
    CSearchEngine engine;
    EXPECT_FALSE(engine.GoBack(true));
    EXPECT_FALSE(engine.GoForward(true) && engine.GetHistoryLevelCount() > 0);
    Seed(engine, {MakeItem("a")});
    EXPECT_FALSE(engine.GoBack(true));
    EXPECT_FALSE(engine.GoForward(true));
    EXPECT_FALSE(engine.GoTopLevel(true));
    engine.ClearResults();
    EXPECT_EQ(engine.GetResultCount(), 0);
    EXPECT_EQ(engine.GetHistoryLevelCount(), 0);
    EXPECT_FALSE(engine.HasFtpResults());
}

TEST(ResultView, GetResultRangeAndFindResult) {
    CSearchEngine engine;
    engine.AddResult(MakeItem("One"));
    engine.AddResult(MakeItem("two"));
    EXPECT_EQ(engine.GetResultCount(), 2) << "with no level the view is the whole set";
    EXPECT_FALSE(engine.GetResult(-1));
    EXPECT_FALSE(engine.GetResult(2));
    EXPECT_EQ(engine.FindResult(MakeItem("two")), 1);
    EXPECT_EQ(engine.FindResult(MakeItem("one")), -1) << "letter case matters";
    CResultItem bigger = MakeItem("two");
    bigger.SetSize(1ULL << 32);
    EXPECT_EQ(engine.FindResult(bigger), -1);
}

TEST(ResultView, FindByName) {
    CSearchEngine engine;
    Seed(engine,
         {MakeItem("readme"), MakeItem("notes.txt"), MakeItem("play.mp3"), MakeItem("b.TXT")});
    EXPECT_EQ(engine.FindByName("*.TXT", 0, -1), 1);
    EXPECT_EQ(engine.FindByName("*.TXT", 2, -1), 3);
    EXPECT_EQ(engine.FindByName("*.TXT", 2, 3), -1);
    EXPECT_EQ(engine.FindByName("play*", -5, 100), 2);
    EXPECT_EQ(engine.FindByName("*", 4, -1), -1);
    EXPECT_EQ(engine.FindByName("*.", 0, -1), 0);
}

TEST(ResultView, SelectionSummary) {
    struct Case {
        std::vector<uint64_t> sizes;
        bool folders;
        std::string text;
    };
    const Case cases[] = {
        {{1024}, false, "1 object(s) selected\t1024 bytes"},
        {{1025}, false, "1 object(s) selected\t2 KB"},
        {{1048576}, false, "1 object(s) selected\t1025 KB"},
        {{1048577}, false, "1 object(s) selected\t1.00 MB"},
        {{3ULL << 30}, false, "1 object(s) selected\t3.00 GB"},
        {{5ULL << 30}, false, "1 object(s) selected\t5.00 GB"},
        {{10, 20}, true, "2 object(s) selected"},
        {{}, false, ""},
    };
    for (const Case& k : cases) {
        CSearchEngine engine;
        std::vector<int> selected;
        for (uint64_t size : k.sizes) {
            selected.push_back(engine.AddResult(
                MakeItem("x", "/f", size, k.folders ? FILE_ATTRIBUTE_DIRECTORY : 0)));
        }
        selected.push_back(99); // a vanished row counts for nothing
        EXPECT_EQ(engine.GetSelectionSummary(selected), k.text);
    }
}

TEST(Sort, LevelReversesOnSecondClickWholeSetResorts) {
    CSearchEngine engine;
    for (const char* name : {"b", "C", "a"})
        engine.AddResult(MakeItem(name));
    engine.AddResult(MakeItem("dir", "/f", 0, FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"dir", "a", "b", "C"}));
    EXPECT_TRUE(engine.SortByColumn(COLUMN_NAME));
    EXPECT_EQ(ViewNames(engine), (Names{"C", "b", "a", "dir"})) << "folders after files descending";
    EXPECT_TRUE(engine.IsSortDescending());

    engine.BuildTopLevel();
    EXPECT_TRUE(engine.SortByColumn(COLUMN_SIZE));
    EXPECT_FALSE(engine.IsSortDescending());
    EXPECT_TRUE(
        engine.SortByColumn(COLUMN_SIZE)); // same column on a finished level: reversed in place
    EXPECT_TRUE(engine.IsSortDescending()) << "a reversal is the descending order";
    EXPECT_EQ(ViewNames(engine), (Names{"C", "b", "a", "dir"}));
    EXPECT_FALSE(engine.SortByColumn(kColumnCount));
    EXPECT_FALSE(engine.SortByColumn(-1));
    ASSERT_TRUE(engine.Reset(false));
    EXPECT_EQ(engine.GetSortColumn(), -1);
    EXPECT_FALSE(engine.SortByColumn(COLUMN_NAME)) << "an empty view is not sorted";
}

TEST(Sort, Columns) {
    auto sorted = [](int nColumn, std::vector<CResultItem> items) {
        CSearchEngine engine;
        Seed(engine, items);
        engine.SortByColumn(nColumn);
        return ViewNames(engine);
    };
    EXPECT_EQ(
        sorted(COLUMN_FOLDER, {MakeItem("b", "/Y"), MakeItem("a", "/y"), MakeItem("c", "/x")}),
        (Names{"c", "a", "b"}));
    EXPECT_EQ(sorted(COLUMN_SIZE, {MakeItem("b", "/f", 1ULL << 32), MakeItem("a", "/f", 5),
                                   MakeItem("c", "/f", 5)}),
              (Names{"a", "c", "b"}));
    EXPECT_EQ(sorted(COLUMN_TYPE, {MakeItem("z.TXT"), MakeItem("a.zip"), MakeItem(".profile"),
                                   MakeItem("m.txt")}),
              (Names{".profile", "m.txt", "z.TXT", "a.zip"}));
    CResultItem older = MakeItem("new"), newer = MakeItem("old");
    older.m_ftLastWrite = 5;
    newer.m_ftLastWrite = 1;
    EXPECT_EQ(sorted(COLUMN_MODIFIED, {older, newer}), (Names{"old", "new"}));
}

TEST(FtpResults, AddFtpResultFiltersAndRecordsTheServer) {
    CSearchEngine engine;
    CSearchCriteria c;
    c.m_nTarget = TARGET_FTP;
    c.m_bSmaller = 1;
    c.m_nSmallerKB = 1;
    engine.SetCriteria(c);
    engine.Start(); // no servers: leaves one empty level for the results
    EXPECT_EQ(engine.AddFtpResult(MakeItem("big", "ftp://h", 4096), 0), -1);
    EXPECT_EQ(engine.AddFtpResult(MakeItem("a", "ftp://h", 10), 3), 0);
    EXPECT_EQ(engine.AddFtpResult(MakeItem("b", "ftp://h", 10), 1), 1);
    EXPECT_EQ(engine.GetResultCount(), 2);
    EXPECT_EQ(engine.GetServerNumber(0), 3);
    EXPECT_EQ(engine.GetServerNumber(1), 1);
}

TEST(FtpResults, ParallelAppendsKeepLevelSetAndServersConsistent) {
    CSearchEngine engine;
    CSearchCriteria c;
    c.m_nTarget = TARGET_FTP;
    engine.SetCriteria(c);
    engine.Start();
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                engine.AddFtpResult(MakeItem(std::to_string(t), "ftp://h/" + std::to_string(i % 7)),
                                    t);
        });
    // The user-interface thread reads and sorts while the workers append.
    for (int i = 0; i < 20; ++i) {
        engine.SortByColumn(i % kColumnCount);
        engine.GetResult(engine.GetResultCount() / 2);
    }
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(engine.GetResultCount(), kThreads * kEach);
    for (int v = 0; v < engine.GetResultCount(); ++v) {
        EXPECT_EQ(std::to_string(engine.GetServerNumber(v)), engine.GetResult(v)->m_strName);
    }
}

} // namespace
