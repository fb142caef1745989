// Whole FTP searches: the engine's workers walking real FTP servers on 127.0.0.1.
#include "EngineTestSupport.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestVsftpd.h"
#include "log/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Strings = std::vector<std::string>;
using Listing = CTestFtpOptions::Listing;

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
    static std::string Log() { return TakePendingLog(); }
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
    EXPECT_TRUE(Contains(log, "Too many connections")) << "the server's reply is logged\n" << log;
}

TEST_F(FtpSearch, HostileListingsAndLoopsEndCleanly) {
    BuildTree(m_dir);
    struct Case {
        const char* name;
        CTestFtpOptions options;
        std::size_t nExpected;
        const char* logged; // a line the fault leaves in the log
    };
    CTestFtpOptions garbage, emptyMlsd, links, drop, endless;
    garbage.arrGarbage = {"*"};
    emptyMlsd.arrEmptyMlsd = {"*"};
    links.listing = Listing::Unix;
    links.bLinksAsFolders = true; // the link shows as a folder: only the depth limit stops it
    drop.arrDrop = {"/pub/docs/deep"};
    endless.arrEndless = {"/pub/tmp"};
    const Case cases[] = {
        {"garbage lines", garbage, 4, ": Search completed, exit now.\n"},
        {"empty MLSD answer", emptyMlsd, 4, ": Search completed, exit now.\n"},
        // deep is lost; the walk goes on after reconnecting
        {"a dropped connection", drop, 3, ": Reconnecting to 127.0.0.1...\n"},
        {"an endless listing", endless, 3, ": Could not list ftp://127.0.0.1/pub/tmp: "},
    };
    for (const Case& k : cases) {
        CTestFtpServer server(m_dir.Path(), k.options);
        EXPECT_EQ(Search(Names("*.txt"), {Server(server.Port(), "/pub")}).size(), k.nExpected)
            << k.name;
        std::string log = Log();
        EXPECT_TRUE(Contains(log, k.logged)) << k.name << "\n" << log;
    }
    // Links shown as folders: "up" leads back to pub, "self" and "again" to their own folder.
    std::filesystem::create_directory_symlink("..", m_dir.Path() / "pub/docs/up");
    std::filesystem::create_directory_symlink(".", m_dir.Path() / "pub/tmp/self");
    std::filesystem::create_directory_symlink(".", m_dir.Path() / "pub/tmp/again");
    CTestFtpServer looping(m_dir.Path(), links);
    Strings found = Search(Names("d.txt"), {Server(looping.Port(), "/pub")});
    EXPECT_EQ(found, (Strings{"ftp://127.0.0.1/pub/docs/deep/d.txt"}))
        << "a folder that lists like one above it is not entered";
    EXPECT_TRUE(Contains(Log(), "(a loop)"));

    std::string chain = "chain";
    for (int k = 0; k < 70; ++k)
        m_dir.WriteFile((chain += "/l" + std::to_string(k)) + "/f.txt", "");
    EXPECT_EQ(Search(Names("f.txt"), {Server(looping.Port(), "/chain")}).size(), 64u)
        << "folders deeper than 64 levels below the start folder are not entered";
    EXPECT_TRUE(Contains(Log(), "more than 64 folder levels"));

    CTestFtpOptions unixListing;
    unixListing.listing = Listing::Unix;
    CTestFtpServer plain(m_dir.Path(), unixListing);
    found = Search(Names("d.txt"), {Server(plain.Port(), "/pub")});
    EXPECT_EQ(found, Strings{"ftp://127.0.0.1/pub/docs/deep/d.txt"}) << "links are never entered";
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
}

} // namespace
