#include "EngineTestSupport.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "log/Log.h"
#include "search/FileTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Paths = std::vector<std::string>;

// A small tree:  a.txt  b.doc  Temp/t.txt  Temp/deep/d.txt  src/s.txt  src/Temp/x.txt
class LocalWalk : public testing::Test {
protected:
    void SetUp() override {
        for (const char* path :
             {"a.txt", "b.doc", "Temp/t.txt", "Temp/deep/d.txt", "src/s.txt", "src/Temp/x.txt"})
            m_dir.WriteFile(path, "12345");
    }

    // Runs a local walk and returns the found paths relative to the tree, in result order.
    Paths Walk(CSearchCriteria c, std::vector<std::string> arrStart = {}) {
        CSearchEngine engine;
        if (arrStart.empty())
            arrStart = {Root()};
        engine.SetStartFolders(arrStart);
        c.m_nTarget = TARGET_LOCAL;
        engine.SetCriteria(c);
        EXPECT_TRUE(engine.Start());
        EXPECT_TRUE(RunToEnd(engine));
        Paths paths;
        for (int i = 0; i < engine.GetResultCount(); ++i) {
            std::string full = engine.GetFullPath(*engine.GetResult(i));
            paths.push_back(full.starts_with(Root() + "/") ? full.substr(Root().size() + 1) : full);
        }
        return paths;
    }
    static Paths Sorted(Paths p) {
        std::sort(p.begin(), p.end());
        return p;
    }
    std::string Root() const { return m_dir.Path().string(); }

    CTempDir m_dir;
};

CSearchCriteria Names(const std::string& strNames) {
    CSearchCriteria c;
    c.m_strNames = strNames;
    return c;
}

TEST_F(LocalWalk, FindsByNameKindAndSubfolders) {
    EXPECT_EQ(Sorted(Walk(Names("*.TXT"))),
              (Paths{"Temp/deep/d.txt", "Temp/t.txt", "a.txt", "src/Temp/x.txt", "src/s.txt"}));
    CSearchCriteria c = Names("");
    c.m_nFileType = 2;
    EXPECT_EQ(Sorted(Walk(c)), (Paths{"Temp", "Temp/deep", "src", "src/Temp"}));
    c = Names("*.txt");
    c.m_bIncludeSubfolders = 0;
    EXPECT_EQ(Walk(c), (Paths{"a.txt"}));
}

TEST_F(LocalWalk, FolderMatchesComeBeforeSubfolders) {
    Paths found = Walk(Names("*.txt"));
    auto position = [&](const std::string& p) {
        return std::find(found.begin(), found.end(), p) - found.begin();
    };
    EXPECT_EQ(position("a.txt"), 0);
    EXPECT_LT(position("Temp/t.txt"), position("Temp/deep/d.txt"));
}

TEST_F(LocalWalk, AnEntryMatchedBySeveralSlotsIsFoundOnce) {
    EXPECT_EQ(Walk(Names("*.txt a* *.doc")).size(), 6u);
    CSearchCriteria c = Names("*.txt a*");
    c.m_bIncludeSubfolders = 0;
    EXPECT_EQ(Walk(c), (Paths{"a.txt"}));
}

TEST_F(LocalWalk, FolderModes) {
    CSearchCriteria c = Names("*.txt");
    c.m_nFolderMode = 1;
    c.m_arrFolderPatterns = {"temp"};
    EXPECT_EQ(Sorted(Walk(c)), (Paths{"a.txt", "src/s.txt"})) << "Temp is skipped at every level";

    c.m_nFolderMode = 2;
    c.m_arrFolderPatterns = {"temp"};
    EXPECT_EQ(Walk(c), Paths{}) << "the start folder itself must pass";
    c.m_arrFolderPatterns = {"temp", m_dir.Path().filename().string()}; // the start folder's name
    EXPECT_EQ(Walk(c).size(), 5u) << "a start folder that passes opens its whole subtree";
    EXPECT_EQ(Sorted(Walk(c, {Root() + "/src/Temp", Root() + "/Temp/"})),
              (Paths{"Temp/deep/d.txt", "Temp/t.txt", "src/Temp/x.txt"}))
        << "every start folder is walked, a trailing '/' dropped";
}

TEST_F(LocalWalk, SizesDatesAndTimes) {
    m_dir.WriteFile("big.bin", std::string(3000, 'x'));
    CSearchCriteria c = Names("*.bin *.doc");
    c.m_bLarger = 1;
    c.m_nLargerKB = 2;
    EXPECT_EQ(Walk(c), (Paths{"big.bin"}));

    CSearchEngine engine;
    engine.SetStartFolders({Root()});
    engine.SetCriteria(Names("b.doc"));
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    ASSERT_EQ(engine.GetResultCount(), 1);
    CResultItem item = *engine.GetResult(0);
    struct stat st;
    ASSERT_EQ(stat((Root() + "/b.doc").c_str(), &st), 0);
    EXPECT_EQ(item.GetSize(), 5u);
    EXPECT_EQ(item.m_ftLastWrite, FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    EXPECT_NE(item.m_ftCreation, 0u);
    EXPECT_EQ(item.m_strFolder, Root());
}

TEST_F(LocalWalk, SymbolicLinksAreEntriesNeverFollowed) {
    std::filesystem::create_directory_symlink(Root(), Root() + "/loop");
    std::filesystem::create_symlink(Root() + "/a.txt", Root() + "/link.txt");
    Paths found = Walk(Names(""));
    EXPECT_EQ(std::count(found.begin(), found.end(), "loop"), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), "link.txt"), 1);
    for (const std::string& p : found)
        EXPECT_FALSE(p.starts_with("loop/")) << p;
}

TEST_F(LocalWalk, UnreadableAndMissingFoldersAreSkipped) {
    EXPECT_EQ(Walk(Names("*"), {Root() + "/missing"}), Paths{});
    CSearchCriteria c = Names("");
    c.m_nFileType = 1;
    EXPECT_EQ(Walk(c, {Root() + "/src/s.txt"}), Paths{}) << "a file as start folder finds nothing";
}

TEST_F(LocalWalk, AnUnreadableFolderIsLoggedAndCounted) {
    chmod((m_dir / "Temp").c_str(), 0);
    ASSERT_TRUE(GiveToOrdinaryUser(m_dir.Path()));
    // Checked in the walking process; its exit status says which check failed.
    const int nFailed = AsOrdinaryUser([&] {
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
        CSearchEngine engine;
        engine.SetStartFolders({Root()});
        CSearchCriteria c = Names("*.txt");
        c.m_nTarget = TARGET_LOCAL;
        engine.SetCriteria(c);
        if (!engine.Start() || !RunToEnd(engine))
            return 1;
        if (engine.GetProblemCounts().Get(ESearchProblem::LocalFolderUnreadable) != 1)
            return 2;
        if (TakePendingLog() !=
            "Could not read folder " + (m_dir / "Temp") + ": Permission denied\n")
            return 3;
        return engine.GetResultCount() == 3 ? 0 : 4;
    });
    chmod((m_dir / "Temp").c_str(), 0755);
    EXPECT_EQ(nFailed, 0) << "1 no run, 2 not counted, 3 no log line, 4 wrong results";
}

// A chain of nLevels folders "d" below root with "f.txt" at the levels given, made and removed
// through descriptors held open (its full path is longer than the system takes); the limit of
// open files is raised for the chain's life.
class CDeepChain {
public:
    CDeepChain(const std::string& strRoot, int nLevels, const std::vector<int>& arrFileLevels) {
        getrlimit(RLIMIT_NOFILE, &m_oldLimit);
        rlimit limit = m_oldLimit;
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, rlim_t(nLevels) + 256);
        setrlimit(RLIMIT_NOFILE, &limit);
        m_arrFds.push_back(open(strRoot.c_str(), O_RDONLY | O_DIRECTORY));
        for (int nLevel = 1; nLevel <= nLevels && m_arrFds.back() >= 0; ++nLevel) {
            mkdirat(m_arrFds.back(), "d", 0755);
            m_arrFds.push_back(openat(m_arrFds.back(), "d", O_RDONLY | O_DIRECTORY));
            if (std::find(arrFileLevels.begin(), arrFileLevels.end(), nLevel) !=
                arrFileLevels.end())
                close(openat(m_arrFds.back(), "f.txt", O_WRONLY | O_CREAT, 0644));
        }
    }
    ~CDeepChain() {
        for (std::size_t i = m_arrFds.size(); i-- > 0;) {
            unlinkat(m_arrFds[i], "f.txt", 0);
            unlinkat(m_arrFds[i], "d", AT_REMOVEDIR);
            close(m_arrFds[i]);
        }
        setrlimit(RLIMIT_NOFILE, &m_oldLimit);
    }
    CDeepChain(const CDeepChain&) = delete;
    CDeepChain& operator=(const CDeepChain&) = delete;

private:
    std::vector<int> m_arrFds; // the root, then each level
    rlimit m_oldLimit{};
};

#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSmallStack = 0; // the usual size
#else
constexpr std::size_t kSmallStack = 256 * 1024;
#endif

// Threads created while the object lives get a stack of nBytes (0: the usual size).
class CSmallThreadStacks {
public:
    explicit CSmallThreadStacks(std::size_t nBytes) {
        pthread_getattr_default_np(&m_old);
        if (nBytes == 0)
            return;
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, nBytes);
        pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
    }
    ~CSmallThreadStacks() {
        pthread_setattr_default_np(&m_old);
        pthread_attr_destroy(&m_old);
    }
    CSmallThreadStacks(const CSmallThreadStacks&) = delete;
    CSmallThreadStacks& operator=(const CSmallThreadStacks&) = delete;

private:
    pthread_attr_t m_old;
};

TEST(LocalWalkDepth, ADeepTreeNeedsNoDeepStack) {
    // In memory where the system has such a folder: removing the chain from a disk takes seconds.
    CTempDir dir(std::filesystem::is_directory("/dev/shm")
                     ? std::filesystem::path("/dev/shm")
                     : std::filesystem::temp_directory_path());
    CDeepChain chain(dir.Path().string(), 3000, {100, 2500});
    CSearchEngine engine;
    engine.SetStartFolders({dir.Path().string()});
    CSearchCriteria c = Names("*.txt");
    c.m_nTarget = TARGET_LOCAL;
    engine.SetCriteria(c);
    {
        // The search thread gets a small stack: a walk that recursed per level would run out of
        // it long before the bottom. (ThreadSanitizer needs the usual stack for itself.)
        CSmallThreadStacks small(kSmallStack);
        ASSERT_TRUE(engine.Start());
    }
    ASSERT_TRUE(RunToEnd(engine));
    std::string strLevel100 = dir.Path().string();
    for (int i = 0; i < 100; ++i)
        strLevel100 += "/d";
    ASSERT_EQ(engine.GetResultCount(), 1) << "level 2500 is past the longest path";
    EXPECT_EQ(engine.GetFullPath(*engine.GetResult(0)), strLevel100 + "/f.txt");
    EXPECT_EQ(engine.GetProblemCounts().Get(ESearchProblem::ResultCut), 1);
}

TEST_F(LocalWalk, RootStartFolderKeepsItsName) {
    CSearchCriteria c = Names("no-such-name-anywhere-*.zzz");
    c.m_nFolderMode = 2;
    c.m_arrFolderPatterns = {"/"};
    c.m_bIncludeSubfolders = 0;
    CSearchEngine engine;
    CRecordingObserver observer;
    engine.SetObserver(&observer);
    engine.SetStartFolders({"/"});
    engine.SetCriteria(c);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(observer.Status(), (std::vector<std::string>{"/"})) << "the root passes as \"/\"";
}

TEST_F(LocalWalk, StopEndsTheWalkEarly) {
    for (int i = 0; i < 50; ++i)
        m_dir.WriteFile("many/f" + std::to_string(i) + "/x.txt", "");
    struct StopAtSecondFolder : CRecordingObserver {
        CSearchEngine* engine = nullptr;
        void OnStatusText(const std::string& s) override {
            CRecordingObserver::OnStatusText(s);
            if (Status().size() == 2)
                engine->RequestStop();
        }
    } observer;
    CSearchEngine engine(&observer);
    observer.engine = &engine;
    engine.SetStartFolders({Root()});
    engine.SetCriteria(Names("*.txt"));
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(observer.Status().size(), 2u);
    EXPECT_LE(engine.GetResultCount(), 2);
}

} // namespace
