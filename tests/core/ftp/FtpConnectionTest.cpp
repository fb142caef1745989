/*
 * Tests the FTP connection class against an in-process test server and, where it can be started,
 * vsftpd. Options on the test server set the listing style (MLSD, Unix LIST or DOS LIST) and
 * inject refusals, garbage lines, stalls, drops, silence and endless listings. CServedTree builds
 * a temporary tree with fixed times and derives the expected entries by stat'ing the disk. CClient
 * wraps one connection with its own stop flag and normalises each listing by sorting and clearing
 * unique ids, so the two can be compared whole. The cases cover listings in every style and mode,
 * error texts, limits and time-outs, the stop flag, STAT listings sent together, and TLS.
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
#include "ftp/FtpConnection.h"
#include "search/FileTime.h"

using Status = CFtpConnection::ListStatus;
using Listing = CTestFtpOptions::Listing;

// Gives gtest a readable form for an entry when an EXPECT_EQ on entry vectors fails: the quoted
// name, attributes, size, a link mark and the last-write time in ISO UTC.
void PrintTo(const CFtpFindData& e, std::ostream* os) {
    *os << "{" << testing::PrintToString(e.m_strName) << " attr " << e.m_dwAttributes << " size "
        << e.m_nSize << (e.m_bSymlink ? " link" : "") << " "
        << FormatIsoUtcFileTime(e.m_ftLastWrite) << "}";
}

namespace {

// Upper bound for waiting until the server reports its stall. If the stall never comes, the helper
// thread still ends and the stop flag is never set.
constexpr std::chrono::seconds kWaitBound(60);

const char* StatusName(Status s) {
    // Indexed by the enum's value, so the names must stay in the order of the ListStatus
    // enumerators; only these four values are valid.
    static const char* const kNames[] = {"Ok", "Failed", "ConnectionLost", "Stopped"};
    return kNames[int(s)];
}

// A tree of files and folders whose times are whole minutes, so that every listing style
// (MLSD seconds, Unix LIST minutes or dates, DOS minutes) gives the same entries.
class CServedTree {
public:
    CServedTree() {
        // Ten days back, rounded down to a whole minute by integer division: 1000000123 / 60 * 60
        // gives 1000000080. Because the time is recent, a Unix listing shows a time of day rather
        // than a year.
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
        // A sparse file of 5,000,000,000 bytes, more than a 32-bit size can hold, so entries must
        // carry the full 64-bit size. It uses no real disk space.
        std::filesystem::resize_file(m_dir.WriteFile("big.bin", ""), 5'000'000'000ULL); // sparse
        SetTime("big.bin", tRecent);
        // Folders last: adding their contents changed their times.
        for (const char* szFolder : {"sub dir/deeper", "sub dir", "spe #%?; cial/\xc3\xbc dir",
                                     "spe #%?; cial", "empty", "d\xe9j\xe0"})
            SetTime(szFolder, tRecent);
    }

    const std::filesystem::path& Path() const { return m_dir.Path(); }

    // The entries of a folder as the server sees them, sorted by name. DOS listings give
    // folders no size.
    std::vector<CFtpFindData> Expected(const std::string& strFolder,
                                       bool bFolderSizes = true) const {
        // Builds each entry from lstat, so a symbolic link is described as itself and not as its
        // target. Only the fields that the client's normalised listing keeps are filled.
        std::vector<CFtpFindData> arrEntries;
        for (const auto& item : std::filesystem::directory_iterator(m_dir.Path() / strFolder)) {
            struct stat st {};
            lstat(item.path().c_str(), &st);
            CFtpFindData e;
            e.m_strName = item.path().filename().string();
            bool bFolder = S_ISDIR(st.st_mode);
            // 0x10 marks a folder; files get 0, as the connection's entries are expected to carry
            // it.
            e.m_dwAttributes = bFolder ? 0x10 : 0;
            // With bFolderSizes false (the DOS style), folders are expected with size 0.
            // Everything else keeps the size from stat.
            e.m_nSize = bFolder && !bFolderSizes ? 0 : uint64_t(st.st_size);
            // A listing carries one time, so the connection must put that time into all three
            // fields for entries to compare equal.
            e.m_ftCreation = e.m_ftLastAccess = e.m_ftLastWrite = FileTimeFromUnix(st.st_mtime);
            arrEntries.push_back(e);
        }
        // directory_iterator gives no defined order, so the entries are sorted as the client's
        // are.
        return Sorted(arrEntries);
    }

    // Orders entries by plain byte comparison of the names. Expected and CClient::List both use
    // it, so the two vectors line up.
    static std::vector<CFtpFindData> Sorted(std::vector<CFtpFindData> arr) {
        std::sort(arr.begin(), arr.end(),
                  [](const auto& a, const auto& b) { return a.m_strName < b.m_strName; });
        return arr;
    }

private:
    void Add(const std::string& strPath, const std::string& strContent, std::time_t t) {
        // A trailing slash marks a folder to create; any other path is written as a file with the
        // given content.
        if (strPath.back() == '/')
            std::filesystem::create_directories(m_dir.Path() / strPath);
        else
            m_dir.WriteFile(strPath, strContent);
        SetTime(strPath, t);
    }
    void SetTime(const std::string& strPath, std::time_t t) {
        // The first timespec is the access time and the second the modification time; both are set
        // to t with zero nanoseconds. AT_SYMLINK_NOFOLLOW sets a link's own times. The result is
        // not checked.
        timespec times[2] = {{t, 0}, {t, 0}};
        utimensat(AT_FDCWD, (m_dir.Path() / strPath).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    CTempDir m_dir;
};

// A connection with its own stop flag.
struct CClient {
    // The connection is built with a reference to bStop. bStop is declared before connection, so
    // it is already constructed when the connection gets it.
    explicit CClient(const CFtpLimits& limits = CFtpLimits()) : connection(bStop, limits) {}

    bool Connect(int nPort, bool bPassive = true) {
        // An anonymous login (false, empty user and password) on IPv4 loopback, passive unless
        // asked otherwise; the error text goes to strError.
        return connection.Connect("127.0.0.1", nPort, false, "", "", bPassive, strError);
    }
    // Lists the folder; the entries sorted by name, without their MLSD unique ids.
    Status List(const std::string& strFolder) {
        // The entries are sorted and their unique ids cleared because Expected leaves m_strUnique
        // empty and reads folders in no set order. The status is returned as it is.
        Status s = connection.List(strFolder, arrEntries, strError);
        arrEntries = CServedTree::Sorted(arrEntries);
        for (CFtpFindData& e : arrEntries)
            e.m_strUnique.clear();
        return s;
    }

    std::atomic<int> bStop{0};
    CFtpConnection connection;
    std::vector<CFtpFindData> arrEntries;
    std::string strError;
};

// Wrapped in do/while(0) so the macro is one statement after an if. Being an ASSERT, it returns
// from the test on any status other than Ok, printing the status name and the error.
#define ASSERT_LISTS(client, folder)                                                               \
    do {                                                                                           \
        Status status_ = (client).List(folder);                                                    \
        ASSERT_EQ(status_, Status::Ok) << StatusName(status_) << ": " << (client).strError;        \
    } while (0)

class ListingStyleTest : public testing::TestWithParam<Listing> {};

// Lists the root, named both "" and "/", and then folders with spaces, reserved URL characters,
// UTF-8 and Latin-1 bytes, and one empty folder. Each result must equal the disk, with folder
// sizes dropped for DOS.
TEST_P(ListingStyleTest, EveryStyleGivesTheEntriesOnDisk) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // Only the MLSD-style server makes the connection choose MLSD.
    EXPECT_EQ(client.connection.UsesMlsd(), GetParam() == Listing::Mlsd);
    bool bFolderSizes = GetParam() != Listing::Dos;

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

TEST_P(ListingStyleTest, GarbageInAListingGivesNoEntries) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    // The server is given a garbage line. The expected entries are still those on disk, so any
    // line that is not an entry must be dropped without adding or losing entries.
    options.arrGarbage = {"*"};
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected("", GetParam() != Listing::Dos));
}

TEST_P(ListingStyleTest, ActiveModeLists) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = GetParam();
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    // false selects active mode, so the server connects back for the data.
    ASSERT_TRUE(client.Connect(server.Port(), false)) << client.strError;
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir", GetParam() != Listing::Dos));
}

std::string ListingName(const testing::TestParamInfo<Listing>& info) {
    // Names the instantiations by the enum's value, so this order follows that of Listing: Mlsd,
    // Unix, Dos.
    static const char* const kNames[] = {"Mlsd", "UnixList", "DosList"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Servers, ListingStyleTest,
                         testing::Values(Listing::Mlsd, Listing::Unix, Listing::Dos), ListingName);

TEST(FtpConnectionTest, NamedLoginPassesUserAndPassword) {
    CServedTree tree;
    CTestFtpOptions options;
    options.strUser = "anna";
    options.strPassword = "p@ss:w/rd";
    CTestFtpServer server(tree.Path(), options);
    std::atomic<int> bStop{0};
    CFtpConnection connection(bStop);
    std::string strError;
    std::vector<CFtpFindData> arrEntries;
    // true selects a named login with this user and password. The password holds '@', ':' and '/',
    // which must reach the server unchanged.
    ASSERT_TRUE(
        connection.Connect("127.0.0.1", server.Port(), true, "anna", "p@ss:w/rd", true, strError))
        << strError;
    EXPECT_EQ(connection.List("/", arrEntries, strError), Status::Ok) << strError;
    EXPECT_EQ(arrEntries.size(), tree.Expected("").size());

    // The same object is reused. A wrong password must fail with the server's 530 reply in the
    // error, and an anonymous login must fail too.
    EXPECT_FALSE(
        connection.Connect("127.0.0.1", server.Port(), true, "anna", "wrong", true, strError));
    EXPECT_NE(strError.find("530"), std::string::npos) << strError;
    EXPECT_FALSE(connection.Connect("127.0.0.1", server.Port(), false, "", "", true, strError))
        << "an anonymous login must be refused by this server";
}

TEST(FtpConnectionTest, RefusedLoginFailsWithTheServersReply) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bRefuseLogin = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_NE(client.strError.find("530 Login incorrect."), std::string::npos) << client.strError;
    // After a failed connect there is no session, so a listing reports a lost connection rather
    // than a failed listing.
    EXPECT_EQ(client.List("/"), Status::ConnectionLost);
}

TEST(FtpConnectionTest, TooManyConnectionsFailsWithTheServersReply) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bBusy = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_NE(client.strError.find("421 Too many connections (8) from this IP"), std::string::npos)
        << client.strError;
    // The error text must hold no ESC byte, so it can go into a log as it is.
    EXPECT_EQ(client.strError.find('\x1b'), std::string::npos) << "no control bytes for the log";
}

TEST(FtpConnectionTest, NoServerFailsWithAnErrorText) {
    // The port comes from a server destroyed at the end of the block, so nothing is expected to
    // listen there. The error must be a real text, not empty or the generic fallback.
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
    EXPECT_FALSE(
        client.connection.Connect("bad host/name", 21, false, "", "", true, client.strError));
    EXPECT_FALSE(client.strError.empty());
}

TEST(FtpConnectionTest, MissingFolderFailsAndTheConnectionGoesOn) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // A missing folder is Failed, not ConnectionLost: the session stays usable, and the next
    // listing runs on it.
    EXPECT_EQ(client.List("/no such folder"), Status::Failed);
    EXPECT_FALSE(client.strError.empty());
    EXPECT_TRUE(client.arrEntries.empty());
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
}

TEST(FtpConnectionTest, FolderNameWithALineBreakCannotBeSent) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // A CR LF inside the name would end the command line and send "DELE x" as a second command.
    // Each name must be refused before sending, and the root must still list afterwards.
    for (const std::string& strFolder :
         {std::string("/a\r\nDELE x"), std::string("/a\nb"), std::string("/nul\0x", 6)}) {
        EXPECT_EQ(client.List(strFolder), Status::Failed) << strFolder;
        EXPECT_FALSE(client.strError.empty());
    }
    ASSERT_LISTS(client, "/");
}

TEST(FtpConnectionTest, OddNamesAreListedAndTheirFoldersToo) {
    CServedTree tree;
    // Each odd folder gets an "in" subfolder, so entering it can be shown by listing exactly one
    // entry.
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
        // In byte order ' ' (0x20) comes before 'c', 's' and 't', so this is the sorted listing.
        EXPECT_EQ(arrNames,
                  (std::vector<std::string>{" ", "ctl\x01\x7f", "star*[q?]", "tab\there"}));
        for (const char* szFolder : {"tab\there", " ", "ctl\x01\x7f"}) {
            ASSERT_LISTS(client, std::string("/odd/") + szFolder);
            ASSERT_EQ(client.arrEntries.size(), 1u) << szFolder;
            EXPECT_EQ(client.arrEntries[0].m_strName, "in");
        }
    }
}

TEST(FtpConnectionTest, CredentialsWithALineBreakOrNulAreNotSent) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    // Each bad value is tried once as the user name and once as the password. The fixed error text
    // shows that the check happens before anything reaches the server.
    const std::string arrBad[] = {"alice\r\nDELE /important", "a\nb", std::string("a\0b", 3)};
    for (const std::string& strBad : arrBad) {
        for (bool bUser : {true, false}) {
            CClient client;
            EXPECT_FALSE(client.connection.Connect("127.0.0.1", server.Port(), true,
                                                   bUser ? strBad : "anonymous",
                                                   bUser ? "x" : strBad, true, client.strError));
            EXPECT_EQ(client.strError,
                      "The user name or password holds a line break or a NUL byte: not sent");
        }
    }
}

TEST(FtpConnectionTest, ErrorsCarryTheServersReply) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        CTestFtpServer server(tree.Path(), options);
        for (bool bPassive : {true, false}) {
            CClient client;
            ASSERT_TRUE(client.Connect(server.Port(), bPassive)) << client.strError;
            EXPECT_EQ(client.List("/no such folder"), Status::Failed);
            // The error must start with the server's reply code: a '5', then a space at index 3,
            // as in "550 ...". The size check comes first so the indexing stays in range.
            EXPECT_TRUE(client.strError.size() > 4 && client.strError[0] == '5' &&
                        client.strError[3] == ' ')
                << "passive " << bPassive << ": " << client.strError;
        }
    }
}

TEST(FtpConnectionTest, Ipv6HostWithOrWithoutBrackets) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bIpv6 = true;
    CTestFtpServer server(tree.Path(), options);
    // The bare and the bracketed IPv6 loopback must both connect and list. An unclosed bracket
    // must be refused.
    for (const char* szHost : {"::1", "[::1]"}) {
        CClient client;
        ASSERT_TRUE(
            client.connection.Connect(szHost, server.Port(), false, "", "", true, client.strError))
            << szHost << ": " << client.strError;
        ASSERT_LISTS(client, "/sub dir");
        EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
    }
    CClient client;
    EXPECT_FALSE(
        client.connection.Connect("[::1", server.Port(), false, "", "", true, client.strError));
}

TEST(FtpConnectionTest, OwnFolderLineMakesAnEmptyMlsdRealAndSectionsAreNoListing) {
    // A server that splits a LIST argument at its spaces answers "/x/draft misc" with the
    // listings of /x/draft and /misc: files that are not in the empty folder.
    CTempDir dir;
    // Only "x/draft misc" is created with nothing in it. x/draft/a.txt and misc/b.txt exist only
    // to show up if the argument were split.
    std::filesystem::create_directories(dir.Path() / "x/draft misc");
    dir.WriteFile("x/draft/a.txt", "a");
    dir.WriteFile("misc/b.txt", "b");
    struct Case {
        Listing listing;
        bool bCdir;
        Status expected;
    };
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
        // /x/draft itself holds one file, which shows that the empty result above came from the
        // right folder.
        EXPECT_EQ(client.arrEntries.size(), 1u);
    }
}

TEST(FtpConnectionTest, RefusedDataConnectionIsTriedAgainAndKeepsTheConnection) {
    CServedTree tree;
    // With every 2nd data connection refused, each listing must still succeed after a retry. With
    // every one refused, each listing fails with a clear text, and all four attempts stay Failed
    // because the control connection is kept.
    for (int nEvery : {2, 1}) {
        CTestFtpOptions options;
        options.nRefuseData = nEvery;
        CTestFtpServer server(tree.Path(), options);
        CClient client;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        for (int i = 0; i < 4; ++i) {
            Status status = client.List("/sub dir");
            if (nEvery == 2) {
                ASSERT_EQ(status, Status::Ok) << i << ": " << client.strError;
                EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
            } else {
                EXPECT_EQ(status, Status::Failed) << "the control connection is sound";
                EXPECT_NE(client.strError.find("data connection was refused"), std::string::npos)
                    << client.strError;
            }
        }
    }
}

TEST(FtpConnectionTest, CheckFolderTellsFoldersFromFilesAndMissingPaths) {
    CServedTree tree;
    CTestFtpServer server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // A folder is accepted. A file or a missing path must fail with the server's 550 reply at the
    // start of the error text.
    EXPECT_EQ(client.connection.CheckFolder("/sub dir", client.strError), Status::Ok);
    for (const char* szPath : {"/a.txt", "/no such"}) {
        EXPECT_EQ(client.connection.CheckFolder(szPath, client.strError), Status::Failed);
        EXPECT_EQ(client.strError.substr(0, 4), "550 ") << client.strError;
    }
    ASSERT_LISTS(client, "/sub dir"); // listings go on after a refused CWD
}

TEST(FtpConnectionTest, RefusedOrEmptyMlsdIsListedAgainWithList) {
    CServedTree tree;
    CTestFtpOptions options;
    // MLSD is made to return nothing for "/" and "/empty" and to fail for "/sub dir". The first
    // two listings must still match the disk, so LIST was used in their place.
    options.arrEmptyMlsd = {"/", "/empty"};
    options.arrFailMlsd = {"/sub dir"};
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    ASSERT_TRUE(client.connection.UsesMlsd());
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected(""));
    ASSERT_LISTS(client, "/sub dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
    ASSERT_LISTS(client, "/empty"); // empty both ways
    EXPECT_TRUE(client.arrEntries.empty());
}

TEST_P(ListingStyleTest, SymbolicLinksAreEntries) {
    CServedTree tree;
    // A link named "loop" that points to its own folder.
    std::filesystem::create_directory_symlink(".", tree.Path() / "loop");
    auto FindLoop = [](const std::vector<CFtpFindData>& arrEntries) {
        auto it = std::find_if(arrEntries.begin(), arrEntries.end(),
                               [](const auto& e) { return e.m_strName == "loop"; });
        // A missing link gives a default entry, so the ASSERT_EQ on the name below fails with a
        // message instead of reading past the end.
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
        // Shown as a link, the entry is not a folder: attributes 0.
        EXPECT_EQ(loop.m_dwAttributes, 0u);
        // DOS listings have no links: it is a plain file there.
        EXPECT_EQ(loop.m_bSymlink, GetParam() != Listing::Dos);
    }
    // A server that shows the link as a folder: the loop can be listed as deep as one asks.
    options.bLinksAsFolders = true;
    // The first server was destroyed with its block, so this one serves the same tree with links
    // shown as folders.
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // Going three levels down the loop must work; inside it, "loop" appears as a folder (0x10) and
    // not as a link.
    ASSERT_LISTS(client, "/loop/loop/loop");
    CFtpFindData loop = FindLoop(client.arrEntries);
    ASSERT_EQ(loop.m_strName, "loop");
    EXPECT_FALSE(loop.m_bSymlink);
    EXPECT_EQ(loop.m_dwAttributes, 0x10u);
}

TEST(FtpConnectionTest, DroppedListingIsConnectionLostAndAReconnectWorks) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Unix}) {
        CTestFtpOptions options;
        options.listing = listing;
        // The server drops the connection while listing "/sub dir". This must give ConnectionLost
        // with no entries and an error text. The same client object must then reconnect and list
        // again.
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

TEST(FtpConnectionTest, StopAbortsAStalledListingAtOnce) {
    CServedTree tree;
    CTestFtpOptions options;
    options.arrStall = {"/sub dir"};
    CTestFtpServer server(tree.Path(), options);
    CClient client; // idle limit 60 s: only the stop can end the wait in time
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // Sets the stop flag only once the server reports that it has stalled the listing, so the stop
    // hits a listing already waiting for data.
    std::thread stopper([&] {
        if (server.WaitForStall(kWaitBound))
            client.bStop = 1;
    });
    Status status = client.List("/sub dir");
    stopper.join();
    EXPECT_EQ(status, Status::Stopped) << StatusName(status) << ": " << client.strError;
    EXPECT_TRUE(client.arrEntries.empty());
    // The flag stays set after the join, so the next listing is refused at once with Stopped.
    EXPECT_EQ(client.List("/"), Status::Stopped) << "a set stop flag starts no listing";
}

TEST(FtpConnectionTest, StopAbortsAConnectToASilentServer) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bSilent = true;
    CTestFtpServer server(tree.Path(), options);
    // The server accepts but never greets. The stop flag set from the other thread must end the
    // connect, with "Stopped" as the error.
    CClient client; // connect time-out 20 s: only the stop can end the wait in time
    std::thread stopper([&] {
        if (server.WaitForStall(kWaitBound))
            client.bStop = 1;
    });
    EXPECT_FALSE(client.Connect(server.Port()));
    stopper.join();
    EXPECT_EQ(client.strError, "Stopped");
}

TEST(FtpConnectionTest, SilentServerFailsAfterTheConnectTime) {
    CServedTree tree;
    CTestFtpOptions options;
    options.bSilent = true;
    CTestFtpServer server(tree.Path(), options);
    CFtpLimits limits;
    // With a 1-second connect limit and no greeting, the connect must fail with an error that
    // mentions the time-out.
    limits.nConnectTimeoutSeconds = 1;
    CClient client(limits);
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_NE(client.strError.find("Timeout"), std::string::npos) << client.strError;
}

TEST(FtpConnectionTest, ListingThatNeverEndsIsLostAfterTheIdleTime) {
    // Data that never comes, and data whose final reply never comes (lost whether the reply is
    // awaited before curl's step or inside it, when the data comes late).
    for (const bool bNoReply : {false, true}) {
        SCOPED_TRACE(bNoReply ? "no final reply" : "no data");
        CServedTree tree;
        CTestFtpOptions options;
        (bNoReply ? options.arrNoReply : options.arrStall) = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CFtpLimits limits;
        // With a 1-second idle limit, a listing that stops moving is lost quickly. The same object
        // must then reconnect and list the root.
        limits.nIdleTimeoutSeconds = 1;
        CClient client(limits);
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        EXPECT_EQ(client.List("/sub dir"), Status::ConnectionLost) << client.strError;
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        ASSERT_LISTS(client, "/");
    }
}

TEST(FtpConnectionTest, EndlessListingIsCutAtTheLimits) {
    CServedTree tree;
    for (Listing listing : {Listing::Mlsd, Listing::Dos}) {
        CTestFtpOptions options;
        options.listing = listing;
        options.arrEndless = {"/sub dir"};
        CTestFtpServer server(tree.Path(), options);
        CFtpLimits bytesLimit;
        // Each limits object lowers one bound and keeps the other at its default, so each bound is
        // tested alone against the endless listing.
        bytesLimit.nMaxListingBytes = 1 << 20;
        CFtpLimits entriesLimit;
        entriesLimit.nMaxListingEntries = 5000;
        for (const CFtpLimits& limits : {bytesLimit, entriesLimit}) {
            CClient client(limits);
            ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
            // A listing cut at a limit is Failed with "abandoned" and no partial entries. The root
            // listing that follows shows the connection is still usable.
            EXPECT_EQ(client.List("/sub dir"), Status::Failed) << client.strError;
            EXPECT_TRUE(client.arrEntries.empty());
            EXPECT_NE(client.strError.find("abandoned"), std::string::npos) << client.strError;
            ASSERT_LISTS(client, "/"); // the same connection object goes on
            EXPECT_EQ(client.arrEntries.size(), tree.Expected("").size());
        }
    }
}

// The listing that ends next on a connection with STATs sent together, its entries sorted.
Status NextListing(CClient& client) {
    // Drives the connection until the oldest listing in flight is complete, waiting for activity
    // between tries. EndList then collects that listing's status and entries.
    while (!client.connection.Advance())
        CFtpConnection::WaitForAny({&client.connection}, 100);
    Status status = client.connection.EndList(client.arrEntries, client.strError);
    client.arrEntries = CServedTree::Sorted(client.arrEntries);
    return status;
}

TEST(FtpConnectionTest, StatsSentTogetherEndInTurnAndAListingPastTheLimitsEndsTheRest) {
    CTempDir dir; // folders of 1, 2 and 3 files, and one past the limit
    // a, b and c hold 1, 2 and 3 files, and big holds 20, above the limit of 10 entries set below.
    for (const char* szFile : {"a/1", "b/1", "b/2", "c/1", "c/2", "c/3"})
        dir.WriteFile(szFile, "x");
    for (int k = 0; k < 20; ++k)
        dir.WriteFile("big/" + std::to_string(k), "x");
    CTestFtpOptions options;
    options.listing = Listing::Unix;
    CTestFtpServer server(dir.Path(), options);
    CFtpLimits limits;
    limits.nMaxListingEntries = 10;
    CClient client(limits);
    CFtpConnection& connection = client.connection;
    // STAT listings are switched on, and sending them together is enabled only after the test of
    // that feature passes.
    auto connect = [&] {
        ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
        connection.SetStatListing(true);
        ASSERT_TRUE(connection.TestCommandsSentTogether());
        connection.SetStatsSentTogether(true);
    };
    auto listed = [&] {
        // Joins the names, each with a leading "/": files 1, 2 and 3 give "/1/2/3".
        std::string strNames;
        for (const CFtpFindData& e : client.arrEntries)
            strNames += "/" + e.m_strName;
        return strNames;
    };
    connect();
    // Four listings are started at once, with /c sent twice, and must end in the order they were
    // sent.
    for (const char* szFolder : {"/c", "/a", "/b", "/c"}) {
        ASSERT_TRUE(connection.CanTakeListing(szFolder)) << szFolder;
        connection.BeginList(szFolder);
    }
    EXPECT_FALSE(connection.CanTakeListing("/a")) << "four in flight at most";
    for (const char* szExpected : {"/1/2/3", "/1", "/1/2", "/1/2/3"}) {
        ASSERT_EQ(NextListing(client), Status::Ok) << client.strError;
        EXPECT_EQ(listed(), szExpected);
    }
    EXPECT_FALSE(connection.IsBusy());
    EXPECT_TRUE(connection.UsesStatListing());

    connection.BeginList("/a");
    // Names with a space or a '*' are expected to be listed by entering the folder. That is
    // allowed only with nothing in flight, and /a is in flight.
    EXPECT_FALSE(connection.CanTakeListing("/sp ace")) << "entered, with nothing in flight";
    EXPECT_FALSE(connection.CanTakeListing("/st*r")) << "entered, with nothing in flight";
    // /big is started without asking CanTakeListing, so its 20 entries break the limit while /b
    // waits behind it.
    connection.BeginList("/big");
    connection.BeginList("/b");
    EXPECT_EQ(NextListing(client), Status::Ok) << client.strError;
    EXPECT_EQ(NextListing(client), Status::Failed);
    EXPECT_NE(client.strError.find("abandoned"), std::string::npos) << client.strError;
    // After /big is abandoned, /b's reply cannot be told apart from what remains of /big's. The
    // connection is closed, and nothing stays in flight.
    EXPECT_EQ(NextListing(client), Status::ConnectionLost) << "its reply cannot be told apart";
    EXPECT_FALSE(connection.IsBusy());
    EXPECT_FALSE(connection.IsConnected());
    connect();
    ASSERT_LISTS(client, "/b");
    EXPECT_EQ(listed(), "/1/2");
}

TEST(FtpConnectionTest, ServerThatReadsOneCommandAtATimeFailsTheTestAndIsLeft) {
    CServedTree tree;
    CTestFtpOptions options;
    options.listing = Listing::Unix;
    options.bOneCommandPerRead = true;
    CTestFtpServer server(tree.Path(), options);
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // A server that reads one command at a time must fail the test of commands sent together. The
    // connection is dropped because a second reply could still arrive later and be read as the
    // answer to a new command.
    EXPECT_FALSE(client.connection.TestCommandsSentTogether());
    EXPECT_FALSE(client.connection.IsConnected()) << "the second reply may still come";
}

TEST(FtpConnectionTest, ListsFromVsftpd) {
    // Skipped with the reason when vsftpd cannot be run here.
    if (std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CServedTree tree;
    CTestVsftpd server(tree.Path());
    CClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.strError;
    // vsftpd is expected to be listed with LIST, not MLSD, and the result must still match the
    // disk.
    EXPECT_FALSE(client.connection.UsesMlsd());
    ASSERT_LISTS(client, "/");
    EXPECT_EQ(client.arrEntries, tree.Expected(""));
    ASSERT_LISTS(client, "/spe #%?; cial/\xc3\xbc dir");
    EXPECT_EQ(client.arrEntries, tree.Expected("spe #%?; cial/\xc3\xbc dir"));
}

} // namespace

namespace {

TEST(FtpConnectionTest, TlsExplicitAndImplicitWithTheCertificateCheckedOrNot) {
    if (std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CTestCertificate certificate;
    if (!certificate.Made())
        GTEST_SKIP() << "openssl could not make a certificate";
    CServedTree tree;
    for (bool bImplicit : {false, true}) {
        // The server uses the test certificate, with implicit TLS on the second pass and explicit
        // TLS on the first.
        CTestVsftpd::Tls tls{certificate.Cert(), certificate.Key(), bImplicit};
        CTestVsftpd server(tree.Path(), &tls);
        CFtpTls trusted;
        trusted.mode = bImplicit ? CFtpTls::Mode::Implicit : CFtpTls::Mode::Explicit;
        trusted.strCaFile = certificate.Cert();
        // Three client settings are derived from one. trusted names the test certificate as the
        // CA. unchecked has no CA file and verification off. systemStore has no CA file and
        // verification on.
        CFtpTls unchecked = trusted, systemStore = trusted;
        unchecked.strCaFile.clear();
        unchecked.bVerify = false;
        systemStore.strCaFile.clear();
        for (const CFtpTls& settings : {trusted, unchecked}) {
            CClient client;
            client.connection.SetTls(settings);
            ASSERT_TRUE(client.Connect(server.Port())) << bImplicit << ": " << client.strError;
            ASSERT_LISTS(client, "/sub dir"); // a protected data connection on a reused session
            EXPECT_EQ(client.arrEntries, tree.Expected("sub dir"));
        }
        CClient refused;
        refused.connection.SetTls(systemStore);
        // With verification on and only the default store, the connect must fail with an error
        // that mentions the certificate.
        EXPECT_FALSE(refused.Connect(server.Port()));
        EXPECT_NE(refused.strError.find("certificate"), std::string::npos) << refused.strError;
        if (!bImplicit) {
            CClient plain; // a server that requires TLS does not serve plain FTP
            EXPECT_FALSE(plain.Connect(server.Port()));
        }
    }
}

} // namespace
