/*
 * Tests CFtpServerList and ParseFtpImportLine. The list keeps servers as six parallel columns:
 * hosts, users, passwords, logon kinds, ports and passive flags. ParseFtpImportLine turns one text
 * line into a CFtpItem. Editing calls normalize the host and return the index to select or -1.
 * Save and Load use a binary file written entry by entry, and LoadOrImport reads that file or a
 * text list; a failed load leaves the list as it was.
 */
#include <gtest/gtest.h>

#include "../results/FileTestHelpers.h"
#include "TempDir.h"
#include "options/FtpImport.h"
#include "options/FtpServerList.h"
#include "results/FileException.h"

namespace {

// Port, passive flag and logon kind come before user and password here, while CFtpItem lists user,
// password, logon kind, port and passive flag.
CFtpItem Item(const std::string& strHost, int nPort = 21, int nPassive = 0, int nLogon = 0,
              const std::string& strUser = "", const std::string& strPassword = "") {
    return CFtpItem{strHost, strUser, strPassword, nLogon, nPort, nPassive};
}

std::vector<std::string> Hosts(const CFtpServerList& list) {
    return list.m_arrHosts;
}

// Columns of equal length and entry i made of element i of each.
void ExpectParallel(const CFtpServerList& list, const std::vector<CFtpItem>& items) {
    ASSERT_EQ(list.GetCount(), int(items.size()));
    EXPECT_EQ(list.m_arrUsers.size(), items.size());
    EXPECT_EQ(list.m_arrPasswords.size(), items.size());
    EXPECT_EQ(list.m_arrLogonKinds.size(), items.size());
    EXPECT_EQ(list.m_arrPorts.size(), items.size());
    EXPECT_EQ(list.m_arrPassive.size(), items.size());
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(list.GetItem(i), items[i]) << i;
}

CFtpServerList TwoServers() {
    CFtpServerList list;
    list.Append(Item("ftp://one/pub", 21, 1, 0));
    list.Append(Item("ftp://two", 2121, 0, 1, "bob", "s3cret"));
    return list;
}

TEST(FtpServerList, NormalizeHost) {
    const std::pair<std::string, std::string> cases[] = {
        {"host/pub/", "ftp://host/pub"},
        {"FTP://Host/Pub", "FTP://Host/Pub"},
        {"sftp://host/pub/", "sftp://host/pub"},
        {"ftp://host\\/\\//", "ftp://host"},
        {"host", "ftp://host"},
        {"ftp:/host", "ftp://ftp:/host"},
        {"", ""},
        {"ftp://", ""},
        {"ftp:///\\", ""},
        {"/", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CFtpServerList::NormalizeHost(in), out) << '"' << in << '"';
}

TEST(FtpServerList, InsertServer) {
    CFtpServerList list;
    EXPECT_TRUE(list.InsertServer(0, Item("b.example/")));
    EXPECT_TRUE(list.InsertServer(0, Item("a.example", 2121, 1, 1, "u", "p")));
    EXPECT_TRUE(list.InsertServer(2, Item("ftp://c.example")));
    // Refused, returning false: an empty host at the valid index 3, then indexes past the count or
    // below zero.
    EXPECT_FALSE(list.InsertServer(3, Item("")));
    EXPECT_FALSE(list.InsertServer(5, Item("d.example")));
    EXPECT_FALSE(list.InsertServer(-1, Item("d.example")));
    ExpectParallel(list, {Item("ftp://a.example", 2121, 1, 1, "u", "p"), Item("ftp://b.example"),
                          Item("ftp://c.example")});
}

TEST(FtpServerList, EditReplacesInPlace) {
    CFtpServerList list;
    for (const char* host : {"a", "b", "c"})
        list.InsertServer(list.GetCount(), Item(host));
    // Edit keeps the position rather than re-sorting and returns the index of the edited entry.
    EXPECT_EQ(list.Edit(1, Item("B/", 990, 1)), 1);
    EXPECT_EQ(Hosts(list), (std::vector<std::string>{"ftp://a", "ftp://B", "ftp://c"}));
    EXPECT_EQ(list.GetItem(1).m_nPort, 990);
    EXPECT_EQ(list.Edit(2, Item("")), 1); // emptied: removed, select the new last
    EXPECT_EQ(Hosts(list), (std::vector<std::string>{"ftp://a", "ftp://B"}));
    EXPECT_EQ(list.Edit(7, Item("x")), -1);
    // With [a, B], removing a leaves B at index 0, which is returned.
    EXPECT_EQ(list.Edit(0, Item("")), 0);
    EXPECT_EQ(list.Edit(0, Item("")), -1); // nothing left to select
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FtpServerList, RemoveSelected) {
    CFtpServerList list;
    // Each entry differs in port, passive flag and user, so a column out of step would fail the
    // comparison.
    for (int i = 0; i < 6; ++i)
        list.InsertServer(i,
                          Item("h" + std::to_string(i), 21 + i, i % 2, 1, "u" + std::to_string(i)));
    CFtpServerList expected;
    for (int i : {0, 2, 3, 5})
        expected.Append(list.GetItem(i));
    // Indexes may come in any order. h1 and h4 go, and h5, the entry after the last one removed,
    // now sits at 3.
    EXPECT_EQ(list.RemoveSelected({4, 1}), 3); // the entry after the last removed: h5
    EXPECT_EQ(list, expected);
    EXPECT_EQ(list.RemoveSelected({3}), 2); // the last one: select the new last
    EXPECT_EQ(list.RemoveSelected({}), -1);
    // An index past the end removes nothing; all three entries are still there for the next call.
    EXPECT_EQ(list.RemoveSelected({9}), -1);
    EXPECT_EQ(list.RemoveSelected({0, 1, 2}), -1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FtpServerListFile, BytesAndRoundTrip) {
    CTempDir dir;
    CFtpServerList list = TwoServers();
    list.Save(dir / "FtpOpt.top");
    // Version word, count, then each entry's host, port, passive flag, logon kind, user and
    // password together. This is entry by entry, unlike the column layout of the search
    // configuration file.
    std::string expected = CBytes()
                               .U32(310)
                               .U32(2)
                               .Str("ftp://one/pub")
                               .U32(21)
                               .U32(1)
                               .U32(0)
                               .Str("")
                               .Str("")
                               .Str("ftp://two")
                               .U32(2121)
                               .U32(0)
                               .U32(1)
                               .Str("bob")
                               .Str("s3cret");
    EXPECT_EQ(ReadBytes(dir / "FtpOpt.top"), expected);
    // Owner-only mode, since the file holds passwords.
    EXPECT_EQ(FileMode(dir / "FtpOpt.top"), 0600u);

    CFtpServerList loaded;
    // The stale entry shows that loading replaces the list.
    loaded.Append(Item("ftp://stale"));
    loaded.LoadOrImport(dir / "FtpOpt.top");
    EXPECT_EQ(loaded, list);

    // The first word is ignored.
    std::string strOther = dir.WriteFile("other.top", CBytes().U32(0xDEADBEEF).U32(0));
    loaded.Load(strOther);
    EXPECT_EQ(loaded.GetCount(), 0);
}

TEST(FtpServerListFile, EveryTruncationLeavesTheListUnchanged) {
    CTempDir dir;
    CFtpServerList list = TwoServers();
    list.Save(dir / "full.top");
    std::string bytes = ReadBytes(dir / "full.top");
    CFtpServerList before;
    before.Append(Item("ftp://keep"));
    // Each cut, from zero bytes up to one byte short, must throw end-of-file and leave the list
    // untouched.
    for (std::size_t nCut = 0; nCut < bytes.size(); ++nCut) {
        SCOPED_TRACE(nCut);
        CFtpServerList loaded = before;
        try {
            loaded.Load(dir.WriteFile("cut.top", bytes.substr(0, nCut)));
            ADD_FAILURE() << "loaded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::endOfFile);
        }
        EXPECT_EQ(loaded, before);
    }
}

TEST(FtpServerListFile, HugeCountEndsAtTheRealEnd) {
    CTempDir dir;
    CFtpServerList list;
    // A count of 0xFFFFFFFF with a single entry behind it must fail, leaving the list empty.
    EXPECT_THROW(
        list.Load(dir.WriteFile("claim.top", CBytes().U32(310).U32(0xFFFFFFFF).Str("ftp://x"))),
        CFileException);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FtpImport, LineGrammar) {
    struct Case {
        const char* line;
        CFtpItem item;
    };
    // The default port is 21. A last token of 0 or 1 after whitespace is the passive flag; any
    // other last token, such as 2, stays in the host text. For ftp, user:password@ sets logon kind
    // 1, splitting at the first '@' and then the first ':'. A user without a password, or an '@'
    // after the first '/', stays in the host text. A port of digits is read, an empty port gives
    // 0, a port with other characters stays in the host text, and a too large value becomes
    // INT32_MAX.
    const Case cases[] = {
        {"ftp://host/pub/dir 1", Item("ftp://host/pub/dir", 21, 1)},
        {"ftp://user:pw@host:2121/pub", Item("ftp://host/pub", 2121, 0, 1, "user", "pw")},
        {"ftp://host:2121", Item("ftp://host", 2121)},
        {"  FTP://host 0  ", Item("ftp://host", 21, 0)},
        {"ftp://host 2", Item("ftp://host 2")},
        {"ftp://host   1", Item("ftp://host", 21, 1)},
        {"ftp://my host/x", Item("ftp://my host/x")},
        {"ftp://user@host/pub", Item("ftp://user@host/pub")},
        {"ftp://host/pub@x:y", Item("ftp://host/pub@x:y")},
        {"ftp://a:b@c:d@host", Item("ftp://c:d@host", 21, 0, 1, "a", "b")},
        {"ftp://u:@host:21/", Item("ftp://host/", 21, 0, 1, "u", "")},
        {"ftp://host:/pub", Item("ftp://host/pub", 0)},
        {"ftp://host:21a/pub", Item("ftp://host:21a/pub")},
        {"ftp://host/a:21", Item("ftp://host/a:21")},
        {"ftp://host:99999999999", Item("ftp://host", INT32_MAX)},
        {"ftp://", Item("ftp://")},
        // The passive flag is the last token; a folder keeps its spaces.
        {"ftp://host/odd/sp ace dir 1", Item("ftp://host/odd/sp ace dir", 21, 1)},
        {"ftp://host/a 0 b 0", Item("ftp://host/a 0 b", 21, 0)},
        {"ftp://host/x 1\t0", Item("ftp://host/x 1", 21, 0)},
        // %XX in the folder is decoded, a stray '%' stays; the host part is left alone.
        {"ftp://host:2121/sp%20ace/%25x 1", Item("ftp://host/sp ace/%x", 2121, 1)},
        {"ftp://host/100%/a%2/%zz%4", Item("ftp://host/100%/a%2/%zz%4")},
        {"ftp://ho%20st/%C3%A9", Item("ftp://ho%20st/\xC3\xA9")},
        // SFTP: port 22 unless given, a user name alone, the passive flag kept but unused.
        {"sftp://host", Item("sftp://host", 22)},
        {"SFTP://me@host/pub", Item("sftp://host/pub", 22, 0, 1, "me", "")},
        {"sftp://me:p:w@[::1]:2222/a b 1", Item("sftp://[::1]/a b", 2222, 1, 1, "me", "p:w")},
        {"sftp://host:/x", Item("sftp://host/x", 0)},
        {"sftp://host/a@b", Item("sftp://host/a@b", 22)},
    };
    for (const Case& c : cases) {
        std::optional<CFtpItem> item = ParseFtpImportLine(c.line);
        ASSERT_TRUE(item) << c.line;
        EXPECT_EQ(*item, c.item) << c.line;
    }
    for (const char* skipped :
         {"", "   ", "http://host", "ftp:/host", "ftp:", " # ftp://host", "ssh://host"})
        EXPECT_FALSE(ParseFtpImportLine(skipped)) << skipped;
}

TEST(FtpImport, ImportReplacesTheListAndSurvivesASave) {
    CTempDir dir;
    std::string strText = dir.WriteFile(
        "servers.TXT",
        "\xEF\xBB\xBF"
        "ftp://bom\r\n# my servers\r\nftp://one/pub 1\r\n\r\nftp://bob:pw@two:2121\r\n"
        "http://three\rftp://four\n");
    CFtpServerList list;
    list.Append(Item("ftp://stale"));
    list.LoadOrImport(strText);
    ExpectParallel(list, {Item("ftp://bom"), Item("ftp://one/pub", 21, 1),
                          Item("ftp://two", 2121, 0, 1, "bob", "pw"), Item("ftp://four")});

    list.Save(dir / "servers.top");
    CFtpServerList loaded;
    loaded.LoadOrImport(dir / "servers.top");
    // The imported list survives a Save to the binary file and a LoadOrImport back.
    EXPECT_EQ(loaded, list);

    CFtpServerList none;
    none.Append(Item("ftp://stale"));
    // A text with no server lines still replaces the list, leaving it empty.
    none.Import(dir.WriteFile("none.txt", "nothing here\n"));
    EXPECT_EQ(none.GetCount(), 0);
    none.Append(Item("ftp://keep"));
    // A missing file throws before anything is replaced.
    EXPECT_THROW(none.Import(dir / "missing.txt"), CFileException);
    EXPECT_EQ(Hosts(none), std::vector<std::string>{"ftp://keep"});
}

} // namespace
