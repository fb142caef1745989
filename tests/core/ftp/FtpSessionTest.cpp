/*
 * Tests a CFtpSession end to end against local test FTP servers. Each test builds a CServedTree on
 * disk and serves it through CTestFtpServer, whose CTestFtpOptions choose a listing style and a
 * fault, or through CTestVsftpd. CClient drives the session on its own io_context and records its
 * ready, listed and closed events through IListingEvents. It turns each finished listing into a
 * Status, with entries sorted so they compare equal to CServedTree::Expected, which reads the same
 * folder with lstat. Calls must go Connect first, then Begin/Next or List, and Next returns
 * listings in the order they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <thread>

#include "TempDir.h"
#include "TestCertificate.h"
#include "TestFtpServer.h"
#include "TestVsftpd.h"
#include "ftp/FtpSession.h"
#include "search/FileTime.h"

using Listing = CTestFtpOptions::Listing;
using Fact = CFtpServerRecord::Fact;

// Lets gtest print entries in failed EXPECT_EQ messages: name, attributes, size, a link mark and
// the last write time in ISO form, in UTC.
void PrintTo(const CFtpFindData& e, std::ostream* os) {
    *os << "{" << testing::PrintToString(e.m_strName) << " attr " << e.m_dwAttributes << " size "
        << e.m_nSize << (e.m_bSymlink ? " link" : "") << " "
        << FormatIsoUtcFileTime(e.m_ftLastWrite) << "}";
}

namespace {

// Bounds every CClient::Run loop, the stall waiter and the final run_for, so a session that never
// reports fails the test instead of hanging it.
constexpr std::chrono::seconds kWaitBound(60);

// What came of one listing, as the test sees it: a TryAgain followed at once by the end of the
// connection is a lost connection.
enum class Status { Ok, Failed, TryAgain, ConnectionLost };

// Indexes kNames by the enum's underlying value, so the order of kNames must stay that of Status.
const char* StatusName(Status s) {
    static const char* const kNames[] = {"Ok", "Failed", "TryAgain", "ConnectionLost"};
    return kNames[int(s)];
}

// A tree of files and folders whose times are whole minutes, so that every listing style
// (MLSD seconds, Unix LIST minutes or dates, DOS minutes) gives the same entries.
class CServedTree {
public:
    CServedTree() {
        // Ten days back, rounded down to a whole minute by integer division: a value of 3685
        // seconds becomes 61 * 60 = 3660. A listing that shows only minutes then gives back the
        // exact time.
        const std::time_t tRecent = (std::time(nullptr) - 10 * 86400) / 60 * 60;
        const std::time_t tOld = 1577923200; // 2020-01-02 00:00 UTC: listed with its year
        Add("a.txt", "hello", tRecent);
        Add("old.txt", "old", tOld);
        Add("\xc3\xbcn\xc3\xaf.txt", "utf", tRecent);   // UTF-8 "ünï.txt"
        Add("caf\xe9", "x", tRecent);                   // Latin-1: not UTF-8
        Add("d\xe9j\xe0/n\xe9.txt", "latin1", tRecent); // a folder named in Latin-1
        Add("sub dir/b c.txt", "bc", tRecent);
        Add("sub dir/deeper/", "", tRecent);
        Add("spe #%?; cial/\xc3\xbc dir/f", "f", tRecent); // reserved URL characters
        Add("empty/", "", tRecent);
        // resize_file makes a 5,000,000,000-byte file without writing data. This is more than 2^32
        // (4,294,967,296), so a size cut to 32 bits anywhere in parsing would not match Expected.
        std::filesystem::resize_file(m_dir.WriteFile("big.bin", ""), 5'000'000'000ULL); // sparse
        // Set after the resize, which itself changes the modification time.
        SetTime("big.bin", tRecent);
        // Folders last: adding their contents changed their times.
        for (const char* szFolder : {"sub dir/deeper", "sub dir", "spe #%?; cial/\xc3\xbc dir",
                                     "spe #%?; cial", "empty", "d\xe9j\xe0"})
            SetTime(szFolder, tRecent);
    }

    // Tests serve this folder and add their own files or links under it.
    const std::filesystem::path& Path() const { return m_dir.Path(); }

    // The entries of a folder as the server sees them, sorted by name. DOS listings give
    // folders no size.
    std::vector<CFtpFindData> Expected(const std::string& strFolder,
                                       bool bFolderSizes = true) const {
        // Each call reads the disk afresh, so files a test adds after construction also appear.
        std::vector<CFtpFindData> arrEntries;
        for (const auto& item : std::filesystem::directory_iterator(m_dir.Path() / strFolder)) {
            struct stat st {};
            // lstat rather than stat, so a symbolic link is described by itself: not S_ISDIR, so
            // it gets attributes 0 and not the folder value.
            lstat(item.path().c_str(), &st);
            CFtpFindData e;
            e.m_strName = item.path().filename().string();
            bool bFolder = S_ISDIR(st.st_mode);
            // 0x10 is the attribute value the tests expect the session to give folders; files get
            // 0.
            e.m_dwAttributes = bFolder ? 0x10 : 0;
            // With bFolderSizes false, a folder gets size 0, as a DOS listing reports none; files
            // always keep their size on disk.
            e.m_nSize = bFolder && !bFolderSizes ? 0 : uint64_t(st.st_size);
            // All three times get the modification time, since a listing carries only one time and
            // the session is expected to copy it to each.
            e.m_ftCreation = e.m_ftLastAccess = e.m_ftLastWrite = FileTimeFromUnix(st.st_mtime);
            arrEntries.push_back(e);
        }
        // directory_iterator gives no set order, so both sides are sorted before EXPECT_EQ
        // compares them element by element.
        return Sorted(arrEntries);
    }

    // Takes the vector by value and sorts that copy by the name's bytes, so Latin-1 and UTF-8
    // names order the same way on both sides.
    static std::vector<CFtpFindData> Sorted(std::vector<CFtpFindData> arr) {
        std::sort(arr.begin(), arr.end(),
                  [](const auto& a, const auto& b) { return a.m_strName < b.m_strName; });
        return arr;
    }

private:
    // A path ending in '/' is made as a folder, with its parents; any other path is written as a
    // file holding strContent.
    void Add(const std::string& strPath, const std::string& strContent, std::time_t t) {
        if (strPath.back() == '/')
            std::filesystem::create_directories(m_dir.Path() / strPath);
        else
            m_dir.WriteFile(strPath, strContent);
        // Set last, after the content is written, so writing cannot move the time again.
        SetTime(strPath, t);
    }
    void SetTime(const std::string& strPath, std::time_t t) {
        // Both the access and the modification time are set to t, with nanoseconds 0, so the time
        // is a whole minute.
        timespec times[2] = {{t, 0}, {t, 0}};
        // AT_SYMLINK_NOFOLLOW sets the time of a link itself rather than of its target.
        utimensat(AT_FDCWD, (m_dir.Path() / strPath).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    CTempDir m_dir;
};

// One FTP connection driven as its walk would drive it, on an io_context of its own.
struct CClient : IListingEvents {
    // The limits go into the context before any session exists, because Connect builds the session
    // from this context.
    explicit CClient(const CRemoteLimits& limits = CRemoteLimits()) { context.limits = limits; }

    // Anonymous connect to the IPv4 loopback address: bLogin is false and no user or password is
    // given.
    bool Connect(int nPort, bool bPassive = true) {
        return Connect("127.0.0.1", nPort, false, "", "", bPassive);
    }
    bool Connect(const std::string& strHost, int nPort, bool bLogin, const std::string& strUser,
                 const std::string& strPassword, bool bPassive = true) {
        // The session is built from this context, and tests read and set context.record after
        // Connect to see and steer what the session found.
        context.strHost = strHost;
        context.nPort = nPort;
        context.bLogin = bLogin;
        context.strUser = strUser;
        context.strPassword = strPassword;
        context.record.SetPassive(bPassive);
        // The session is made once and reused: a later Connect calls Open again on the same
        // object, which the reconnect tests rely on.
        if (!pSession)
            pSession = std::make_unique<CFtpSession>(io, context, *this, 1);
        // Cleared so that a close or error from an earlier connection does not end this wait at
        // once.
        bReady = bClosed = false;
        strError.clear();
        pSession->Open();
        // Waits for OnReady or OnClosed. A refused or failed connect returns false, with the
        // reason that OnClosed put into strError.
        Run([this] { return bReady || bClosed; });
        return bReady;
    }
    // Sends the listing without waiting for it.
    void Begin(const std::string& strFolder, bool bStart = false) {
        CFolderRequest request;
        // Ids start at 1 and grow by one per request on this client, including across reconnects.
        request.nId = ++nLastId;
        request.strPath = strFolder;
        request.bStart = bStart;
        pSession->List(request);
    }
    // The next listing to end; its entries sorted by name, without their MLSD unique ids.
    Status Next() {
        // Run returns as soon as any listing has ended, or after kWaitBound with none. No listing
        // by then is treated as a lost connection.
        Run([this] { return !arrDone.empty(); });
        if (arrDone.empty())
            return Status::ConnectionLost;
        CFolderListing listing = std::move(arrDone.front());
        // First in, first out: listings are handed back in the order OnListed reported them.
        arrDone.erase(arrDone.begin());
        arrEntries = CServedTree::Sorted(listing.arrEntries);
        for (CFtpFindData& e : arrEntries)
            e.m_strUnique.clear();
        strError = listing.strError;
        switch (listing.kind) {
        case CFolderListing::Kind::Listed:
            return Status::Ok;
        case CFolderListing::Kind::NotListed:
            return Status::Failed;
        case CFolderListing::Kind::TryAgain:
            break;
        }
        // A TryAgain after which OnClosed has already run means the connection ended. A TryAgain
        // on a live connection stays TryAgain.
        return bClosed ? Status::ConnectionLost : Status::TryAgain;
    }
    Status List(const std::string& strFolder, bool bStart = false) {
        Begin(strFolder, bStart);
        return Next();
    }
    // Turns the loop until the condition holds, at most kWaitBound.
    template <class Done> void Run(Done done) {
        // Each turn runs at most one handler, waiting up to 50 ms, then calls Tick with the
        // current time. This lets the session's connect and idle limits expire even when no I/O
        // arrives: a 1 s idle limit is seen within about 20 quiet turns.
        const auto tEnd = std::chrono::steady_clock::now() + kWaitBound;
        while (!done() && std::chrono::steady_clock::now() < tEnd) {
            io.run_one_for(std::chrono::milliseconds(50));
            if (pSession)
                pSession->Tick(std::chrono::steady_clock::now());
        }
    }

    // Makes Connect's wait end with success.
    void OnReady(CListingConnection&) override { bReady = true; }
    void OnListed(CListingConnection&, const CFolderRequest&, CFolderListing listing) override {
        // Queued until Next takes it; listings that nobody takes stay here, which the Close test
        // checks stays empty.
        arrDone.push_back(std::move(listing));
    }
    void OnClosed(CListingConnection&, const std::string& strWhy) override {
        // Also clears bReady, which makes the reconnect loops call Connect again.
        bClosed = true;
        bReady = false;
        strError = strWhy;
    }

    asio::io_context io;
    CFtpServerContext context{"Thread1: 127.0.0.1"};
    std::unique_ptr<CFtpSession> pSession;
    bool bReady = false;
    bool bClosed = false;
    uint64_t nLastId = 0;
    std::vector<CFolderListing> arrDone;
    std::vector<CFtpFindData> arrEntries;
    std::string strError;
};

// The do/while(0) wrapper makes the macro one statement. On failure it prints the status name and
// the session's error text.
#define ASSERT_LISTS(client, folder)                                                               \
    do {                                                                                           \
        Status status_ = (client).List(folder);                                                    \
        ASSERT_EQ(status_, Status::Ok) << StatusName(status_) << ": " << (client).strError;        \
    } while (0)

// Runs each TEST_P once per listing style the test server can produce.
class ListingStyleTest : public testing::TestWithParam<Listing> {};

TEST_P(ListingStyleTest, EveryStyleGivesTheEntriesOnDisk) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // The MLSD fact is found while connecting: Yes only when the server offers MLSD, No for both
    // LIST styles.
    EXPECT_EQ(client.context.record.Mlsd(), GetParam() == Listing::Mlsd ? Fact::Yes : Fact::No);
    // A DOS listing gives folders no size, so Expected must zero them for that style alone.
    bool bFolderSizes = GetParam() != Listing::Dos;

    // The root asked for as an empty path and as "/" must both list the root.
    for (const char* szRoot : {"", "/"}) {
        ASSERT_LISTS(client, szRoot);
        EXPECT_EQ(client.arrEntries, tree.Expected("", bFolderSizes))
            << "root as \"" << szRoot << '"';
    }
    ASSERT_LISTS(client, "/sub dir/");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir", bFolderSizes));
    ASSERT_LISTS(client, "/spe #%?; cial/\xc3\xbc dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("spe #%?; cial/\xc3\xbc dir", bFolderSizes));
    ASSERT_LISTS(client, "/d\xe9j\xe0");
    EXPECT_EQ(client.arrEntries, tree.Expected("d\xe9j\xe0", bFolderSizes));
    ASSERT_LISTS(client, "/empty");
    EXPECT_TRUE(client.arrEntries.empty());
}

// The server adds lines no parser can read. They must be skipped without losing or adding entries,
// and the listing still succeeds.
TEST_P(ListingStyleTest, GarbageInAListingGivesNoEntries) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    options.arrGarbage = {"*"};
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected("", GetParam() != Listing::Dos));
}

// Connect with bPassive false, so the server opens the data connection to the client.
TEST_P(ListingStyleTest, ActiveModeLists) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port(), false)) << client.strError;
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir", GetParam() != Listing::Dos));
}

// Names the instantiated tests; the order of kNames must match the values of Listing.
std::string ListingName(const testing::TestParamInfo<Listing>& info) {
    static const char* const kNames[] = {"Mlsd", "UnixList", "DosList"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Servers, ListingStyleTest,
                         testing::Values(Listing::Mlsd, Listing::Unix, Listing::Dos), ListingName);

// A login with a user and a password that holds '@', ':' and '/'. The same session is then
// reopened with a wrong password, which must fail with the server's 530 reply, and anonymously,
// which this server refuses.
TEST(FtpSessionTest, NamedLoginPassesUserAndPassword) {
    CServedTree tree;
    CTestFtpOptions options;
    options.strUser = "anna";
    options.strPassword = "p@ss:w/rd";
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), true, "anna", "p@ss:w/rd"))
        << client.strError;
    EXPECT_EQ(client.List("/"), Status::Ok) << client.strError;
    EXPECT_EQ(client.arrEntries.size(), tree.Expected("").size());

    EXPECT_FALSE(client.Connect("127.0.0.1", server.Port(), true, "anna", "wrong"));
    EXPECT_NE(client.strError.find("530"), std::string::npos) << client.strError;
    EXPECT_FALSE(client.Connect("127.0.0.1", server.Port(), false, "", ""))
        << "an anonymous login must be refused by this server";
}

// After a refused login the session must take no folder, even an empty request.
TEST(FtpSessionTest, RefusedLoginFailsWithTheServersReply) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bRefuseLogin = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_NE(client.strError.find("530 Login incorrect."), std::string::npos) << client.strError;
    EXPECT_FALSE(client.pSession->CanTake(CFolderRequest{})) << "nothing is listed on it";
}

// The server's refusal text reaches strError whole, and no escape byte is let through into it.
TEST(FtpSessionTest, TooManyConnectionsFailsWithTheServersReply) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bBusy = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_NE(client.strError.find("421 Too many connections (8) from this IP"), std::string::npos)
        << client.strError;
    EXPECT_EQ(client.strError.find('\x1b'), std::string::npos) << "no control bytes for the log";
}

// The server is destroyed at the end of the inner scope, so its port is closed and the connect is
// refused. The error must be a real text, not the generic one. A host name that cannot be resolved
// must fail with some text too.
TEST(FtpSessionTest, NoServerFailsWithAnErrorText) {
    int nClosedPort = 0;
    {
        CServedTree tree;
        CTestFtpServer server(tree.Path());
        nClosedPort = server.Port();
    }
    CClient client;
    EXPECT_FALSE(client.Connect(nClosedPort));
    EXPECT_FALSE(client.strError.empty());
    EXPECT_NE(client.strError, "Unknown Error");
    EXPECT_FALSE(client.Connect("bad host/name", 21, false, "", ""));
    EXPECT_FALSE(client.strError.empty());
}

TEST(FtpSessionTest, MissingFolderFailsAndTheConnectionGoesOn) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    EXPECT_EQ(client.List("/no such folder"), Status::Failed);
    EXPECT_FALSE(client.strError.empty());
    EXPECT_TRUE(client.arrEntries.empty());
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
}

// Each path holds a CR, an LF or, through the length-6 constructor, a NUL byte. Each such listing
// must fail on its own, and the same connection must still list the root afterwards.
TEST(FtpSessionTest, FolderNameWithALineBreakCannotBeSent) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    for (const std::string& strFolder :
         {std::string("/a\r\nDELE x"), std::string("/a\nb"), std::string("/nul\0x", 6)}) {
        EXPECT_EQ(client.List(strFolder), Status::Failed) << strFolder;
        EXPECT_FALSE(client.strError.empty());
    }
    ASSERT_LISTS(client, "/");
}

// Folders named with a tab, a lone space, control bytes and wildcard characters. In both MLSD and
// Unix LIST style they must show in their parent, and the first three must be listed in turn, each
// showing its one child.
TEST(FtpSessionTest, OddNamesAreListedAndTheirFoldersToo) {
    CServedTree tree;
    for (const char* szFolder : {"tab\there", " ", "ctl\x01\x7f", "star*[q?]"})
        std::filesystem::create_directories(tree.Path() / "odd" / szFolder / "in");
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/odd");
        std::vector<std::string> arrNames;
        for (const CFtpFindData& e : client.arrEntries)
            arrNames.push_back(e.m_strName);
        EXPECT_EQ(arrNames,
                  (std::vector<std::string>{" ", "ctl\x01\x7f", "star*[q?]", "tab\there"}));
        for (const char* szFolder : {"tab\there", " ", "ctl\x01\x7f"}) {
            ASSERT_LISTS(client, std::string("/odd/") + szFolder);
            ASSERT_EQ(client.arrEntries.size(), 1u) << szFolder;
            EXPECT_EQ(client.arrEntries[0].m_strName, "in");
        }
    }
}

// Every bad user name and bad password is tried on a new client. Connect must fail with this exact
// text, so the check happens before anything is sent.
TEST(FtpSessionTest, CredentialsWithALineBreakOrNulAreNotSent) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    const std::string arrBad[] = {"alice\r\nDELE /important", "a\nb", std::string("a\0b", 3)};
    for (const std::string& strBad : arrBad) {
        for (bool bUser : {true, false}) {
            CClient client;
            EXPECT_FALSE(client.Connect("127.0.0.1", server.Port(), true,
                                        bUser ? strBad : "anonymous", bUser ? "x" : strBad));
            EXPECT_EQ(client.strError,
                      "The user name or password holds a line break or a NUL byte: not sent");
        }
    }
}

// For both styles and both data modes, a failed listing's error begins with the server's reply: a
// 5xx code followed by a space.
TEST(FtpSessionTest, ErrorsCarryTheServersReply) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(tree.Path(), options);
        for (bool bPassive : {true, false}) {
            CClient client;
            ASSERT_TRUE(client.Connect(server.Port(), bPassive)) << client.strError;
            EXPECT_EQ(client.List("/no such folder"), Status::Failed);
            EXPECT_TRUE(client.strError.size() > 4 && client.strError[0] == '5' &&
                        client.strError[3] == ' ')
                << "passive " << bPassive << ": " << client.strError;
        }
    }
}

// The IPv6 loopback host must work with and without brackets. A bracket left unclosed must fail to
// connect.
TEST(FtpSessionTest, Ipv6HostWithOrWithoutBrackets) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bIpv6 = true;
    CTestFtpServer server(tree.Path(), options);
    for (const char* szHost : {"::1", "[::1]"}) {
        CClient client;
        ASSERT_TRUE(client.Connect(szHost, server.Port(), false, "", ""))
            << szHost << ": " << client.strError;
        ASSERT_LISTS(client, "/sub dir");
        EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
    }
    CClient client;
    EXPECT_FALSE(client.Connect("[::1", server.Port(), false, "", ""));
}

TEST(FtpSessionTest, OwnFolderLineMakesAnEmptyMlsdRealAndSectionsAreNoListing) {
    // A server that splits a LIST argument at its spaces answers "/x/draft misc" with the
    // listings of /x/draft and /misc: files that are not in the empty folder.
    CTempDir dir;
    // The folder to be listed is empty. x/draft/a.txt and misc/b.txt are what a split LIST of
    // "/x/draft misc" would wrongly return.
    std::filesystem::create_directories(dir.Path() / "x/draft misc");
    dir.WriteFile("x/draft/a.txt", "a");
    dir.WriteFile("misc/b.txt", "b");
    struct Case {
        Listing listing;
        bool bCdir;
        Status expected;
    };
    // For each case, the empty folder must list as Ok with no entries, and then /x/draft must
    // still show its one file.
    for (const Case& c : {Case{Listing::Mlsd, true, Status::Ok},     // no LIST tried
                          Case{Listing::Mlsd, false, Status::Ok},    // LIST tried, not used
                          Case{Listing::Unix, false, Status::Ok}}) { // entered, not split
        CTestFtpOptions options;
        options.listing = c.listing;
        options.bCdir = c.bCdir;
        options.bSplitList = true;
        CTestFtpServer server(dir.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        EXPECT_EQ(client.List("/x/draft misc"), c.expected) << client.strError;
        EXPECT_TRUE(client.arrEntries.empty()) << "cdir " << c.bCdir;
        ASSERT_LISTS(client, "/x/draft");
        EXPECT_EQ(client.arrEntries.size(), 1u);
    }
}

// A data connection that cannot be opened fails that listing alone (its walk lists the folder
// again); the connection, where the server may still wait for it, is opened again.
TEST(FtpSessionTest, RefusedDataConnectionFailsTheListingAlone) {
    CServedTree tree;
    // nRefuseData sets how often the server refuses the data connection. With 2, half of the four
    // listings succeed, so nListed is 2; with 1, none do.
    for (int nEvery : {2, 1}) {
        CTestFtpOptions options;
        options.nRefuseData = nEvery;
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        int nListed = 0;
        for (int i = 0; i < 4; ++i) {
            // A refused data connection may leave the control connection closed, so it is opened
            // again before the next listing.
            if (!client.bReady) {
                ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
            }
            const Status status = client.List("/sub dir");
            if (status == Status::Ok) {
                ++nListed;
                EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
                continue;
            }
            // A refusal must come back as TryAgain or ConnectionLost, never Failed, so that the
            // folder is listed again.
            EXPECT_NE(status, Status::Failed) << "the folder itself is listed again";
            EXPECT_NE(client.strError.find("data connection could not be opened"),
                      std::string::npos)
                << client.strError;
        }
        EXPECT_EQ(nListed, nEvery == 2 ? 2 : 0);
    }
}

TEST(FtpSessionTest, AStartFolderThatListsAsAFileOrEmptyIsCheckedToBeAFolder) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        // Every MLSD comes back empty, so the session must tell a folder from a file or a missing
        // path some other way.
        options.arrEmptyMlsd = {"*"}; // LIST then tells a file by its own line
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        // bStart marks a start folder, which is checked to be a folder. An existing folder and an
        // empty one pass; a file or a missing path fails with an error that begins with the
        // server's 5xx code.
        EXPECT_EQ(client.List("/sub dir", true), Status::Ok) << client.strError;
        EXPECT_EQ(client.List("/empty", true), Status::Ok) << "an empty folder is a folder";
        for (const char* szPath : {"/a.txt", "/no such"}) {
            EXPECT_EQ(client.List(szPath, true), Status::Failed) << szPath;
            EXPECT_EQ(client.strError.substr(0, 1), "5") << client.strError; // the server's
        }
        ASSERT_LISTS(client, "/sub dir"); // listings go on after a refused CWD
    }
}

// MLSD that comes back empty or is refused must be retried with LIST. /empty stays empty after
// both tries, and each other folder must match the disk.
TEST(FtpSessionTest, RefusedOrEmptyMlsdIsListedAgainWithList) {
    CServedTree tree;
    CTestFtpOptions options;
    options.arrEmptyMlsd = {"/", "/empty"};
    options.arrFailMlsd = {"/sub dir"};
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_EQ(client.context.record.Mlsd(), Fact::Yes);
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected(""));
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
    ASSERT_LISTS(client, "/empty"); // empty both ways
    EXPECT_TRUE(client.arrEntries.empty());
}

TEST_P(ListingStyleTest, SymbolicLinksAreEntries) {
    CServedTree tree;
    // A link named loop points to its own folder, so following it leads back to the root.
    std::filesystem::create_directory_symlink(".", tree.Path() / "loop");
    auto FindLoop = [](const std::vector<CFtpFindData>& arrEntries) {
        auto it = std::find_if(arrEntries.begin(), arrEntries.end(),
                               [](const auto& e) { return e.m_strName == "loop"; });
        return it == arrEntries.end() ? CFtpFindData{} : *it;
    };
    CTestFtpOptions options;
    options.listing = GetParam();
    {
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/");
        CFtpFindData loop = FindLoop(client.arrEntries);
        ASSERT_EQ(loop.m_strName, "loop");
        // The link itself is listed with attributes 0, not as a folder.
        EXPECT_EQ(loop.m_dwAttributes, 0u);
        // DOS listings have no links: it is a plain file there.
        EXPECT_EQ(loop.m_bSymlink, GetParam() != Listing::Dos);
    }
    // A server that shows the link as a folder: the loop can be listed as deep as one asks.
    options.bLinksAsFolders = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_LISTS(client, "/loop/loop/loop");
    CFtpFindData loop = FindLoop(client.arrEntries);
    ASSERT_EQ(loop.m_strName, "loop");
    EXPECT_FALSE(loop.m_bSymlink);
    EXPECT_EQ(loop.m_dwAttributes, 0x10u);
}

// The server drops the connection during /sub dir. That listing must end as ConnectionLost with no
// entries and an error text, and Connect on the same client must then list another folder.
TEST(FtpSessionTest, DroppedListingIsConnectionLostAndAReconnectWorks) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        options.arrDrop = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/");
        EXPECT_EQ(client.List("/sub dir"), Status::ConnectionLost) << client.strError;
        EXPECT_TRUE(client.arrEntries.empty());
        EXPECT_FALSE(client.strError.empty());
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/spe #%?; cial");
        EXPECT_EQ(client.arrEntries, tree.Expected("spe #%?; cial"));
    }
}

// Close ends a connection at once, whatever it waits for: nothing is left running on its loop
// and nothing more is reported (a stop closes every connection of a walk so).
TEST(FtpSessionTest, CloseEndsAStalledListingOrAConnectAtOnce) {
    CServedTree tree;
    // bSilent false stalls a listing on an open connection. bSilent true stalls the connect
    // itself, which never gets a reply, so Connect would not return and the session is built and
    // opened by hand.
    for (const bool bSilent : {false, true}) {
        CTestFtpOptions options;
        options.bSilent = bSilent;
        options.arrStall = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CClient client; // idle limit 60 s, connect limit 20 s: only Close ends the wait in time
        if (bSilent) {
            client.context.strHost = "127.0.0.1";
            client.context.nPort = server.Port();
            client.pSession = std::make_unique<CFtpSession>(client.io, client.context, client, 1);
            client.pSession->Open();
        } else {
            ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
            client.Begin("/sub dir");
        }
        std::atomic<bool> bStalled{false};
        // WaitForStall blocks, so it runs on a second thread while this thread keeps turning the
        // loop for the session.
        std::thread waiter([&] { bStalled = server.WaitForStall(kWaitBound); });
        client.Run([&] { return bStalled.load(); });
        waiter.join();
        ASSERT_TRUE(bStalled) << "silent " << bSilent;
        client.pSession->Close();
        // run_for returns early once the io_context has no work left; stopped() then shows that
        // Close left nothing pending.
        client.io.run_for(kWaitBound);
        EXPECT_TRUE(client.io.stopped()) << "nothing left waiting, silent " << bSilent;
        EXPECT_TRUE(client.arrDone.empty());
        EXPECT_FALSE(client.bClosed) << "nothing reported after Close";
    }
}

// With a 1 s connect limit, a server that never replies must fail with this exact text, which
// names the limit.
TEST(FtpSessionTest, SilentServerFailsAfterTheConnectTime) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bSilent = true;
    CTestFtpServer server(tree.Path(), options);
    CRemoteLimits limits;
    limits.nConnectTimeoutSeconds = 1;
    CClient client(limits);
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_EQ(client.strError, "No answer from the server within 1 s");
}

TEST(FtpSessionTest, ListingThatNeverEndsIsGivenUpAfterTheIdleTime) {
    // Data that never comes, and data whose final reply never comes.
    for (const bool bNoReply : {false, true}) {
        SCOPED_TRACE(bNoReply ? "no final reply" : "no data");
        CServedTree tree;
        CTestFtpOptions options;
        (bNoReply ? options.arrNoReply : options.arrStall) = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CRemoteLimits limits;
        limits.nIdleTimeoutSeconds = 1;
        CClient client(limits);
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        const Status status = client.List("/sub dir");
        // Either result is accepted, as long as the listing ends within the 1 s idle limit rather
        // than at kWaitBound. The same client must then reconnect and list the root.
        EXPECT_TRUE(status == Status::ConnectionLost || status == Status::TryAgain)
            << StatusName(status) << ": " << client.strError;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/");
    }
}

TEST(FtpSessionTest, EndlessListingIsCutAtTheLimits) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Dos}) {
        CTestFtpOptions options;
        options.listing = listing;
        options.arrEndless = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CRemoteLimits bytesLimit;
        // One client stops at 1 << 20 = 1,048,576 bytes and another at 5000 entries. Each must
        // fail the endless listing as abandoned, with no entries.
        bytesLimit.nMaxListingBytes = 1 << 20;
        CRemoteLimits entriesLimit;
        entriesLimit.nMaxListingEntries = 5000;
        for (const CRemoteLimits& limits : {bytesLimit, entriesLimit}) {
            CClient client(limits);
            ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
            EXPECT_EQ(client.List("/sub dir"), Status::Failed) << client.strError;
            EXPECT_TRUE(client.arrEntries.empty());
            EXPECT_NE(client.strError.find("abandoned"), std::string::npos) << client.strError;
            // The server may still be sending: the connection is opened again, and goes on.
            if (!client.bReady) {
                ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
            }
            ASSERT_LISTS(client, "/");
            EXPECT_EQ(client.arrEntries.size(), tree.Expected("").size());
        }
    }
}

TEST(FtpSessionTest, StatsSentTogetherEndInTurnAndAListingPastTheLimitsEndsAlone) {
    CTempDir dir; // folders of 1, 2 and 3 files, and one past the limit
    for (const char* szFile : {"a/1", "b/1", "b/2", "c/1", "c/2", "c/3"})
        dir.WriteFile(szFile, "x");
    for (int k = 0; k < 20; ++k)
        dir.WriteFile("big/" + std::to_string(k), "x");
    CTestFtpOptions options;
    options.listing = Listing::Unix;
    CTestFtpServer server(dir.Path(), options);
    CRemoteLimits limits;
    limits.nMaxListingEntries = 10;
    CClient client(limits);
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_EQ(client.context.record.Pipelining(), Fact::Yes);
    // Set by hand to Yes so that these listings are sent together over the connection.
    client.context.record.SetStat(Fact::Yes); // as the check of a start folder finds it
    auto listed = [&] {
        std::string strNames;
        for (const CFtpFindData& e : client.arrEntries)
            strNames += "/" + e.m_strName;
        return strNames;
    };
    // Four requests are sent before any is read. They must come back in that order, each with its
    // own files: /c as /1/2/3, /a as /1, and so on.
    for (const char* szFolder : {"/c", "/a", "/b", "/c"}) {
        CFolderRequest request;
        request.strPath = szFolder;
        ASSERT_TRUE(client.pSession->CanTake(request)) << szFolder;
        client.Begin(szFolder);
    }
    CFolderRequest spaces, wildcard;
    spaces.strPath = "/sp ace";
    wildcard.strPath = "/st*r";
    // While requests are in flight, a path with a space or a wildcard must not be taken. The
    // messages say such a folder is entered, which needs nothing in flight.
    EXPECT_FALSE(client.pSession->CanTake(spaces)) << "entered, with nothing in flight";
    EXPECT_FALSE(client.pSession->CanTake(wildcard)) << "entered, with nothing in flight";
    for (const char* szExpected : {"/1/2/3", "/1", "/1/2", "/1/2/3"}) {
        ASSERT_EQ(client.Next(), Status::Ok) << client.strError;
        EXPECT_EQ(listed(), szExpected);
    }
    EXPECT_EQ(client.pSession->InFlight(), 0);

    // /big holds 20 entries, past the limit of 10. It must fail alone as abandoned, while /a
    // before it and /b after it still list, the connection stays open, and STAT stays in use.
    for (const char* szFolder : {"/a", "/big", "/b"})
        client.Begin(szFolder);
    EXPECT_EQ(client.Next(), Status::Ok) << client.strError;
    EXPECT_EQ(listed(), "/1");
    EXPECT_EQ(client.Next(), Status::Failed);
    EXPECT_NE(client.strError.find("abandoned"), std::string::npos) << client.strError;
    EXPECT_EQ(client.Next(), Status::Ok) << "the reply past the limit was read to its end";
    EXPECT_EQ(listed(), "/1/2");
    EXPECT_FALSE(client.bClosed);
    EXPECT_EQ(client.context.record.Stat(), Fact::Yes);
}

// A server that reads one command per read must be found unable to take commands sent together,
// and it must still list normally.
TEST(FtpSessionTest, ServerThatReadsOneCommandAtATimeGetsOneAtATime) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = Listing::Unix;
    options.bOneCommandPerRead = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    EXPECT_EQ(client.context.record.Pipelining(), Fact::No);
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
}

// Skipped when CTestVsftpd cannot run here. That server offers no MLSD, so its LIST output is
// parsed, including the tree's reserved-character and UTF-8 folder.
TEST(FtpSessionTest, ListsFromVsftpd) {
    if (std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CServedTree tree;
    CTestVsftpd server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    EXPECT_EQ(client.context.record.Mlsd(), Fact::No);
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected(""));
    ASSERT_LISTS(client, "/spe #%?; cial/\xc3\xbc dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("spe #%?; cial/\xc3\xbc dir"));
}

} // namespace

namespace {

// TLS in explicit and implicit mode. The trusted settings check the certificate against the test's
// own file, and the unchecked settings turn checking off; both must connect and list over a
// protected data connection.
TEST(FtpSessionTest, TlsExplicitAndImplicitWithTheCertificateCheckedOrNot) {
    if (std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CTestCertificate certificate;
    if (!certificate.Made())
        GTEST_SKIP() << "openssl could not make a certificate";
    CServedTree tree;
    for (bool bImplicit : {false, true}) {
        CTestVsftpd::Tls tls{certificate.Cert(), certificate.Key(), bImplicit};
        CTestVsftpd server(tree.Path(), &tls);
        CTlsSettings trusted;
        trusted.mode = bImplicit ? CTlsSettings::Mode::Implicit : CTlsSettings::Mode::Explicit;
        trusted.strCaFile = certificate.Cert();
        // systemStore keeps checking on but drops the CA file, so the test certificate cannot be
        // checked and the connect must fail with an error naming the certificate.
        CTlsSettings unchecked = trusted, systemStore = trusted;
        unchecked.strCaFile.clear();
        unchecked.bVerify = false;
        systemStore.strCaFile.clear();
        for (const CTlsSettings& settings : {trusted, unchecked}) {
            CClient client;
            client.context.tls = settings;
            ASSERT_TRUE(client.Connect(server.Port())) << bImplicit << ": " << client.strError;
            ASSERT_LISTS(client, "/sub dir"); // a protected data connection on a resumed session
            EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
        }
        CClient refused;
        refused.context.tls = systemStore;
        EXPECT_FALSE(refused.Connect(server.Port()));
        EXPECT_NE(refused.strError.find("certificate"), std::string::npos) << refused.strError;
        // Only in explicit mode, where plain FTP reaches the same port: a client with no TLS
        // settings must be refused.
        if (!bImplicit) {
            CClient plain; // a server that requires TLS does not serve plain FTP
            EXPECT_FALSE(plain.Connect(server.Port()));
        }
    }
}

} // namespace
