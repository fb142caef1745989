/*
 * Tests CSearchCriteria::SaveLoadFile against hand-built byte streams. The file holds a version
 * word, then for 310 a block length, then sixteen settings words behind a tag. After those come
 * the name text, the two time words, and three name lists, followed by six server columns, each a
 * count and then its items. CBytes builds the expected bytes in file order. A load that fails
 * keeps the record as it was, and a save that fails keeps the old file.
 */
#include <gtest/gtest.h>

#include "../results/AllocationProbe.h"
#include "../results/FileTestHelpers.h"
#include "TempDir.h"
#include "options/SearchCriteria.h"
#include "results/FileException.h"

namespace {

// The tag a save writes at the front of the settings block; the 290 test shows a load accepting
// another value there.
constexpr uint32_t kTag = 0x004649EC;

// A record with every field away from its default.
CSearchCriteria Everything() {
    CSearchCriteria c(std::time_t(1700000000));
    c.m_bIncludeSubfolders = 0;
    c.m_nFileType = 2;
    c.m_nTarget = TARGET_FTP;
    c.m_bNameListA = 1;
    c.m_bNameListB = 1;
    c.m_nFolderMode = 2;
    c.m_bDate = 1;
    c.m_nDateKind = 2;
    c.m_nDateMode = 1;
    c.m_nPeriodUnit = 1;
    c.m_nPeriodCount = 7;
    c.m_bLarger = 1;
    c.m_bSmaller = 1;
    c.m_nLargerKB = 10;
    // The largest unsigned word, so the field is checked at its top value.
    c.m_nSmallerKB = 0xFFFFFFFF;
    // The name text runs past 255 bytes.
    c.m_strNames = "*.zip *.tar.gz " + std::string(300, 'n');
    // An empty string inside a list must survive the round trip too.
    c.m_arrNameListA = {"a1", ""};
    c.m_arrNameListB = {"b1"};
    c.m_arrFolderPatterns = {"pub", "incoming\\old"};
    // Fields in CFtpItem order: host, user, password, logon kind, port, passive flag.
    c.m_ftpServers.Append({"ftp://one/pub", "", "", 0, 21, 1});
    c.m_ftpServers.Append({"ftp://two", "bob", "s3cret", 1, 2121, 0});
    return c;
}

// The settings block of the default record made at 'now'.
CBytes& DefaultSettings(CBytes& b, uint32_t nTag = kTag) {
    // The words after the tag are fields in block order: include-subfolders 1, the twelfth word
    // (period count) 1, the last word (smaller-than KB) 1000, and every other setting 0.
    return b.U32(nTag)
        .U32(1)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(1)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(1000);
}

TEST(ConfigurationFile, EmptyConfigurationIs117Bytes) {
    CTempDir dir;
    CSearchCriteria c(std::time_t(1700000000));
    // Fixed times, so the two time words in the expected bytes are known.
    c.m_timeFrom = 0x11223344;
    c.m_timeTo = 0x55667788;
    c.SaveLoadFile(true, dir / "Search.opt", 310);
    CBytes expected;
    expected.U32(310).U32(64);
    // U8(0) stands where the name text goes. The nine zero words are the counts of three name
    // lists and six server columns, giving 4+4+64+1+4+4+36 = 117 bytes.
    DefaultSettings(expected).U8(0).U32(0x11223344).U32(0x55667788);
    for (int i = 0; i < 9; ++i)
        expected.U32(0);
    EXPECT_EQ(ReadBytes(dir / "Search.opt"), expected.str());
    EXPECT_EQ(expected.str().size(), 117u);
    EXPECT_EQ(FileMode(dir / "Search.opt"), 0600u); // the server list holds passwords
}

TEST(ConfigurationFile, EverySettingRoundTrips) {
    CTempDir dir;
    CSearchCriteria saved = Everything();
    saved.SaveLoadFile(true, dir / "all.opt", 310);
    // Loaded into a record made at another time, so equality shows every field came from the file.
    CSearchCriteria loaded(std::time_t(1000));
    loaded.SaveLoadFile(false, dir / "all.opt", 310);
    EXPECT_EQ(loaded, saved);

    // Settings words in their order, behind the tag.
    std::string bytes = ReadBytes(dir / "all.opt");
    std::string block = CBytes()
                            .U32(kTag)
                            .U32(0)
                            .U32(2)
                            .U32(2)
                            .U32(1)
                            .U32(1)
                            .U32(2)
                            .U32(1)
                            .U32(2)
                            .U32(1)
                            .U32(1)
                            .U32(7)
                            .U32(1)
                            .U32(1)
                            .U32(10)
                            .U32(0xFFFFFFFF);
    // Offset 8 skips the version and block-length words.
    EXPECT_EQ(bytes.substr(8, 64), block);
}

TEST(ConfigurationFile, Version290HasNoBlockLengthAndNoServerList) {
    CTempDir dir;
    CBytes bytes;
    bytes.U32(290);
    DefaultSettings(bytes, 0x12345678).Str("*.txt").U32(100).U32(200);
    bytes.U32(1).Str("a").U32(0).U32(2).Str("pub").Str("tmp");
    std::string strPath = dir.WriteFile("old.opt", bytes);

    CSearchCriteria c = Everything();
    CFtpServerList servers = c.m_ftpServers;
    // Loaded over Everything(), so each field checked below was replaced from the file, while the
    // server columns, absent from a 290 file, are not.
    c.SaveLoadFile(false, strPath, 310);
    EXPECT_EQ(c.m_strNames, "*.txt");
    EXPECT_EQ(c.m_timeFrom, 100u);
    EXPECT_EQ(c.m_timeTo, 200u);
    EXPECT_EQ(c.m_nSmallerKB, 1000u);
    EXPECT_EQ(c.m_arrNameListA, std::vector<std::string>{"a"});
    EXPECT_TRUE(c.m_arrNameListB.empty());
    EXPECT_EQ(c.m_arrFolderPatterns, (std::vector<std::string>{"pub", "tmp"}));
    EXPECT_EQ(c.m_ftpServers, servers); // kept as it was

    // Saved as 290, the record gives the same layout back.
    c.SaveLoadFile(true, dir / "again.opt", 290);
    CBytes again;
    again.U32(290);
    DefaultSettings(again).Str("*.txt").U32(100).U32(200);
    again.U32(1).Str("a").U32(0).U32(2).Str("pub").Str("tmp");
    EXPECT_EQ(ReadBytes(dir / "again.opt"), again.str());
}

// The block length steers nothing but where the name text starts: 64 bytes are read, any more
// are passed over.
TEST(ConfigurationFile, OtherBlockLengths) {
    CTempDir dir;
    for (uint32_t nLength : {0u, 16u, 63u, 64u, 80u, 200u}) {
        SCOPED_TRACE(nLength);
        CBytes bytes;
        bytes.U32(310).U32(nLength);
        DefaultSettings(bytes);
        // Only lengths above 64 get filler, which the load must skip. For 0, 16 and 63 the full
        // 64-byte block is still read.
        if (nLength > 64)
            bytes.Raw(std::string(nLength - 64, '\x7F'));
        bytes.Str("names").U32(1).U32(2);
        for (int i = 0; i < 9; ++i)
            bytes.U32(0);
        CSearchCriteria c = Everything();
        c.SaveLoadFile(false, dir.WriteFile("len.opt", bytes), 310);
        EXPECT_EQ(c.m_strNames, "names");
        EXPECT_EQ(c.m_nSmallerKB, 1000u);
        // Zero server columns in the file empty the two servers that Everything() started with.
        EXPECT_EQ(c.m_ftpServers.GetCount(), 0);
    }
}

TEST(ConfigurationFile, UnequalServerColumnsAreCutToTheShortest) {
    CTempDir dir;
    CBytes bytes;
    bytes.U32(310).U32(64);
    DefaultSettings(bytes).U8(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    bytes.U32(3).Str("ftp://a").Str("ftp://b").Str("ftp://c"); // hosts
    bytes.U32(2).Str("u1").Str("u2");                          // users
    bytes.U32(3).Str("p1").Str("p2").Str("p3");                // passwords
    bytes.U32(3).U32(1).U32(1).U32(0);                         // logon kinds
    bytes.U32(4).U32(21).U32(22).U32(23).U32(24);              // ports
    bytes.U32(3).U32(0).U32(1).U32(0);                         // passive flags
    CSearchCriteria c;
    c.SaveLoadFile(false, dir.WriteFile("uneven.opt", bytes), 310);
    // The column counts are hosts 3, users 2, passwords 3, logon kinds 3, ports 4 and passive
    // flags 3. The entry count becomes the shortest, 2, and every column is cut to it.
    ASSERT_EQ(c.m_ftpServers.GetCount(), 2);
    EXPECT_EQ(c.m_ftpServers.m_arrPorts, (std::vector<int32_t>{21, 22}));
    EXPECT_EQ(c.m_ftpServers.m_arrPassive.size(), 2u);
    EXPECT_EQ(c.m_ftpServers.GetItem(1), (CFtpItem{"ftp://b", "u2", "p2", 1, 22, 1}));
}

// A load that fails anywhere leaves the record exactly as it was.
TEST(ConfigurationFile, EveryTruncationLeavesTheRecordUnchanged) {
    CTempDir dir;
    Everything().SaveLoadFile(true, dir / "all.opt", 310);
    std::string bytes = ReadBytes(dir / "all.opt");
    const CSearchCriteria before(std::time_t(1000));
    // Every prefix, from the empty file up to one byte short, must fail with the past-the-end
    // message.
    for (std::size_t nCut = 0; nCut < bytes.size(); ++nCut) {
        SCOPED_TRACE(nCut);
        std::string strPath = dir.WriteFile("cut.opt", bytes.substr(0, nCut));
        CSearchCriteria c = before;
        try {
            c.SaveLoadFile(false, strPath, 310);
            ADD_FAILURE() << "loaded";
        } catch (const CFileException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "An attempt was made to access " + strPath + " past its end.");
        }
        // 'before' differs from Everything(), so a partly applied load would show here.
        EXPECT_EQ(c, before);
    }
}

TEST(ConfigurationFile, HugeCountsEndAtTheRealEnd) {
    CTempDir dir;
    CBytes head;
    head.U32(310).U32(64);
    DefaultSettings(head).U8(0).U32(0).U32(0);
    // Three counts with nothing behind them. The first is a name list of 0xFFFFFFFF entries
    // followed by two bytes. The second is a logon-kind column of 0xFFFFFFFF after six empty lists
    // and columns. The third is a block length of 0xFFFFFFFF followed by 100 zero bytes.
    const std::string files[] = {
        CBytes(head).U32(0xFFFFFFFF).Raw("\x01x"),
        CBytes(head).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(1),
        CBytes().U32(310).U32(0xFFFFFFFF).Raw(std::string(100, '\0')),
    };
    for (const std::string& bytes : files) {
        std::string strPath = dir.WriteFile("claim.opt", bytes);
        CSearchCriteria c;
        CLargestAllocation largest;
        EXPECT_EQ(CauseOf([&] { c.SaveLoadFile(false, strPath, 310); }), CFileException::endOfFile);
        // The claimed counts must not size an allocation up front: the largest one stays below 1
        // MiB.
        EXPECT_LT(largest.Get(), 1u << 20);
    }
}

TEST(ConfigurationFile, FailedSaveKeepsTheOldFile) {
    CTempDir dir;
    std::string strPath = dir.WriteFile("Search.opt", "old");
    std::filesystem::create_directory(dir.Path() / "Search.opt.d");
    // A directory in the way gives accessDenied; a missing parent directory gives badPath.
    EXPECT_EQ(CauseOf([&] { Everything().SaveLoadFile(true, dir / "Search.opt.d", 310); }),
              CFileException::accessDenied);
    EXPECT_EQ(CauseOf([&] { Everything().SaveLoadFile(true, dir / "no/Search.opt", 310); }),
              CFileException::badPath);
    EXPECT_EQ(ReadBytes(strPath), "old");
    // The two entries are the old file and the directory, so neither failed save left a file
    // behind.
    EXPECT_EQ(FileCount(dir.Path()), 2);
}

TEST(ConfigurationFile, MissingFileLeavesTheRecordUnchanged) {
    CTempDir dir;
    CSearchCriteria c = Everything();
    try {
        c.SaveLoadFile(false, dir / "none.opt", 310);
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "none.opt") + " was not found.");
    }
    EXPECT_EQ(c, Everything());
}

} // namespace
