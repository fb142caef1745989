// Whole FTP searches: the engine's workers walking real FTP servers on 127.0.0.1.
#include "EngineTestSupport.h"
#include "TempDir.h"
#include "TestCertificate.h"
#include "TestFtpServer.h"
#include "TestVsftpd.h"
#include "log/Log.h"
#include "options/FtpImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

using Strings = std::vector<std::string>;
using Listing = CTestFtpOptions::Listing;

// Log text a helper read to show it on a failure, for the fixture's Log() to return still.
std::string g_strKeptLog;

// pub/a.txt (10 B)  pub/b.doc (3000 B)  pub/docs/c.txt  pub/docs/deep/d.txt  pub/tmp/e.txt
// top.txt
void BuildTree(const CTempDir& dir) {
    dir.WriteFile("pub/a.txt", std::string(10, 'a'));
    dir.WriteFile("pub/b.doc", std::string(3000, 'b'));
    dir.WriteFile("pub/docs/c.txt", "c");
    dir.WriteFile("pub/docs/deep/d.txt", "d");
    dir.WriteFile("pub/tmp/e.txt", "e");
    dir.WriteFile("top.txt", "t");
}

CFtpItem Server(int nPort, const std::string& strPath = "", int nLogon = 0,
                const std::string& strUser = "", const std::string& strPassword = "") {
    CFtpItem item;
    item.m_strHost = "ftp://127.0.0.1" + strPath;
    item.m_nPort = nPort;
    item.m_nPassive = 1;
    item.m_nLogonKind = nLogon;
    item.m_strUser = strUser;
    item.m_strPassword = strPassword;
    return item;
}

class FtpSearch : public testing::Test {
protected:
    void SetUp() override {
        AttachLogView(nullptr);
        ClearLog();
        g_strKeptLog.clear();
        SetLogEnabled(true);
    }

    // Runs an FTP search and returns the full paths found, in result order.
    Strings Search(CSearchCriteria c, const std::vector<CFtpItem>& servers) {
        c.m_nTarget = TARGET_FTP;
        for (const CFtpItem& s : servers)
            c.m_ftpServers.Append(s);
        m_engine.SetCriteria(c);
        EXPECT_TRUE(m_engine.Start());
        EXPECT_TRUE(RunToEnd(m_engine));
        Strings paths;
        for (int i = 0; i < m_engine.GetResultCount(); ++i)
            paths.push_back(m_engine.GetFullPath(*m_engine.GetResult(i)));
        return paths;
    }
    static Strings Sorted(Strings s) {
        std::sort(s.begin(), s.end());
        return s;
    }
    static CSearchCriteria Names(const std::string& strNames) {
        CSearchCriteria c;
        c.m_strNames = strNames;
        return c;
    }
    static std::string Log() { return std::exchange(g_strKeptLog, {}) + TakePendingLog(); }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    CTempDir m_dir;
    CRecordingObserver m_observer;
    CSearchEngine m_engine{&m_observer};
};

TEST_F(FtpSearch, FindsWhatTheCriteriaAskOnEveryListingStyle) {
    BuildTree(m_dir);
    for (Listing listing : {Listing::Mlsd, Listing::Unix, Listing::Dos}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(m_dir.Path(), options);
        const std::string h = "ftp://127.0.0.1";
        EXPECT_EQ(Sorted(Search(Names("*.TXT"), {Server(server.Port(), "/pub")})),
                  (Strings{h + "/pub/a.txt", h + "/pub/docs/c.txt", h + "/pub/docs/deep/d.txt",
                           h + "/pub/tmp/e.txt"}))
            << "listing style " << int(listing);
        CSearchCriteria folders = Names("");
        folders.m_nFileType = 2;
        EXPECT_EQ(Sorted(Search(folders, {Server(server.Port())})),
                  (Strings{h + "/pub", h + "/pub/docs", h + "/pub/docs/deep", h + "/pub/tmp"}));
    }
}

TEST_F(FtpSearch, EveryNameWithASizeFilterStillDescends) {
    BuildTree(m_dir);
    CTestFtpServer server(m_dir.Path());
    CSearchCriteria c = Names("");
    c.m_bSmaller = 1;
    c.m_nSmallerKB = 1;
    EXPECT_EQ(Search(c, {Server(server.Port(), "/pub")}).size(), 4u);
    c = Names("*.*");
    c.m_bDate = 1;
    c.m_nDateMode = 1; // the previous month: the files were written just now
    EXPECT_EQ(Search(c, {Server(server.Port(), "/pub/docs")}).size(), 3u);
}

TEST_F(FtpSearch, ResultOrderAndFindingEachEntryOnce) {
    m_dir.WriteFile("r/a1.txt", "");
    m_dir.WriteFile("r/s/a2.txt", "");
    m_dir.WriteFile("r/s/t/a3.txt", "");
    CTestFtpServer server(m_dir.Path());
    const std::string h = "ftp://127.0.0.1/r";
    EXPECT_EQ(Search(Names("*.txt a* *1.txt"), {Server(server.Port(), "/r")}),
              (Strings{h + "/a1.txt", h + "/s/a2.txt", h + "/s/t/a3.txt"}))
        << "a folder's matches slot by slot, then its subfolders; each entry once";
}

TEST_F(FtpSearch, StartFoldersAndFolderModes) {
    BuildTree(m_dir);
    CTestFtpServer server(m_dir.Path());
    EXPECT_EQ(Search(Names("top.txt"), {Server(server.Port())}),
              (Strings{"ftp://127.0.0.1/top.txt"}))
        << "the root's results carry the host prefix alone";
    EXPECT_EQ(Search(Names("a.txt"), {Server(server.Port(), "/pub//\\/")}),
              (Strings{"ftp://127.0.0.1/pub/a.txt"}));

    CSearchCriteria c = Names("*.txt");
    c.m_nFolderMode = 1;
    c.m_arrFolderPatterns = {"pub"};
    EXPECT_EQ(Search(c, {Server(server.Port())}), (Strings{"ftp://127.0.0.1/top.txt"}));
    c.m_arrFolderPatterns = {"docs"};
    EXPECT_EQ(Search(c, {Server(server.Port(), "/pub")}).size(), 4u)
        << "below a folder that passed nothing is tested again";
    c.m_nFolderMode = 2;
    EXPECT_EQ(Search(c, {Server(server.Port(), "/pub")}), Strings{})
        << "a start folder not in the list: nothing on that server";
    EXPECT_EQ(Search(c, {Server(server.Port(), "/pub/docs/")}).size(), 2u);
    EXPECT_EQ(Search(c, {Server(server.Port())}), (Strings{"ftp://127.0.0.1/top.txt"}))
        << "the root is not tested; its subfolders are";
}

TEST_F(FtpSearch, LogLinesAndUrls) {
    BuildTree(m_dir);
    CTestFtpOptions options;
    options.strUser = "user";
    options.strPassword = "p@ss:w/rd";
    CTestFtpServer login(m_dir.Path(), options);
    CTestFtpServer anonymous(m_dir.Path());
    CSearchCriteria c = Names("a.txt");
    c.m_bIncludeSubfolders = 0;
    Strings found = Search(c, {Server(login.Port(), "/pub", 1, "user", "p@ss:w/rd"),
                               Server(anonymous.Port(), "/pub")});
    ASSERT_EQ(found.size(), 2u);
    std::string log = Log();
    const std::string p1 = std::to_string(login.Port()), p2 = std::to_string(anonymous.Port());
    for (const std::string& line :
         Strings{": Starting to search on ftp://127.0.0.1/pub : port" + p1 +
                     " : User:user, Password:***\n",
                 ": Starting to search on ftp://127.0.0.1/pub : port" + p2 + " : Anonymous\n",
                 ": Connecting to 127.0.0.1...\n", "\nftp://127.0.0.1/pub\n",
                 ": Search completed, exit now.\n"})
        EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    EXPECT_FALSE(Contains(log, "p@ss")) << "passwords never reach the log";

    for (int v = 0; v < 2; ++v) {
        std::optional<CResultItem> item = m_engine.GetResult(v);
        std::string url = m_engine.GetFullPath(*item);
        EXPECT_TRUE(m_engine.MakeFtpUrl(v, url));
        int nServer = m_engine.GetServerNumber(v);
        if (nServer == 0)
            EXPECT_EQ(url, "ftp://user:p%40ss%3Aw%2Frd@127.0.0.1:" + p1 + "/pub/a.txt");
        else
            EXPECT_EQ(url, "ftp://127.0.0.1:" + p2 + "/pub/a.txt");
    }
}

TEST_F(FtpSearch, ARestartSearchesTheSameServersWithTheirOwnLogins) {
    // Start again without new criteria: the queue and the result context are the same list.
    BuildTree(m_dir);
    CTestFtpOptions options;
    options.strUser = "user";
    options.strPassword = "pw";
    CTestFtpServer login(m_dir.Path(), options);
    CTestFtpServer anonymous(m_dir.Path());
    CSearchCriteria c = Names("a.txt");
    c.m_bIncludeSubfolders = 0;
    Strings first = Search(
        c, {Server(anonymous.Port(), "/pub"), Server(login.Port(), "/pub", 1, "user", "pw")});
    ASSERT_EQ(first.size(), 2u);
    for (int nRun = 0; nRun < 2; ++nRun) {
        ASSERT_TRUE(m_engine.Start()) << nRun;
        ASSERT_TRUE(RunToEnd(m_engine));
        ASSERT_EQ(m_engine.GetResultCount(), 2);
        for (int v = 0; v < 2; ++v) {
            std::string url = m_engine.GetFullPath(*m_engine.GetResult(v));
            ASSERT_TRUE(m_engine.MakeFtpUrl(v, url));
            int nServer = m_engine.GetServerNumber(v);
            EXPECT_EQ(url,
                      nServer == 0
                          ? "ftp://127.0.0.1:" + std::to_string(anonymous.Port()) + "/pub/a.txt"
                          : "ftp://user:pw@127.0.0.1:" + std::to_string(login.Port()) +
                                "/pub/a.txt");
        }
    }
}

TEST_F(FtpSearch, TwelveServersTenWorkersEachServerOnce) {
    std::vector<CFtpItem> servers;
    for (int i = 0; i < 12; ++i)
        m_dir.WriteFile("s" + std::to_string(i) + "/f" + std::to_string(i) + ".txt", "");
    CTestFtpServer server(m_dir.Path());
    for (int i = 0; i < 12; ++i)
        servers.push_back(Server(server.Port(), "/s" + std::to_string(i)));
    Strings found = Search(Names("*.txt"), servers);
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(m_observer.m_nWorkersStarted, 10);
    EXPECT_EQ(m_observer.m_nWorkersEnded, 10);
    for (int v = 0; v < 12; ++v) {
        std::string name = m_engine.GetResult(v)->m_strName; // "f<server>.txt"
        int nServer = m_engine.GetServerNumber(v);
        EXPECT_EQ(name, "f" + std::to_string(nServer) + ".txt") << "servers numbered in list order";
    }
    std::string log = Log();
    for (int t = 1; t <= 10; ++t)
        EXPECT_TRUE(
            Contains(log, "Thread" + std::to_string(t) + ": Search completed, exit now.\n"));
    EXPECT_FALSE(Contains(log, "Thread11"));
}

TEST_F(FtpSearch, StopWhileConnectingLeavesUntakenServersQueued) {
    CTestFtpOptions silent;
    silent.bSilent = true;
    CTestFtpServer server(m_dir.Path(), silent);
    CSearchCriteria c;
    c.m_nTarget = TARGET_FTP;
    for (int i = 0; i < 5; ++i)
        c.m_ftpServers.Append(Server(server.Port()));
    m_engine.SetMaxWorkers(2);
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    ASSERT_TRUE(WaitFor([&] { return m_engine.GetQueuedServerCount() == 3; }));
    ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(60)));
    m_engine.RequestStop();
    ASSERT_TRUE(RunToEnd(m_engine, std::chrono::seconds(30)));
    EXPECT_EQ(m_engine.GetQueuedServerCount(), 3);
    EXPECT_EQ(m_observer.m_nWorkersEnded, 2);
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "Thread1: Search completed, exit now.\n"));
    EXPECT_TRUE(Contains(log, "Thread2: Search completed, exit now.\n"));
}

TEST_F(FtpSearch, StopInTheMiddleOfAWalk) {
    BuildTree(m_dir);
    CTestFtpOptions options;
    options.arrStall = {"/pub/docs"};
    CTestFtpServer server(m_dir.Path(), options);
    CSearchCriteria c = Names("*.txt");
    c.m_nTarget = TARGET_FTP;
    c.m_ftpServers.Append(Server(server.Port(), "/pub"));
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(60)));
    m_engine.RequestStop();
    ASSERT_TRUE(RunToEnd(m_engine, std::chrono::seconds(30)));
    Strings found = ViewNames(m_engine);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "a.txt") << "what was found before the stop stays";
    for (const std::string& name : found)
        EXPECT_TRUE(name == "a.txt" || name == "e.txt") << name << " is below the stalled folder";
}

TEST_F(FtpSearch, RefusedAndBusyServersAreLoggedAndSkipped) {
    BuildTree(m_dir);
    CTestFtpOptions refuse, busy;
    refuse.bRefuseLogin = true;
    busy.bBusy = true;
    CTestFtpServer refusing(m_dir.Path(), refuse), crowded(m_dir.Path(), busy), good(m_dir.Path());
    m_engine.SetMaxWorkers(1);
    Strings found = Search(Names("top.txt"),
                           {Server(refusing.Port()), Server(crowded.Port()), Server(good.Port())});
    EXPECT_EQ(found, Strings{"ftp://127.0.0.1/top.txt"});
    std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n') > 0, true);
    std::size_t nFailures = 0;
    for (std::size_t p = 0;
         (p = log.find("Thread1: Failed to connect to 127.0.0.1.\n", p)) != std::string::npos; ++p)
        ++nFailures;
    EXPECT_EQ(nFailures, 2u) << log;
    EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::ServerNotReached), 2);
    EXPECT_TRUE(Contains(log, "Too many connections")) << "the server's reply is logged\n" << log;
}

TEST_F(FtpSearch, HostileListingsAndDropsEndCleanly) {
    BuildTree(m_dir);
    struct Case {
        const char* name;
        CTestFtpOptions options;
        std::size_t nExpected;
        const char* logged; // a line the fault leaves in the log
        int nNotListed;     // folders reported as not listed
        int nConnections = 4;
    };
    CTestFtpOptions garbage, emptyMlsd, dropOnce, drop, endless, refusedData;
    garbage.arrGarbage = {"*"};
    emptyMlsd.arrEmptyMlsd = {"*"};
    dropOnce.arrDropOnce = {"*"}; // four drops: within the budget, each folder listed again
    drop.arrDrop = {"/pub/docs/deep"};
    endless.arrEndless = {"/pub/tmp"};
    refusedData.nRefuseData = 2; // every other one: each folder's next try gets through
    const Case cases[] = {
        {"garbage lines", garbage, 4, ": Search completed, exit now.\n", 0},
        {"empty MLSD answer", emptyMlsd, 4, ": Search completed, exit now.\n", 0},
        {"every folder drops once", dropOnce, 4, ": Reconnecting to 127.0.0.1...\n", 0},
        {"a folder that always drops", drop, 3,
         ": Could not list ftp://127.0.0.1/pub/docs/deep: ", 1}, // it alone, not the server
        {"an endless listing", endless, 3, ": Could not list ftp://127.0.0.1/pub/tmp: ", 1},
        {"refused data connections", refusedData, 4, ": Search completed, exit now.\n", 0, 1},
    };
    for (const Case& k : cases) {
        CTestFtpServer server(m_dir.Path(), k.options);
        m_engine.SetFtpConnections(k.nConnections);
        Strings found = Search(Names("*.txt"), {Server(server.Port(), "/pub")});
        EXPECT_EQ(found.size(), k.nExpected) << k.name;
        Strings sorted = Sorted(found);
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << k.name << ": nothing twice";
        std::string log = Log();
        EXPECT_TRUE(Contains(log, k.logged)) << k.name << "\n" << log;
        EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::FolderNotListed), k.nNotListed)
            << k.name;
        EXPECT_EQ(m_engine.GetProblemCounts().Any(), k.nNotListed != 0) << k.name;
    }
}

TEST_F(FtpSearch, LoopsAreCutOnlyOnEvidence) {
    BuildTree(m_dir);
    // Links shown as folders: "up" leads back to pub, "self" and "again" to their own folder.
    std::filesystem::create_directory_symlink("..", m_dir.Path() / "pub/docs/up");
    std::filesystem::create_directory_symlink(".", m_dir.Path() / "pub/tmp/self");
    std::filesystem::create_directory_symlink(".", m_dir.Path() / "pub/tmp/again");
    const std::string h = "ftp://127.0.0.1/pub/docs";
    CTestFtpOptions options;
    options.bLinksAsFolders = true;
    {
        CTestFtpServer mlsd(m_dir.Path(), options); // MLSD gives each folder a unique id
        EXPECT_EQ(Search(Names("d.txt"), {Server(mlsd.Port(), "/pub")}),
                  (Strings{h + "/deep/d.txt"}));
        EXPECT_TRUE(Contains(Log(), "/pub/docs/up/docs: it is a folder above it (a loop).\n"));
    }
    options.listing = Listing::Unix; // no ids: only the depth and the repeating listings stop it
    CTestFtpServer looping(m_dir.Path(), options);
    EXPECT_EQ(Search(Names("d.txt"), {Server(looping.Port(), "/pub")}),
              (Strings{h + "/deep/d.txt", h + "/up/docs/deep/d.txt"}))
        << "cut once the listings down the path repeat three times";
    EXPECT_TRUE(Contains(Log(), "the listings above it repeat (a loop).\n"));

    std::string chain = "chain";
    for (int k = 0; k < 70; ++k)
        m_dir.WriteFile((chain += "/l" + std::to_string(k)) + "/f.txt", "");
    EXPECT_EQ(Search(Names("f.txt"), {Server(looping.Port(), "/chain")}).size(), 64u)
        << "folders deeper than 64 levels below the start folder are not entered";
    EXPECT_TRUE(Contains(Log(), "more than 64 folder levels"));
    EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::ResultCut), 1);

    // What tar or mkdir -p leave: folders that list alike, one below the other, twice.
    m_dir.WriteFile("same/x/x/deep/file.txt", "");
    for (const char* szFolder : {"same/x/x", "same/x"}) {
        std::filesystem::last_write_time(m_dir.Path() / szFolder,
                                         std::filesystem::file_time_type::clock::now() -
                                             std::chrono::hours(24));
    }
    std::filesystem::last_write_time(m_dir.Path() / "same/x",
                                     std::filesystem::last_write_time(m_dir.Path() / "same/x/x"));
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        options.listing = listing;
        options.bLinksAsFolders = false;
        CTestFtpServer server(m_dir.Path(), options);
        EXPECT_EQ(Search(Names("file.txt"), {Server(server.Port(), "/same")}),
                  Strings{"ftp://127.0.0.1/same/x/x/deep/file.txt"});
    }

    CTestFtpOptions unixListing;
    unixListing.listing = Listing::Unix;
    CTestFtpServer plain(m_dir.Path(), unixListing);
    EXPECT_EQ(Search(Names("d.txt"), {Server(plain.Port(), "/pub")}), Strings{h + "/deep/d.txt"})
        << "links are never entered";
}

TEST_F(FtpSearch, FolderBoundPerServer) {
    BuildTree(m_dir);
    CTestFtpServer server(m_dir.Path());
    m_engine.SetMaxFtpFolders(1);
    EXPECT_EQ(
        Search(Names("*.txt"), {Server(server.Port(), "/pub"), Server(server.Port(), "/pub")}),
        (Strings{"ftp://127.0.0.1/pub/a.txt", "ftp://127.0.0.1/pub/a.txt"}))
        << "the bound counts per server";
    std::string log = Log();
    EXPECT_TRUE(Contains(log, " and what follows: 1 folder(s) listed on this server, the bound.\n"))
        << log;
    EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::ResultCut), 2);
}

TEST_F(FtpSearch, StartFolderThatIsAFileOrMissingFindsNothingAndSaysWhy) {
    BuildTree(m_dir);
    m_dir.WriteFile("one/one", "a folder holding one file of its own name");
    for (Listing listing : {Listing::Mlsd, Listing::Unix, Listing::Dos}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(m_dir.Path(), options);
        for (const char* szStart : {"/pub/a.txt", "/no such"}) {
            EXPECT_EQ(Search(Names("*"), {Server(server.Port(), szStart)}), Strings{})
                << szStart << " listing " << int(listing);
            std::string log = Log();
            EXPECT_TRUE(
                Contains(log, std::string(": Could not list ftp://127.0.0.1") + szStart + ": 5"))
                << log;
            EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::FolderNotListed), 1);
        }
        EXPECT_EQ(Search(Names("*"), {Server(server.Port(), "/one")}),
                  Strings{"ftp://127.0.0.1/one/one"});
    }
}

TEST_F(FtpSearch, OddNamesAreWalkedAndLoggedEscaped) {
    m_dir.WriteFile("odd/esc\x1b[0m/tab\there/t.txt", "");
    m_dir.WriteFile("odd/ /s.txt", "");
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(m_dir.Path(), options);
        const std::string h = "ftp://127.0.0.1/odd";
        EXPECT_EQ(Sorted(Search(Names("*.txt"), {Server(server.Port(), "/odd")})),
                  (Strings{h + "/ /s.txt", h + "/esc\x1b[0m/tab\there/t.txt"}));
        std::string log = Log();
        EXPECT_TRUE(Contains(log, "\nftp://127.0.0.1/odd/esc\\x1B[0m/tab\\there\n")) << log;
        EXPECT_EQ(log.find_first_of("\x1b\t"), std::string::npos) << log;
    }
}

TEST_F(FtpSearch, Ipv6HostWithAPortFromAServerLine) {
    BuildTree(m_dir);
    CTestFtpOptions options;
    options.bIpv6 = true;
    CTestFtpServer server(m_dir.Path(), options);
    const std::string strPort = std::to_string(server.Port());
    std::optional<CFtpItem> item = ParseFtpImportLine("ftp://[::1]:" + strPort + "/pub 1");
    ASSERT_TRUE(item);
    EXPECT_EQ(Search(Names("a.txt"), {*item}), Strings{"ftp://[::1]/pub/a.txt"});
    std::string url = m_engine.GetFullPath(*m_engine.GetResult(0));
    EXPECT_TRUE(m_engine.MakeFtpUrl(0, url));
    EXPECT_EQ(url, "ftp://[::1]:" + strPort + "/pub/a.txt");
}

TEST_F(FtpSearch, FtpOverTlsKeepsItsSchemeInResultsAndUrls) {
    if (std::string why = CTestVsftpd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CTestCertificate certificate;
    if (!certificate.Made())
        GTEST_SKIP() << "openssl could not make a certificate";
    BuildTree(m_dir);
    CTestVsftpd::Tls tls{certificate.Cert(), certificate.Key(), false};
    CTestVsftpd server(m_dir.Path(), &tls);
    const std::string strPort = std::to_string(server.Port());
    std::optional<CFtpItem> item = ParseFtpImportLine("ftpes://127.0.0.1:" + strPort + "/pub 1");
    ASSERT_TRUE(item);
    EXPECT_EQ(Search(Names("a.txt"), {*item}), Strings{})
        << "a certificate no system trusts is refused";
    EXPECT_TRUE(Contains(Log(), "The server's certificate was not accepted: "));
    m_engine.SetFtpInsecure(true);
    EXPECT_EQ(Search(Names("a.txt"), {*item}), Strings{"ftpes://127.0.0.1/pub/a.txt"});
    std::string url = m_engine.GetFullPath(*m_engine.GetResult(0));
    EXPECT_TRUE(m_engine.MakeFtpUrl(0, url));
    EXPECT_EQ(url, "ftpes://127.0.0.1:" + strPort + "/pub/a.txt");
}

TEST_F(FtpSearch, CredentialsWithALineBreakAreRefusedAtConnect) {
    BuildTree(m_dir);
    CTestFtpServer server(m_dir.Path());
    EXPECT_EQ(Search(Names("*"), {Server(server.Port(), "", 1, "alice\r\nDELE /top.txt", "x")}),
              Strings{});
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "The user name or password holds a line break or a NUL byte: not "
                              "sent\nThread1: Failed to connect to 127.0.0.1.\n"))
        << log;
    EXPECT_TRUE(Contains(log, "User:alice\\r\\nDELE /top.txt, Password:***\n"))
        << "the user name reaches the log escaped\n"
        << log;
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "top.txt"));
}

// A tree whose walk order and listing order differ much: a deep chain first, then a wide
// folder, then many small ones, with files at every level.
void BuildUnevenTree(const CTempDir& dir) {
    std::string chain = "t/a";
    for (int k = 0; k < 12; ++k) {
        dir.WriteFile(chain + "/c" + std::to_string(k) + ".txt", std::string(std::size_t(k), 'c'));
        chain += "/d" + std::to_string(k);
    }
    for (int k = 0; k < 40; ++k)
        dir.WriteFile("t/b/w" + std::to_string(k) + "/f.txt", std::string(std::size_t(k), 'w'));
    for (int k = 0; k < 15; ++k)
        dir.WriteFile("t/m" + std::to_string(k) + "/x/y/g" + std::to_string(k) + ".txt", "g");
    dir.WriteFile("t/top.txt", "t");
}

// Runs a search that is to find everything, with n connections per server; the results as
// "path size time", in order. A search that could not do all it was asked fails the test with
// its log (which the fixture's Log() still returns).
Strings SearchWith(CSearchEngine& engine, int nConnections, const CSearchCriteria& criteria,
                   const CFtpItem& server) {
    CSearchCriteria c = criteria;
    c.m_nTarget = TARGET_FTP;
    c.m_ftpServers.Append(server);
    engine.SetFtpConnections(nConnections);
    engine.SetCriteria(c);
    EXPECT_TRUE(engine.Start());
    EXPECT_TRUE(RunToEnd(engine));
    g_strKeptLog += TakePendingLog();
    EXPECT_FALSE(engine.GetProblemCounts().Any()) << g_strKeptLog;
    Strings results;
    for (int i = 0; i < engine.GetResultCount(); ++i) {
        std::optional<CResultItem> item = engine.GetResult(i);
        results.push_back(engine.GetFullPath(*item) + " " + std::to_string(item->GetSize()) + " " +
                          std::to_string(item->m_ftLastWrite));
    }
    return results;
}

TEST_F(FtpSearch, SameResultsInTheSameOrderWhateverTheConnections) {
    BuildUnevenTree(m_dir);
    CSearchCriteria c = Names("*");
    for (Listing listing : {Listing::Mlsd, Listing::Unix, Listing::Dos}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(m_dir.Path(), options);
        const Strings one = SearchWith(m_engine, 1, c, Server(server.Port(), "/t"));
        ASSERT_EQ(one.size(), 12u + 12u + 40u * 2 + 1u + 15u * 4 + 1u);
        for (int n : {2, 16})
            EXPECT_EQ(SearchWith(m_engine, n, c, Server(server.Port(), "/t")), one)
                << n << " connections, listing " << int(listing);
        CFtpItem active = Server(server.Port(), "/t");
        active.m_nPassive = 0;
        EXPECT_EQ(SearchWith(m_engine, 4, c, active), one)
            << "active mode, listing " << int(listing);
        const std::string log = Log();
        EXPECT_FALSE(Contains(log, " lost while listing ")) << log;
    }
    if (!CTestVsftpd::WhyUnavailable().empty())
        return;
    CTestVsftpd vsftpd(m_dir.Path());
    const Strings one = SearchWith(m_engine, 1, c, Server(vsftpd.Port(), "/t"));
    EXPECT_EQ(one.size(), 12u + 12u + 40u * 2 + 1u + 15u * 4 + 1u);
    EXPECT_EQ(SearchWith(m_engine, 16, c, Server(vsftpd.Port(), "/t")), one) << "vsftpd";
}

TEST_F(FtpSearch, ServerThatAllowsTwoConnectionsKeepsThem) {
    BuildUnevenTree(m_dir);
    CTestFtpServer plain(m_dir.Path());
    const Strings one = SearchWith(m_engine, 1, Names("*.txt"), Server(plain.Port(), "/t"));
    Log();
    // Refused at the greeting (421), or greeted and refused at the login (530).
    for (const bool bAtLogin : {false, true}) {
        CTestFtpOptions options;
        (bAtLogin ? options.nMaxLogins : options.nMaxConnections) = 2;
        CTestFtpServer server(m_dir.Path(), options);
        EXPECT_EQ(SearchWith(m_engine, 16, Names("*.txt"), Server(server.Port(), "/t")), one)
            << "at login " << bAtLogin;
        std::string log = Log();
        EXPECT_TRUE(Contains(log, "\nThread1: 127.0.0.1 allows 2 connection(s).\n")) << log;
        EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << log;
    }
}

TEST_F(FtpSearch, DroppedConnectionsFolderIsListedAgainNothingLostNothingTwice) {
    BuildUnevenTree(m_dir);
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer plain(m_dir.Path(), options);
        const Strings one = SearchWith(m_engine, 1, Names("*.txt"), Server(plain.Port(), "/t"));
        options.arrDropOnce = {"/t/b", "/t/a/d0/d1", "/t/m3/x"};
        CTestFtpServer server(m_dir.Path(), options);
        Log();
        EXPECT_EQ(SearchWith(m_engine, 4, Names("*.txt"), Server(server.Port(), "/t")), one);
        std::string log = Log();
        EXPECT_TRUE(Contains(log, " lost while listing /t/b: ")) << log;
        EXPECT_FALSE(m_engine.GetProblemCounts().Any());
    }
}

TEST_F(FtpSearch, ServerThatRepliesOnlyOnceTheDataConnectionIsClosedListsEverything) {
    BuildUnevenTree(m_dir);
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        options.stat = CTestFtpOptions::Stat::Refuse; // LIST over data connections
        CTestFtpServer plain(m_dir.Path(), options);
        const Strings one = SearchWith(m_engine, 1, Names("*"), Server(plain.Port(), "/t"));
        options.bLateReply = true;
        CTestFtpServer server(m_dir.Path(), options);
        for (int n : {1, 4})
            EXPECT_EQ(SearchWith(m_engine, n, Names("*"), Server(server.Port(), "/t")), one)
                << n << " connections, listing " << int(listing);
        EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << Log();
    }
}

TEST_F(FtpSearch, StopEndsEveryConnectionsTransfer) {
    BuildUnevenTree(m_dir);
    CTestFtpOptions options;
    for (int k = 0; k < 15; ++k)
        options.arrStall.push_back("/t/m" + std::to_string(k));
    options.arrStall.push_back("/t/b");
    CTestFtpServer server(m_dir.Path(), options);
    CSearchCriteria c = Names("*.txt");
    c.m_nTarget = TARGET_FTP;
    c.m_ftpServers.Append(Server(server.Port(), "/t"));
    m_engine.SetFtpConnections(16);
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(60))) << "stall " << k;
    m_engine.RequestStop();
    ASSERT_TRUE(RunToEnd(m_engine, std::chrono::seconds(30)));
    Strings found = ViewNames(m_engine);
    EXPECT_LE(found.size(), 13u) << "only what comes before the first stalled folder";
}

TEST_F(FtpSearch, StatListsOnlyWhereItListsAsListDoes) {
    BuildUnevenTree(m_dir);
    using Stat = CTestFtpOptions::Stat;
    struct Case {
        Listing listing;
        Stat stat;
        bool bUsed;
    };
    for (const Case& c :
         {Case{Listing::Unix, Stat::List, true}, Case{Listing::Dos, Stat::List, true},
          Case{Listing::Unix, Stat::Refuse, false}, Case{Listing::Unix, Stat::Garble, false},
          Case{Listing::Mlsd, Stat::List, false}}) { // MLSD's facts win
        CTestFtpOptions options;
        options.listing = c.listing;
        options.stat = Stat::Refuse;
        CTestFtpServer plain(m_dir.Path(), options);
        const Strings expected = SearchWith(m_engine, 1, Names("*"), Server(plain.Port(), "/t"));
        Log();
        options.stat = c.stat;
        CTestFtpServer server(m_dir.Path(), options);
        for (int n : {1, 4}) {
            EXPECT_EQ(SearchWith(m_engine, n, Names("*"), Server(server.Port(), "/t")), expected)
                << "listing " << int(c.listing) << " stat " << int(c.stat);
            EXPECT_EQ(Contains(Log(), ": 127.0.0.1: folders listed with STAT on the control "
                                      "connection.\n"),
                      c.bUsed)
                << "listing " << int(c.listing) << " stat " << int(c.stat);
        }
    }
}

TEST_F(FtpSearch, StatsGoTogetherOnlyToServersThatAnswerThemInTurn) {
    BuildUnevenTree(m_dir);
    CTestFtpOptions options;
    options.listing = Listing::Unix;
    options.stat = CTestFtpOptions::Stat::Refuse;
    CTestFtpServer plain(m_dir.Path(), options);
    const Strings expected = SearchWith(m_engine, 1, Names("*"), Server(plain.Port(), "/t"));
    Log();
    struct Case {
        bool bOneCommandPerRead;
        std::vector<std::string> arrRefuseStat; // mid-walk, with other STATs in flight
        bool bTogether;
        bool bBackToList;
    };
    for (const Case& c : {Case{false, {}, true, false}, Case{true, {}, false, false},
                          Case{false, {"/t/b/w7", "/t/m3/x"}, true, true}}) {
        options.stat = CTestFtpOptions::Stat::List;
        options.bOneCommandPerRead = c.bOneCommandPerRead;
        options.arrRefuseStat = c.arrRefuseStat;
        CTestFtpServer server(m_dir.Path(), options);
        for (int n : {1, 4}) {
            const std::string what = std::to_string(n) + " connections, one command per read " +
                                     std::to_string(c.bOneCommandPerRead) + ", refused STATs " +
                                     std::to_string(c.arrRefuseStat.size());
            EXPECT_EQ(SearchWith(m_engine, n, Names("*"), Server(server.Port(), "/t")), expected)
                << what;
            const std::string log = Log();
            EXPECT_EQ(Contains(log, ": 127.0.0.1: 64 STAT commands in flight per connection.\n"),
                      c.bTogether)
                << what << "\n"
                << log;
            EXPECT_EQ(Contains(log, ": 127.0.0.1: STAT failed; folders listed with LIST again.\n"),
                      c.bBackToList)
                << what;
            EXPECT_FALSE(Contains(log, " lost while listing ")) << what << "\n" << log;
            EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << what;
        }
    }
}

// Folders under w/ whose names a server could read as patterns or split at spaces, each with a
// sibling that such a reading would list instead; the URLs of every file, sorted.
Strings BuildOddFolders(const CTempDir& dir) {
    const Strings files = {
        "w/st*ar/in1.txt",       "w/stXar/out1.txt",        "w/q?m/in2.txt",
        "w/qXm/out2.txt",        "w/br[ck]/in3.txt",        "w/brc/out3.txt",
        "w/sp ace/in4.txt",      "w/sp/out4.txt",           "w/ace/out5.txt",
        "w/.hidden/.in6.txt",    "w/sp ace/in ner/in7.txt", "w/sp ace/in/out7.txt",
        "w/sp ace/a* b/in8.txt", "w/sp ace/aX b/out8.txt"};
    Strings urls;
    for (const std::string& f : files) {
        dir.WriteFile(f, "x");
        urls.push_back("ftp://127.0.0.1/" + f);
    }
    std::sort(urls.begin(), urls.end());
    return urls;
}

const char* const kSpacesAsIs = ": 127.0.0.1: paths with spaces are sent as they are.\n";
const char* const kSpacesEntered =
    ": 127.0.0.1: folders with spaces in their paths are entered to be listed.\n";

TEST_F(FtpSearch, VsftpdListsWildcardAndSpaceFoldersAsThemselvesAndShowsHiddenFiles) {
    if (std::string why = CTestVsftpd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Strings expected = BuildOddFolders(m_dir);
    CTestVsftpd server(m_dir.Path());
    for (int n : {1, 4}) {
        m_engine.SetFtpConnections(n);
        EXPECT_EQ(Sorted(Search(Names("*.txt"), {Server(server.Port(), "/w")})), expected)
            << n << " connections";
        const std::string log = Log();
        EXPECT_TRUE(Contains(log, "folders listed with STAT on the control connection.\n"));
        EXPECT_TRUE(Contains(log, ": 64 STAT commands in flight per connection.\n"));
        EXPECT_TRUE(Contains(log, kSpacesAsIs)) << "vsftpd takes spaces as they are";
    }
}

TEST_F(FtpSearch, PathsWithSpacesGoAsTheyAreOnlyToServersThatShowedTheyTakeThem) {
    const Strings expected = BuildOddFolders(m_dir);
    using Stat = CTestFtpOptions::Stat;
    // A server that splits the argument at spaces, or expands wildcards in it (those folders are
    // entered whatever the server does with spaces).
    enum class Reads { AsIs, Split, Glob };
    struct Case {
        Listing listing;
        Reads reads;
        Stat stat;
        const char* szLog; // what the walk says, nullptr for neither line
    };
    for (const Case& c : {Case{Listing::Unix, Reads::AsIs, Stat::List, kSpacesAsIs},
                          Case{Listing::Unix, Reads::AsIs, Stat::Refuse, kSpacesAsIs}, // LIST
                          Case{Listing::Unix, Reads::Glob, Stat::List, kSpacesAsIs},
                          Case{Listing::Unix, Reads::Glob, Stat::Refuse, kSpacesAsIs},
                          Case{Listing::Unix, Reads::Split, Stat::List, kSpacesEntered},
                          Case{Listing::Unix, Reads::Split, Stat::Refuse, kSpacesEntered},
                          Case{Listing::Mlsd, Reads::Split, Stat::List, nullptr}}) { // MLSD
        CTestFtpOptions options;
        options.listing = c.listing;
        options.bSplitList = c.reads == Reads::Split;
        options.bGlob = c.reads == Reads::Glob;
        options.stat = c.stat;
        CTestFtpServer server(m_dir.Path(), options);
        for (int n : {1, 4}) {
            m_engine.SetFtpConnections(n);
            EXPECT_EQ(Sorted(Search(Names("*.txt"), {Server(server.Port(), "/w")})), expected)
                << "reads " << int(c.reads) << " stat " << int(c.stat) << ", " << n
                << " connections";
            const std::string log = Log();
            EXPECT_EQ(Contains(log, kSpacesAsIs), c.szLog == kSpacesAsIs) << log;
            EXPECT_EQ(Contains(log, kSpacesEntered), c.szLog == kSpacesEntered) << log;
        }
    }
}

TEST_F(FtpSearch, NamesThatAreNotUtf8) {
    m_dir.WriteFile("n/\xc3\xbcml\xc3\xa4ut.txt", "");
    m_dir.WriteFile("n/caf\xe9.txt", "");
    CTestFtpServer server(m_dir.Path());
    EXPECT_EQ(
        Sorted(Search(Names("*.txt"), {Server(server.Port(), "/n")})),
        (Strings{"ftp://127.0.0.1/n/caf\xe9.txt", "ftp://127.0.0.1/n/\xc3\xbcml\xc3\xa4ut.txt"}));
}

TEST_F(FtpSearch, AgainstVsftpd) {
    if (std::string why = CTestVsftpd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    BuildTree(m_dir);
    CTestVsftpd server(m_dir.Path());
    CFtpItem item = Server(server.Port(), "/pub");
    EXPECT_EQ(Sorted(Search(Names("*.txt"), {item})),
              (Strings{"ftp://127.0.0.1/pub/a.txt", "ftp://127.0.0.1/pub/docs/c.txt",
                       "ftp://127.0.0.1/pub/docs/deep/d.txt", "ftp://127.0.0.1/pub/tmp/e.txt"}));
    item.m_nPassive = 0; // active transfers
    EXPECT_EQ(Search(Names("b.doc"), {item}).size(), 1u);
    std::optional<CResultItem> doc = m_engine.GetResult(0);
    EXPECT_EQ(doc->GetSize(), 3000u);
    // vsftpd answers a LIST of a file with its line, and of a missing folder with nothing.
    for (const char* szStart : {"/pub/a.txt", "/no such"}) {
        Log();
        EXPECT_EQ(Search(Names("*"), {Server(server.Port(), szStart)}), Strings{}) << szStart;
        std::string log = Log();
        EXPECT_TRUE(
            Contains(log, std::string(": Could not list ftp://127.0.0.1") + szStart + ": 550 "))
            << log;
    }
}

// vsftpd lists with STAT; a folder it may not read, its STAT shows as the folder's own line: it
// is not listed (and said so), never a listing of itself.
TEST_F(FtpSearch, VsftpdFolderThatMayNotBeReadIsNotListed) {
    if (std::string why = CTestVsftpd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    BuildTree(m_dir);
    m_dir.WriteFile("pub/locked/secret.txt", "s");
    std::filesystem::permissions(m_dir.Path() / "pub/locked", std::filesystem::perms::none);
    CTestVsftpd server(m_dir.Path());
    EXPECT_EQ(Sorted(Search(Names("*"), {Server(server.Port(), "/pub")})),
              (Strings{"ftp://127.0.0.1/pub/a.txt", "ftp://127.0.0.1/pub/b.doc",
                       "ftp://127.0.0.1/pub/docs", "ftp://127.0.0.1/pub/docs/c.txt",
                       "ftp://127.0.0.1/pub/docs/deep", "ftp://127.0.0.1/pub/docs/deep/d.txt",
                       "ftp://127.0.0.1/pub/locked", "ftp://127.0.0.1/pub/tmp",
                       "ftp://127.0.0.1/pub/tmp/e.txt"}));
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, ": Could not list ftp://127.0.0.1/pub/locked: ")) << log;
    EXPECT_EQ(m_engine.GetProblemCounts().Get(ESearchProblem::FolderNotListed), 1);
    std::filesystem::permissions(m_dir.Path() / "pub/locked", std::filesystem::perms::owner_all);
}

// Over TLS, STAT listings go together as over plain FTP, and a folder whose STAT reply is far
// longer than any other reply is listed whole.
TEST_F(FtpSearch, VsftpdOverTlsListsALargeFolderWhole) {
    if (std::string why = CTestVsftpd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CTestCertificate certificate;
    if (!certificate.Made())
        GTEST_SKIP() << "openssl could not make a certificate";
    for (int i = 0; i < 6000; ++i)
        m_dir.WriteFile("big/a file with a rather long name number " + std::to_string(i) + ".txt",
                        "");
    CTestVsftpd::Tls tls{certificate.Cert(), certificate.Key(), false};
    CTestVsftpd server(m_dir.Path(), &tls);
    m_engine.SetFtpInsecure(true);
    CFtpItem item = Server(server.Port(), "/big");
    item.m_strHost = "ftpes://127.0.0.1/big";
    EXPECT_EQ(Search(Names("*.txt"), {item}).size(), 6000u);
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "folders listed with STAT on the control connection.")) << log;
    EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << log;
}

} // namespace
