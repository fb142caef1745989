// Whole SFTP searches: the engine's workers walking a real OpenSSH sshd on 127.0.0.1 (its
// internal-sftp, or a scripted SFTP server as its subsystem for the faults).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "ChildProcess.h"
#include "EngineTestSupport.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestSshd.h"
#include "log/Log.h"
#include "options/FtpImport.h"
#include "search/FileTime.h"

namespace {

using Strings = std::vector<std::string>;

// True when part appears anywhere in text; an empty part always matches.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sets a file's times (seconds since 1970) without following a link.
void SetTimes(const std::filesystem::path& path, int64_t nAccess, int64_t nModify) {
    // Index 0 is the access time, index 1 the modify time, as utimensat takes them.
    const timespec times[2] = {{nAccess, 0}, {nModify, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// t/a.txt (10 B)  t/b.doc (3000 B)  t/sub/c.txt  t/sub/deep/d.txt  t/wide/w0..w29/f.txt
// t/z.txt, each file with times of its own.
void BuildTree(const CTempDir& dir) {
    dir.WriteFile("t/a.txt", std::string(10, 'a'));
    dir.WriteFile("t/b.doc", std::string(3000, 'b'));
    dir.WriteFile("t/sub/c.txt", "c");
    dir.WriteFile("t/sub/deep/d.txt", "d");
    // Thirty folders w0..w29, each holding f.txt of k bytes, so w0's file is empty.
    for (int k = 0; k < 30; ++k)
        dir.WriteFile("t/wide/w" + std::to_string(k) + "/f.txt", std::string(std::size_t(k), 'w'));
    dir.WriteFile("t/z.txt", "z");
    // Files get times in the iterator's order: the first modified at 1,600,000,000 and accessed 7
    // s later, each next one a day and 61 s on (1,600,086,461), so no two files share a time.
    int64_t nTime = 1'600'000'000;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path() / "t"))
        if (entry.is_regular_file())
            SetTimes(entry.path(), nTime + 7, nTime), nTime += 86'400 + 61;
}

// Each test gets a fresh tree, an ssh home with its keys and an engine reporting to a recording
// observer; a machine without a usable sshd skips the test.
class SftpSearch : public testing::Test {
protected:
    void SetUp() override {
        if (std::string why = CTestSshd::WhyUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        // Logging is cleared and enabled so TakePendingLog returns lines from this test's own
        // searches.
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
        m_pHome = std::make_unique<CTestSshHome>(); // the keys and known_hosts of the test
    }
    // The ssh home is released here, before the fixture's other members.
    void TearDown() override { m_pHome.reset(); }

    std::string SshFolder() const { return m_pHome->SshFolder(); }
    std::string KnownHosts() const { return m_pHome->KnownHosts(); }
    void Trust(const CTestSshd& sshd) const { m_pHome->Trust(sshd); }
    // A server that knows the user's key, whose host key is known; the tree readable to it.
    std::unique_ptr<CTestSshd> Sshd(CTestSshd::Options options = {}) {
        options.arrAuthorizedKeys.push_back(m_pHome->UserKey());
        EXPECT_TRUE(GiveToOrdinaryUser(m_dir.Path().string()));
        auto pSshd = std::make_unique<CTestSshd>(options);
        Trust(*pSshd);
        return pSshd;
    }
    // A scripted SFTP server serving the tree as "/", with these faults.
    std::unique_ptr<CTestSshd> Scripted(const Strings& arrFaults) {
        CTestSshd::Options options;
        // The faults follow the root, e.g. {"--drop-once", "/t/sub"}.
        options.arrScript = {"scripted_sftp_server.py", "--root", m_dir.Path().string()};
        options.arrScript.insert(options.arrScript.end(), arrFaults.begin(), arrFaults.end());
        return Sshd(options);
    }
    // The server line for a path of the tree (internal-sftp shows the machine's files), or
    // of the scripted server's "/" (bScripted).
    CFtpItem Line(const CTestSshd& sshd, const std::string& strPath, bool bScripted = false,
                  const std::string& strPassword = "") const {
        const std::string strLine = "sftp://" + std::string(CTestSshd::kUser) +
                                    (strPassword.empty() ? "" : ":" + strPassword) +
                                    "@127.0.0.1:" + std::to_string(sshd.Port()) + Root(bScripted) +
                                    strPath;
        return *ParseFtpImportLine(strLine);
    }
    // internal-sftp sees the machine's real paths, so the tree's absolute path goes first; the
    // scripted server serves the tree as "/".
    std::string Root(bool bScripted) const { return bScripted ? "" : m_dir.Path().string(); }
    // Result paths carry the host and path but neither user nor port.
    std::string Prefix(bool bScripted = false) const {
        return "sftp://127.0.0.1" + Root(bScripted);
    }

    // Runs a search and returns the full paths found, in result order.
    Strings Search(const CSearchCriteria& c, const std::vector<CFtpItem>& servers) {
        Strings paths;
        EXPECT_TRUE(SearchServers(m_engine, c, servers, paths));
        return paths;
    }
    // The results as "path size modified accessed folder", in order; a folder's access time,
    // which its listing changes, as "-".
    Strings Described() const {
        // Times are converted to Unix seconds so they compare with what lstat gives for the same
        // entries.
        Strings results;
        for (int i = 0; i < m_engine.GetResultCount(); ++i) {
            const CResultItem item = *m_engine.GetResult(i);
            const bool bFolder = item.m_dwAttributes & 0x10;
            results.push_back(
                m_engine.GetFullPath(item) + " " + std::to_string(item.GetSize()) + " " +
                std::to_string(UnixFromFileTime(item.m_ftLastWrite)) + " " +
                (bFolder ? "-" : std::to_string(UnixFromFileTime(item.m_ftLastAccess))) + " " +
                std::to_string(bFolder));
        }
        return results;
    }
    // Only the name patterns set; every other criterion keeps its default.
    static CSearchCriteria Names(const std::string& strNames) {
        CSearchCriteria c;
        c.m_strNames = strNames;
        return c;
    }
    // For checks where the result order does not matter.
    static Strings Sorted(Strings s) {
        std::sort(s.begin(), s.end());
        return s;
    }
    // The count of one problem kind, as the engine keeps it after its run.
    int Problems(ESearchProblem problem) const { return m_engine.GetProblemCounts().Get(problem); }

    std::unique_ptr<CTestSshHome> m_pHome;
    CTempDir m_dir;
    CRecordingObserver m_observer;
    // Declared after the observer, so the engine is destroyed first and never outlives the
    // observer it reports to.
    CSearchEngine m_engine{&m_observer};
};

TEST_F(SftpSearch, WholeWalkWithAKeyFindsEveryEntryOnceWithExactSizesAndTimes) {
    BuildTree(m_dir);
    auto pSshd = Sshd();
    const Strings found = Search(Names("*"), {Line(*pSshd, "/t")});
    // What the file system holds, as the results should show it.
    Strings expected;
    // Every file and folder under t, read with lstat, in the format Described gives.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path() / "t")) {
        struct stat st {};
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        const bool bFolder = S_ISDIR(st.st_mode);
        expected.push_back("sftp://127.0.0.1" + entry.path().string() + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + " " +
                           (bFolder ? "-" : std::to_string(st.st_atime)) + " " +
                           std::to_string(bFolder));
    }
    EXPECT_EQ(Sorted(Described()), Sorted(expected));
    // 3 files in t, 4 entries under sub (c.txt, deep, d.txt and sub itself), wide, then 30 folders
    // with one file each: 68.
    EXPECT_EQ(found.size(), 3u + 4u + 1u + 30u * 2u);
    // A folder's own entries come before anything below it.
    const std::string t = Prefix() + "/t";
    const auto at = [&](const std::string& s) {
        return std::find(found.begin(), found.end(), s) - found.begin();
    };
    // z.txt sorts after sub but lies in t itself, so it must come before anything found by
    // descending into sub.
    EXPECT_LT(at(t + "/z.txt"), at(t + "/sub/c.txt"));
    EXPECT_LT(at(t + "/sub/c.txt"), at(t + "/sub/deep/d.txt"));
    EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << TakePendingLog();

    // URLs carry the user and the port, as FTP ones do.
    const int nRow = int(at(t + "/a.txt"));
    std::string url = m_engine.GetFullPath(*m_engine.GetResult(nRow));
    // MakeFtpUrl rewrites the shown path into a URL that adds the user and the port.
    ASSERT_TRUE(m_engine.MakeFtpUrl(nRow, url, false));
    EXPECT_EQ(url, "sftp://trawlex@127.0.0.1:" + std::to_string(pSshd->Port()) +
                       m_dir.Path().string() + "/t/a.txt");
}

// Each case runs its own search over the same server and the same tree.
TEST_F(SftpSearch, CriteriaAndFolderModes) {
    BuildTree(m_dir);
    auto pSshd = Sshd();
    const std::string t = Prefix() + "/t";
    CSearchCriteria folders = Names("");
    // Folders only: sub, deep, wide and w0..w29 make 33; t, the start, is not counted.
    folders.m_nFileType = 2;
    CSearchCriteria small = Names("*.doc *.txt");
    // Only b.doc, at 3000 bytes, passes a 2 KB floor.
    small.m_bLarger = 1;
    small.m_nLargerKB = 2;
    CSearchCriteria notT = Names("*.txt");
    // Every file lies under t, so leaving out folders named t finds nothing.
    notT.m_nFolderMode = 1;
    notT.m_arrFolderPatterns = {"t"};
    CSearchCriteria flat = Names("*");
    // Only t's own five entries: a.txt, b.doc, z.txt, sub and wide.
    flat.m_bIncludeSubfolders = 0;
    CSearchCriteria modified = Names("*.txt");
    // File times step 86,461 s apart, more than a day, so a one-day window holds at most one file;
    // the case expects one .txt.
    modified.m_bDate = 1;
    modified.m_timeFrom = modified.m_timeTo = 1'600'000'000 + 2 * 86'400; // one day
    const struct {
        const char* name;
        CSearchCriteria criteria;
        std::size_t nFound;
        Strings included;
    } cases[] = {
        {"names", Names("a.txt d.txt"), 2, {t + "/a.txt", t + "/sub/deep/d.txt"}},
        {"folders only", folders, 33, {t + "/sub", t + "/wide/w29"}},
        {"larger than 2 KB", small, 1, {t + "/b.doc"}},
        {"the start folder left out", notT, 0, {}},
        {"no subfolders", flat, 5, {t + "/wide"}},
        {"a date window", modified, 1, {}},
    };
    for (const auto& c : cases) {
        const Strings found = Search(c.criteria, {Line(*pSshd, "/t")});
        EXPECT_EQ(found.size(), c.nFound) << c.name;
        for (const std::string& s : c.included)
            EXPECT_NE(std::find(found.begin(), found.end(), s), found.end()) << c.name << " " << s;
    }
}

// An ssh-agent of the test's own, holding one key.
class CTestAgent {
public:
    // m_dir is declared before m_strSocket and m_process, so it exists when the socket path and
    // the agent's command are built from it; -D keeps the agent in the foreground as a child.
    explicit CTestAgent(const std::string& strKeyFolder)
        : m_strSocket(m_dir / "agent.sock"),
          m_process({"/usr/bin/ssh-agent", "-D", "-a", m_strSocket}) {
        std::string strLine;
        // Started only when the agent prints a line within 30 s and ssh-add then loads the key;
        // ssh-add is skipped if no line came.
        m_bStarted = m_process.ReadLine(strLine, std::chrono::seconds(30)) &&
                     std::system(("SSH_AUTH_SOCK='" + m_strSocket + "' ssh-add -q '" +
                                  strKeyFolder + "/id_ed25519' > /dev/null 2>&1")
                                     .c_str()) == 0;
    }
    bool Started() const { return m_bStarted; }
    const std::string& Socket() const { return m_strSocket; }

private:
    CTempDir m_dir;
    std::string m_strSocket;
    CChildProcess m_process;
    bool m_bStarted = false;
};

TEST_F(SftpSearch, LoginWithTheAgentThePasswordOrKeyboardInteractive) {
    BuildTree(m_dir);
    // The agent's key is made elsewhere and authorized on both servers, so no key file here can
    // log in.
    std::filesystem::remove_all(SshFolder()); // no key file: the other ways must do
    CTempDir agentKeys;
    const std::string strAgentKey = MakeSshKey(agentKeys.Path().string());
    CTestSshd::Options options;
    options.arrAuthorizedKeys = {strAgentKey};
    ASSERT_TRUE(GiveToOrdinaryUser(m_dir.Path().string()));
    // One server takes passwords, the other keyboard-interactive; both authorize the agent's key
    // too.
    CTestSshd passwords(options);
    options.bKeyboardInteractive = true;
    CTestSshd keyboard(options);
    // The folder is made again so Trust can write known_hosts into it.
    std::filesystem::create_directories(SshFolder());
    Trust(passwords);
    Trust(keyboard);
    const std::string strA = "/t/a.txt";
    for (const CTestSshd* pSshd : {&passwords, &keyboard}) {
        EXPECT_EQ(Search(Names("a.txt"), {Line(*pSshd, "/t", false, CTestSshd::kPassword)}),
                  Strings{Prefix() + strA})
            << TakePendingLog() << pSshd->Log();
        // A wrong password finds nothing, logs the method tried and what the server takes, and
        // counts one unreached server.
        EXPECT_EQ(Search(Names("a.txt"), {Line(*pSshd, "/t", false, "wrong")}), Strings{});
        const std::string log = TakePendingLog();
        EXPECT_TRUE(Contains(
            log, "The server refused the login as trawlex: tried " +
                     std::string(pSshd == &passwords ? "the password" : "keyboard-interactive") +
                     " (it takes: publickey,"))
            << log;
        EXPECT_TRUE(Contains(log, ": Failed to connect to 127.0.0.1.\n")) << log;
        EXPECT_EQ(Problems(ESearchProblem::ServerNotReached), 1);
    }

    CTestAgent agent(agentKeys.Path().string());
    ASSERT_TRUE(agent.Started());
    // With the agent's socket set the login uses its key, with no password in the line.
    setenv("SSH_AUTH_SOCK", agent.Socket().c_str(), 1);
    EXPECT_EQ(Search(Names("a.txt"), {Line(passwords, "/t")}), Strings{Prefix() + strA})
        << TakePendingLog();
    unsetenv("SSH_AUTH_SOCK");
    // Without the agent or a password nothing is left to try.
    EXPECT_EQ(Search(Names("a.txt"), {Line(passwords, "/t")}), Strings{});
    EXPECT_TRUE(Contains(TakePendingLog(), "The server refused the login as trawlex: no key or "
                                           "password to try (it takes: publickey,password)\n"));
}

// Answers host-key questions as told, and counts them.
class CKeyObserver : public CRecordingObserver {
public:
    // Questions can come from the engine's worker threads, hence the lock; with no m_answer set
    // the question is left unanswered.
    void OnHostKeyQuestion(const CHostKeyQuestion& question,
                           std::shared_ptr<CHostKeyAnswer> pAnswer) override {
        std::lock_guard lock(m_lock);
        m_questions.push_back(question);
        if (m_answer)
            pAnswer->Give(*m_answer);
        // Holds the last answer object so it is not released while the question is still open.
        m_pLast = pAnswer;
    }
    // A copy taken under the lock, so the test thread can poll while workers add questions.
    std::vector<CHostKeyQuestion> Questions() {
        std::lock_guard lock(m_lock);
        return m_questions;
    }
    std::optional<bool> m_answer; // none: the question stays open

private:
    std::mutex m_lock;
    std::vector<CHostKeyQuestion> m_questions;
    std::shared_ptr<CHostKeyAnswer> m_pLast;
};

TEST_F(SftpSearch, HostKeysUnknownAskedAcceptedAndChanged) {
    BuildTree(m_dir);
    auto pSshd = Sshd();
    // No known_hosts at all, so the server's key is unknown.
    std::filesystem::remove(KnownHosts());
    const std::string strKey = pSshd->KnownHostsLine();
    // The known_hosts line is "host type key"; the type is taken as the 11 characters after the
    // first space.
    const std::string strType = strKey.substr(strKey.find(' ') + 1, 11); // "ssh-ed25519"
    CKeyObserver observer;
    m_engine.SetObserver(&observer);
    const CFtpItem line = Line(*pSshd, "/t");
    const Strings a = {Prefix() + "/t/a.txt"};

    observer.m_answer = false; // refused: nothing found, the server not reached, no line added
    // The same line twice in one run: asked once, yet both count as unreached (2 below).
    EXPECT_EQ(Search(Names("a.txt"), {line, line}), Strings{});
    std::string log = TakePendingLog();
    ASSERT_EQ(observer.Questions().size(), 1u) << "once per host, port and key in a run";
    const CHostKeyQuestion question = observer.Questions()[0];
    EXPECT_EQ(question.strHost, "127.0.0.1");
    EXPECT_EQ(question.nPort, pSshd->Port());
    EXPECT_EQ(question.strKeyType, strType);
    EXPECT_TRUE(question.strFingerprint.starts_with("SHA256:")) << question.strFingerprint;
    EXPECT_TRUE(Contains(log, "The host key of [127.0.0.1]:" + std::to_string(pSshd->Port()) +
                                  " is not known: " + strType + " " + question.strFingerprint +
                                  ". Not trusted: not connecting\n"))
        << log;
    EXPECT_EQ(Problems(ESearchProblem::ServerNotReached), 2);
    EXPECT_FALSE(std::filesystem::exists(KnownHosts()));

    observer.m_answer = true; // trusted: added to known_hosts, asked no more
    EXPECT_EQ(Search(Names("a.txt"), {line}), a);
    EXPECT_TRUE(Contains(TakePendingLog(), "the host key " + strType + " " +
                                               question.strFingerprint + " was added to " +
                                               KnownHosts() + ".\n"));
    // Once trusted, a second run asks nothing: the count stays at 2.
    EXPECT_EQ(Search(Names("a.txt"), {line}), a);
    EXPECT_EQ(observer.Questions().size(), 2u);

    // --accept-new-host-keys: added without a question.
    std::filesystem::remove(KnownHosts());
    observer.m_answer.reset();
    m_engine.SetAcceptNewHostKeys(true);
    EXPECT_EQ(Search(Names("a.txt"), {line}), a);
    EXPECT_EQ(observer.Questions().size(), 2u);
    std::ifstream in(KnownHosts());
    std::string strAdded;
    std::getline(in, strAdded);
    EXPECT_EQ(strAdded, strKey);

    // A changed key is refused whatever the run accepts.
    std::ofstream(KnownHosts()) << "[127.0.0.1]:" << pSshd->Port() << " "
                                << m_pHome->UserKey().substr(0, m_pHome->UserKey().rfind(' '))
                                << "\n";
    EXPECT_EQ(Search(Names("a.txt"), {line}), Strings{});
    log = TakePendingLog();
    EXPECT_TRUE(Contains(
        log, "WARNING: the host key of [127.0.0.1]:" + std::to_string(pSshd->Port()) +
                 " has changed: the server shows " + strType + " " + question.strFingerprint))
        << log;
    EXPECT_EQ(Problems(ESearchProblem::ServerNotReached), 1);
    m_engine.SetAcceptNewHostKeys(false);

    // A stop ends the wait for an answer.
    std::filesystem::remove(KnownHosts());
    // Started directly, not through SearchServers, so the test can act while the run waits for an
    // answer.
    CSearchCriteria c = Names("a.txt");
    c.m_nTarget = TARGET_FTP;
    c.m_ftpServers.Append(line);
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    // m_answer was reset, so this question stays open until the stop.
    ASSERT_TRUE(WaitFor([&] { return observer.Questions().size() == 3; }));
    m_engine.RequestStop();
    EXPECT_TRUE(RunToEnd(m_engine, std::chrono::seconds(30)));
    // The local observer is destroyed at the end of the test, so the engine is pointed back at the
    // fixture's one.
    m_engine.SetObserver(&m_observer);
}

TEST_F(SftpSearch, AFolderTheUserMayNotReadIsLoggedAndCountedTheRestFound) {
    BuildTree(m_dir);
    auto pSshd = Sshd();
    // No permissions on t/sub, so its listing is refused by the server.
    std::filesystem::permissions(m_dir.Path() / "t/sub", std::filesystem::perms::none);
    const Strings found = Search(Names("*.txt"), {Line(*pSshd, "/t")});
    // Restored right after the search so the folder is readable again for the rest of the test and
    // its cleanup.
    std::filesystem::permissions(m_dir.Path() / "t/sub", std::filesystem::perms::owner_all);
    // 34 .txt files minus c.txt and d.txt under sub.
    EXPECT_EQ(found.size(), 32u);
    const std::string log = TakePendingLog();
    EXPECT_TRUE(Contains(log, ": Could not list " + Prefix() + "/t/sub: Permission denied\n"))
        << log;
    EXPECT_EQ(Problems(ESearchProblem::FolderNotListed), 1);
    EXPECT_EQ(Problems(ESearchProblem::ServerNotReached), 0);
}

// Runs the search for every name with n connections; the results described, in order.
Strings SearchWith(CSearchEngine& engine, int nConnections, const CFtpItem& line,
                   const std::function<Strings()>& described) {
    // The connection count stays set on the engine; the results are returned described, in result
    // order, so order and attributes both compare.
    CSearchCriteria c;
    c.m_strNames = "*";
    engine.SetFtpConnections(nConnections);
    Strings paths;
    EXPECT_TRUE(SearchServers(engine, c, {line}, paths));
    return described();
}

TEST_F(SftpSearch, SameResultsInTheSameOrderWhateverTheConnectionsOrTheReplyOrder) {
    BuildTree(m_dir);
    // Eight folders m0..m7, each with x/y/g.txt of k bytes.
    for (int k = 0; k < 8; ++k)
        m_dir.WriteFile("t/many/m" + std::to_string(k) + "/x/y/g.txt", std::string(k, 'g'));
    auto pSshd = Sshd();
    auto described = [this] { return Described(); };
    const Strings one = SearchWith(m_engine, 1, Line(*pSshd, "/t"), described);
    // 68 entries of BuildTree, the folder many, and per mK the folder, x, y and g.txt: 68 + 1 + 32
    // = 101.
    ASSERT_EQ(one.size(), 68u + 1u + 8u * 4u);
    EXPECT_EQ(SearchWith(m_engine, 8, Line(*pSshd, "/t"), described), one);
    EXPECT_FALSE(Contains(TakePendingLog(), " lost "));

    // The scripted server lists in name order and answers the requests of a read last first.
    auto pScripted = Scripted({"--reverse"});
    const Strings scripted = SearchWith(m_engine, 1, Line(*pScripted, "/t", true), described);
    // Only the count compares with internal-sftp, since the scripted server's paths carry no tree
    // prefix.
    EXPECT_EQ(scripted.size(), one.size());
    EXPECT_EQ(SearchWith(m_engine, 8, Line(*pScripted, "/t", true), described), scripted);
    EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << TakePendingLog();
}

TEST_F(SftpSearch, LinksAsReaddirShowsThemFolderLinksWalkedLoopsCut) {
    BuildTree(m_dir);
    const std::filesystem::path t = m_dir.Path() / "t";
    // A link to a file, one to nowhere, one to a folder below t and one up to t itself.
    std::filesystem::create_symlink("a.txt", t / "file-link");
    std::filesystem::create_symlink("nowhere", t / "dangling");
    std::filesystem::create_directory_symlink("sub/deep", t / "deep-link");
    std::filesystem::create_directory_symlink("..", t / "sub/up");
    auto pSshd = Sshd();
    const std::string p = Prefix() + "/t";
    const Strings found = Search(Names("d.txt *link dangling up"), {Line(*pSshd, "/t")});
    // deep-link is walked, so d.txt is found through it too; sub/up points to t above it and is
    // not walked.
    EXPECT_EQ(Sorted(found), Sorted({p + "/dangling", p + "/deep-link", p + "/deep-link/d.txt",
                                     p + "/file-link", p + "/sub/deep/d.txt", p + "/sub/up"}));
    const std::string log = TakePendingLog();
    EXPECT_TRUE(Contains(log, "Not descending into " + p +
                                  "/sub/up: it is a folder above it (a "
                                  "loop).\n"))
        << log;
    // The link to a file is listed as READDIR shows it: a link's size, not its target's.
    for (int i = 0; i < m_engine.GetResultCount(); ++i)
        if (m_engine.GetResult(i)->m_strName == "file-link") {
            // A link's size is the length of its target "a.txt", 5 bytes, not a.txt's 10.
            EXPECT_EQ(m_engine.GetResult(i)->GetSize(), 5u);
        }
}

TEST_F(SftpSearch, StopDuringAWalkEndsItKeepingWhatWasFound) {
    BuildTree(m_dir);
    // The scripted server never answers the listing of /t/sub.
    auto pSshd = Scripted({"--stall", "/t/sub"});
    CSearchCriteria c = Names("*.txt");
    c.m_nTarget = TARGET_FTP;
    c.m_ftpServers.Append(Line(*pSshd, "/t", true));
    m_engine.SetCriteria(c);
    ASSERT_TRUE(m_engine.Start());
    ASSERT_TRUE(WaitFor([&] {
        const Strings status = m_observer.Status();
        return std::find(status.begin(), status.end(), "sftp://127.0.0.1/t/sub") != status.end();
    }));
    m_engine.RequestStop();
    ASSERT_TRUE(RunToEnd(m_engine, std::chrono::seconds(30)));
    // Only t's own .txt files were found before the stalled listing.
    EXPECT_EQ(ViewNames(m_engine), (Strings{"a.txt", "z.txt"}))
        << "what comes before the stalled folder";
}

TEST_F(SftpSearch, DroppedConnectionsFoldersAreListedAgainNothingLostNothingTwice) {
    BuildTree(m_dir);
    auto described = [this] { return Described(); };
    auto pClean = Scripted({});
    // A run without faults gives the results to compare against.
    const Strings clean = SearchWith(m_engine, 4, Line(*pClean, "/t", true), described);
    // The connection drops once while listing /t/sub and once while listing /t/wide/w7.
    auto pSshd = Scripted({"--drop-once", "/t/sub", "--drop-once", "/t/wide/w7"});
    for (int n : {1, 4}) {
        // With one connection and with four, the dropped folders are listed again: the same
        // results, none missing, none twice, and no problem counted.
        EXPECT_EQ(SearchWith(m_engine, n, Line(*pSshd, "/t", true), described), clean) << n;
        const std::string log = TakePendingLog();
        if (n == 1) {
            EXPECT_TRUE(Contains(log, "Connection to 127.0.0.1 lost while listing /t/sub: "))
                << log;
        }
        EXPECT_FALSE(m_engine.GetProblemCounts().Any()) << log;
    }
}

TEST_F(SftpSearch, HostileRepliesEndCleanly) {
    BuildTree(m_dir);
    const struct {
        const char* name;
        Strings faults;
        std::size_t nFound;
        const char* logged;
        // The default listing limit unless a case sets its own.
        std::size_t nMaxListingBytes = CRemoteLimits().nMaxListingBytes;
        const char* names = "*.txt";
    } cases[] = {
        {"a READDIR that never ends",
         {"--endless", "/t/sub"},
         32,
         ": Could not list sftp://127.0.0.1/t/sub: The listing is longer than "},
        {"a name of 4 GB",
         {"--absurd", "/t/sub"},
         32,
         ": Could not list sftp://127.0.0.1/t/sub: The server sent a malformed SFTP message of "
         "type 104"},
        {"a message of 16 MB",
         {"--huge", "/t/wide"},
         4,
         ": Could not list sftp://127.0.0.1/t/wide: The server sent an SFTP message of 16777216 "
         "bytes (at most 262144)"},
        {"names no file system holds",
         {"--odd-names", "/t"},
         34,
         ": sftp://127.0.0.1/t: 2 entries whose names are empty or hold '/' or a NUL byte were "
         "passed over.\n"},
        // Its 30 subfolders' ids would repeat it: 3 MB from one reply of 100 KB.
        {"a folder path of 100,000 bytes",
         {"--long-path", "/t/wide"},
         4,
         ": Could not list sftp://127.0.0.1/t/wide: The listing is longer than ",
         2 << 20},
        // Looked up a few at a time, every one of them (they lead nowhere: listed as links).
        {"5,000 links",
         {"--many-links", "/t/sub"},
         5000,
         "",
         CRemoteLimits().nMaxListingBytes,
         "link-*"},
    };
    for (const auto& c : cases) {
        CRemoteLimits limits;
        limits.nMaxListingBytes = c.nMaxListingBytes;
        // Limits are set afresh for each case, since they stay on the engine from one search to
        // the next.
        ASSERT_TRUE(m_engine.SetRemoteLimits(limits));
        auto pSshd = Scripted(c.faults);
        const Strings found = Search(Names(c.names), {Line(*pSshd, "/t", true)});
        EXPECT_EQ(found.size(), c.nFound) << c.name;
        const std::string log = TakePendingLog();
        EXPECT_TRUE(Contains(log, c.logged)) << c.name << "\n" << log;
    }
}

TEST_F(SftpSearch, NamesWithAnyBytes) {
    // Names with a byte that is not valid UTF-8, a newline, an escape sequence, a leading space
    // and a tab; each file holds its own name.
    const Strings names = {"caf\xe9.txt", "line\nbreak.txt", "esc\x1b[0m.txt",
                           " lead.txt",   "tab\t.txt",       "\xc3\xbc.txt"};
    for (const std::string& name : names)
        m_dir.WriteFile("n/" + name, name);
    auto pSshd = Sshd();
    Strings expected;
    for (const std::string& name : names)
        expected.push_back(Prefix() + "/n/" + name);
    // Every name must come back byte for byte as written.
    EXPECT_EQ(Sorted(Search(Names("*.txt"), {Line(*pSshd, "/n")})), Sorted(expected));
}

TEST_F(SftpSearch, FtpAndSftpServersInOneRun) {
    BuildTree(m_dir);
    auto pSshd = Sshd();
    // The same tree served over FTP, where its folder is the root, so FTP paths start at /t.
    CTestFtpServer ftp(m_dir.Path());
    CFtpItem ftpLine = *ParseFtpImportLine("ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/t");
    const Strings found = Search(Names("a.txt"), {ftpLine, Line(*pSshd, "/t")});
    EXPECT_EQ(Sorted(found), Sorted({"ftp://127.0.0.1/t/a.txt", Prefix() + "/t/a.txt"}));
    // Result order across servers is not fixed, so the server number picks which URL each row must
    // give.
    for (int v = 0; v < 2; ++v) {
        std::string url = m_engine.GetFullPath(*m_engine.GetResult(v));
        ASSERT_TRUE(m_engine.MakeFtpUrl(v, url, false));
        EXPECT_EQ(url, m_engine.GetServerNumber(v) == 0
                           ? "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/t/a.txt"
                           : "sftp://trawlex@127.0.0.1:" + std::to_string(pSshd->Port()) +
                                 m_dir.Path().string() + "/t/a.txt");
    }
}

} // namespace
