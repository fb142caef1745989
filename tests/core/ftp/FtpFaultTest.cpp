// What a hostile or broken FTP server does to a whole search, against the scripted server: each
// fault family a table, asserting what a user sees (every entry once, nothing invented, the
// summary's counts, the log line that says what happened, an end in bounded time).
#include "EngineTestSupport.h"
#include "ScriptedFtpServer.h"
#include "TempDir.h"
#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>

namespace {

using Strings = std::vector<std::string>;

// /t/top.txt, /t/a/a1.txt, /t/a/sub/a2.txt, /t/b/b1.txt .. b3.txt, /t/c/c1.txt
void BuildTree(const CTempDir& dir) {
    for (const char* szFile : {"t/top.txt", "t/a/a1.txt", "t/a/sub/a2.txt", "t/b/b1.txt",
                               "t/b/b2.txt", "t/b/b3.txt", "t/c/c1.txt"})
        dir.WriteFile(szFile, "x");
}

const Strings kTreeFiles = {"ftp://127.0.0.1/t/a/a1.txt", "ftp://127.0.0.1/t/a/sub/a2.txt",
                            "ftp://127.0.0.1/t/b/b1.txt", "ftp://127.0.0.1/t/b/b2.txt",
                            "ftp://127.0.0.1/t/b/b3.txt", "ftp://127.0.0.1/t/c/c1.txt",
                            "ftp://127.0.0.1/t/top.txt"};

class FtpFaults : public testing::Test {
protected:
    void SetUp() override {
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
        BuildTree(m_dir);
        // Short bounds, so that what waits on a silent server ends soon (yet not so short that
        // a busy machine's slow server counts as silent).
        CRemoteLimits limits;
        limits.nIdleTimeoutSeconds = 3;
        limits.nConnectTimeoutSeconds = 5;
        limits.nMaxListingBytes = 1 << 20;
        m_engine.SetRemoteLimits(limits);
    }

    // The files found on the server at ftp://127.0.0.1/t, sorted.
    Strings Search(int nPort, bool bPassive = true, const std::string& strScheme = "ftp://") {
        CSearchCriteria c;
        c.m_strNames = "*.txt";
        c.m_nTarget = TARGET_FTP;
        CFtpItem item;
        item.m_strHost = strScheme + "127.0.0.1/t";
        item.m_nPort = nPort;
        item.m_nPassive = bPassive ? 1 : 0;
        c.m_ftpServers.Append(item);
        m_engine.SetCriteria(c);
        EXPECT_TRUE(m_engine.Start());
        EXPECT_TRUE(RunToEnd(m_engine, std::chrono::seconds(60)));
        Strings paths;
        for (int i = 0; i < m_engine.GetResultCount(); ++i)
            paths.push_back(m_engine.GetFullPath(*m_engine.GetResult(i)));
        std::sort(paths.begin(), paths.end());
        m_strLog = TakePendingLog();
        return paths;
    }
    int Count(ESearchProblem problem) const { return m_engine.GetProblemCounts().Get(problem); }
    bool Logged(const std::string& strPart) const {
        return m_strLog.find(strPart) != std::string::npos;
    }

    CTempDir m_dir;
    CRecordingObserver m_observer;
    CSearchEngine m_engine{&m_observer};
    std::string m_strLog;
};

// Replies out of their place (in another order, twice, without end) end the commands sent
// together on that connection, never put a listing under the wrong folder, and cost nothing.
TEST_F(FtpFaults, RepliesOutOfPlaceAreCaught) {
    struct Case {
        std::vector<std::string> arrArgs;
        const char* szLogged; // "" when nothing is said
    };
    const Case cases[] = {
        {{"--swap-replies"}, "A reply that does not answer its command: "},
        {{"--duplicate-reply"}, "A reply that does not answer its command: "},
        {{"--endless-noop"}, "A reply longer than 65536 bytes"},
        {{"--stat-213-211"}, ""},
    };
    for (const Case& k : cases) {
        CScriptedFtpServer server(m_dir.Path(), k.arrArgs);
        for (int nConnections : {1, 4}) {
            m_engine.SetFtpConnections(nConnections);
            EXPECT_EQ(Search(server.Port()), kTreeFiles) << k.arrArgs[0] << "\n" << m_strLog;
            EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << k.arrArgs[0] << "\n" << m_strLog;
            if (nConnections == 1) { // else each connection may have one folder at a time
                EXPECT_TRUE(Logged(k.szLogged)) << k.arrArgs[0] << "\n" << m_strLog;
            }
        }
    }
}

// A folder that always fails costs that folder alone, after a bounded number of tries: the
// server is not given up, the rest is found, the summary counts it.
TEST_F(FtpFaults, AFolderThatAlwaysFailsIsNotListedByItself) {
    const std::vector<std::vector<std::string>> arrFaults = {
        {"--mlsd", "--stall", "/t/b"}, {"--mlsd", "--reset-data", "/t/b"},
        {"--silent-stat", "/t/b"},     {"--endless-stat", "/t/b"},
        {"--stat-421", "/t/b"},
    };
    Strings withoutB = kTreeFiles;
    std::erase_if(withoutB, [](const std::string& s) { return s.find("/t/b/") != s.npos; });
    for (const std::vector<std::string>& arrArgs : arrFaults) {
        CScriptedFtpServer server(m_dir.Path(), arrArgs);
        EXPECT_EQ(Search(server.Port()), withoutB) << arrArgs[0] << "\n" << m_strLog;
        EXPECT_EQ(Count(ESearchProblem::FolderNotListed), 1) << arrArgs[0] << "\n" << m_strLog;
        EXPECT_EQ(Count(ESearchProblem::ServerNotReached), 0) << arrArgs[0];
        EXPECT_TRUE(Logged(": Could not list ftp://127.0.0.1/t/b: ")) << m_strLog;
        EXPECT_FALSE(Logged("Giving up")) << m_strLog;
        EXPECT_FALSE(Logged("STAT failed")) << arrArgs[0] << ": STAT stays\n" << m_strLog;
    }
}

// Active mode: the listing's data is taken only from the server, whenever it comes.
TEST_F(FtpFaults, ActiveModeTakesTheServersDataConnectionAlone) {
    for (const std::vector<std::string>& arrArgs :
         {std::vector<std::string>{"--mark-before-connect", "300"},
          std::vector<std::string>{"--foreign-data", "127.0.0.2"}}) {
        CScriptedFtpServer server(m_dir.Path(), arrArgs);
        EXPECT_EQ(Search(server.Port(), false), kTreeFiles) << arrArgs[0] << "\n" << m_strLog;
        EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << arrArgs[0] << "\n" << m_strLog;
    }
    // A server whose data connections do not come: passive mode from then on.
    CScriptedFtpServer late(m_dir.Path(), {"--mark-before-connect", "60000"});
    EXPECT_EQ(Search(late.Port(), false), kTreeFiles) << m_strLog;
    EXPECT_TRUE(Logged("passive mode from now on")) << m_strLog;
}

// Data listings are queued on a connection only where the server takes the next command once
// a transfer has ended; one that answers in the middle of a transfer gets one at a time.
TEST_F(FtpFaults, DataListingsAreQueuedOnlyWhereTheServerAnswersInTurn) {
    struct Case {
        std::vector<std::string> arrArgs;
        bool bQueued;
    };
    const Case cases[] = {
        {{"--mlsd"}, true},
        {{"--mlsd", "--epsv-during-transfer", "refuse"}, false},
    };
    for (const Case& k : cases) {
        CScriptedFtpServer server(m_dir.Path(), k.arrArgs);
        for (int nConnections : {1, 2}) {
            m_engine.SetFtpConnections(nConnections);
            EXPECT_EQ(Search(server.Port()), kTreeFiles) << k.arrArgs.size() << "\n" << m_strLog;
            EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << m_strLog;
            EXPECT_EQ(Logged("transfers queued on each connection"), k.bQueued) << m_strLog;
        }
    }
}

// Odd but harmless answers: a huge greeting, MLSD facts without "=", a listing the server says
// it cut (counted as incomplete).
TEST_F(FtpFaults, OddAnswersAreTakenAndSaid) {
    {
        CScriptedFtpServer server(m_dir.Path(), {"--banner-bytes", "300000"});
        EXPECT_EQ(Search(server.Port()), kTreeFiles) << m_strLog;
    }
    {
        CScriptedFtpServer server(m_dir.Path(), {"--mlsd", "--mlsd-nofact"});
        EXPECT_EQ(Search(server.Port()), kTreeFiles) << m_strLog;
        EXPECT_TRUE(Logged("ftp://127.0.0.1/t/b: 3 MLSD line(s) held a fact without \"=\"; those "
                           "facts were passed over.\n"))
            << m_strLog;
    }
    CScriptedFtpServer server(m_dir.Path(), {"--truncate-listing", "2"});
    const Strings found = Search(server.Port());
    EXPECT_LT(found.size(), kTreeFiles.size());
    EXPECT_TRUE(Logged("ftp://127.0.0.1/t/b: the server cut the listing short: ")) << m_strLog;
    EXPECT_GT(Count(ESearchProblem::ResultCut), 0);
}

TEST_F(FtpFaults, AServerWithoutTlsIsNotReachedOverTls) {
    CScriptedFtpServer server(m_dir.Path());
    EXPECT_EQ(Search(server.Port(), true, "ftpes://"), Strings{});
    EXPECT_TRUE(Logged("\nthe server does not offer FTP over TLS (AUTH TLS: 502 ")) << m_strLog;
    EXPECT_EQ(Count(ESearchProblem::ServerNotReached), 1);
}

// A loop whose listing comes in another order each time is still cut.
TEST_F(FtpFaults, ALoopOfShuffledListingsIsCut) {
    for (bool bMlsd : {false, true}) {
        std::vector<std::string> arrArgs = {"--shuffled-loop", "/t/loop"};
        if (bMlsd)
            arrArgs.push_back("--mlsd");
        CScriptedFtpServer server(m_dir.Path(), arrArgs);
        const Strings found = Search(server.Port());
        EXPECT_LT(found.size(), 40u) << "MLSD " << bMlsd;
        EXPECT_TRUE(Logged("(a loop).\n")) << m_strLog;
    }
}

// A server that drops connections and then takes no new one is given up; every folder it did
// not list is counted, and what was listed ahead is kept.
TEST_F(FtpFaults, AServerGivenUpCountsEveryFolderNotListed) {
    CScriptedFtpServer server(m_dir.Path(), {"--drop-after", "3", "--refuse-reconnect"});
    m_engine.SetFtpConnections(1);
    const Strings found = Search(server.Port());
    EXPECT_TRUE(Logged("Giving up on 127.0.0.1.")) << m_strLog;
    // 6 folders: 3 listed, the 4th dropped (and tried again, refused), 2 more never reached.
    EXPECT_EQ(Count(ESearchProblem::FolderNotListed), 3) << m_strLog;
    EXPECT_FALSE(found.empty());
}

// A server that invents folders without end: the walk's memory stays in the budget; it stops
// making folders, says so and ends.
TEST_F(FtpFaults, AnEndlessTreeStaysInTheMemoryBudget) {
    CScriptedFtpServer server(m_dir.Path(), {"--endless-folders"});
    m_engine.SetMemoryBudget(std::size_t(2) << 20);
    m_engine.SetMaxFtpFolders(200'000);
    Search(server.Port());
    EXPECT_TRUE(Logged("MB is reached"))
        << m_strLog.substr(m_strLog.size() - std::min<std::size_t>(m_strLog.size(), 3000));
    EXPECT_GT(Count(ESearchProblem::ResultCut), 0);
}

// Stop ends a walk at once whatever its connections wait for (STATs in flight without answer).
TEST_F(FtpFaults, StopEndsAWalkWithRepliesInFlight) {
    CScriptedFtpServer server(m_dir.Path(), {"--silent-stat", "*"});
    CSearchCriteria c;
    c.m_strNames = "*";
    c.m_nTarget = TARGET_FTP;
    CFtpItem item;
    item.m_strHost = "ftp://127.0.0.1/t";
    item.m_nPort = server.Port();
    item.m_nPassive = 1;
    c.m_ftpServers.Append(item);
    CRemoteLimits slow; // nothing ends the wait but the stop
    m_engine.SetRemoteLimits(slow);
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    ASSERT_TRUE(server.WaitForLine("stalled", std::chrono::seconds(60)));
    m_engine.RequestStop();
    EXPECT_TRUE(RunToEnd(m_engine, std::chrono::seconds(10))) << "the stop acts at once";
}

// Descriptors numbered past what select() can watch are no trouble.
TEST_F(FtpFaults, AWalkWithThousandsOfDescriptorsOpen) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 4096)
        GTEST_SKIP() << "the descriptor limit cannot be raised to 4096";
    const rlimit raised{4096, limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &raised);
    std::vector<int> arrFds;
    for (int i = 0; i < 2000; ++i)
        arrFds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    {
        CScriptedFtpServer server(m_dir.Path());
        m_engine.SetFtpConnections(4);
        EXPECT_EQ(Search(server.Port()), kTreeFiles) << m_strLog;
    }
    for (int fd : arrFds)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace
