/*
 * Checks the saved result file byte by byte and by reloading it into a fresh CSearchEngine. It
 * covers the plain local layout, the FTP context with per-item server numbers, older and newer
 * version numbers, the 64-bit size extension at the end, and every way a damaged or missing file
 * must fail. Expected files are built with CBytes and Block, so each test spells out the layout it
 * expects. Small helpers seed an engine, open a file and read back the shown level. A failed load
 * must throw CFileException and leave the engine empty, which FailedOpen checks in one place.
 */
#include <gtest/gtest.h>

#include "AllocationProbe.h"
#include "EngineTestSupport.h"
#include "FileTestHelpers.h"
#include "TempDir.h"
#include "engine/CellText.h"
#include "engine/SearchEngine.h"
#include "results/FileException.h"
#include "results/FileFormatVersion.h"
#include "results/ResultFileWriter.h"

namespace {

using Items = std::vector<CResultItem>;

// Gives the three file times distinct offsets from ftBase, so a reader that swapped any two of
// them would fail the round trips.
CResultItem FullItem(const std::string& strName, const std::string& strFolder, uint64_t nSize,
                     uint64_t ftBase = 133000000000000000ULL) {
    CResultItem item = MakeItem(strName, strFolder, nSize);
    item.m_ftCreation = ftBase + 1;
    item.m_ftLastAccess = ftBase + 2;
    item.m_ftLastWrite = ftBase + 3;
    item.m_dwAttributes = 0x20;
    return item;
}

// The item's fixed-size block as EncodeBlock writes it, kResultBlockSize bytes, ready to be
// spliced into an expected file.
std::string Block(const CResultItem& item) {
    uint8_t block[kResultBlockSize];
    item.EncodeBlock(block);
    return std::string(reinterpret_cast<const char*>(block), sizeof block);
}

// Open Result: the reset, the load, then level 1.
void Open(CSearchEngine& engine, const std::string& strPath) {
    // A load that reports false records a fatal failure in this helper, so the calling test shows
    // the failure at the open.
    ASSERT_TRUE(engine.OpenResultFile(strPath));
}

// Copies the items of the shown level in view order, for comparing with the seeded items.
Items View(const CSearchEngine& engine) {
    Items items;
    for (int i = 0; i < engine.GetResultCount(); ++i)
        items.push_back(*engine.GetResult(i));
    return items;
}

// The port of the server that the view's item at i was found on, or -1.
int PortOf(const CSearchEngine& engine, int i) {
    // When GetServerInfo returns false, -1 is returned whatever nPort holds.
    int nPort = -1, nLogon = 0;
    std::string strUser, strPassword;
    return engine.GetServerInfo(i, nPort, nLogon, strUser, strPassword) ? nPort : -1;
}

// The cause of the failed load, after which the engine must show an empty result.
CFileException::Cause FailedOpen(CSearchEngine& engine, const std::string& strPath) {
    // The bool result is ignored, because only a thrown CFileException counts as a failed load.
    // The handler's checks run on the same engine right after the throw.
    try {
        engine.OpenResultFile(strPath);
    } catch (const CFileException& e) {
        EXPECT_EQ(engine.GetResultCount(), 0);
        EXPECT_FALSE(engine.HasFtpResults());
        EXPECT_EQ(engine.GetServerNumber(0), -1);
        return e.GetCause();
    }
    ADD_FAILURE() << "the load succeeded";
    return CFileException::generic;
}

// An empty engine still writes a header with no items. Reopening it gives zero items and exactly
// one history level.
TEST(ResultFile, EmptyResultIsTwelveBytes) {
    CTempDir dir;
    CSearchEngine engine;
    engine.SaveResultFile(dir / "Result.sr");
    EXPECT_EQ(ReadBytes(dir / "Result.sr"),
              std::string("\x36\x01\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 12));

    CSearchEngine opened;
    Open(opened, dir / "Result.sr");
    EXPECT_EQ(opened.GetResultCount(), 0);
    EXPECT_EQ(opened.GetHistoryLevelCount(), 1);
}

TEST(ResultFile, LocalResultRoundTripsByteForByte) {
    CTempDir dir;
    CSearchEngine engine;
    CResultItem folder = FullItem("sub", "/data", 0);
    folder.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // The third item forces both long string forms. Its 300-byte name overflows the one-byte
    // length, so it is written as 0xFF plus a 16-bit length. Its 70006-byte folder ('/data/' plus
    // 70000) also overflows 16 bits, so it takes 0xFF, 0xFFFF and a 32-bit length. The fourth item
    // checks empty strings.
    Items items = {FullItem("a.txt", "/data", 1234), folder,
                   FullItem(std::string(300, 'n'), "/data/" + std::string(70000, 'f'), 7),
                   FullItem("", "", 0)};
    Seed(engine, items);
    engine.SaveResultFile(dir / "r.sr");

    CBytes expected;
    // The header is version 310, the all-ones word where an FTP context would stand, and the item
    // count 4. Each block follows, with its name and folder after it.
    expected.U32(310).U32(0xFFFFFFFF).U32(4);
    expected.Raw(Block(items[0])).Str("a.txt").Str("/data");
    expected.Raw(Block(items[1])).Str("sub").Str("/data");
    expected.Raw(Block(items[2])).Raw("\xFF").U16(300).Raw(items[2].m_strName);
    expected.Raw("\xFF\xFF\xFF").U32(70006).Raw(items[2].m_strFolder);
    expected.Raw(Block(items[3])).Str("").Str("");
    EXPECT_EQ(ReadBytes(dir / "r.sr"), expected.str());

    CSearchEngine opened;
    Open(opened, dir / "r.sr");
    // Every field survives the round trip, including the directory attribute and the long strings.
    EXPECT_EQ(View(opened), items);
    EXPECT_FALSE(opened.HasFtpResults());
}

TEST(ResultFile, SavesTheShownLevelInItsOrder) {
    CTempDir dir;
    CSearchEngine engine;
    Seed(engine,
         {FullItem("c.zip", "/x", 1), FullItem("a.txt", "/x", 2), FullItem("b.zip", "/x", 3)});
    // The test sorts and then narrows. Each save must write the level shown at that moment, in its
    // shown order, not the original search order.
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    engine.SaveResultFile(dir / "sorted.sr");

    ASSERT_TRUE(Narrow(engine, "*.zip"));
    engine.SaveResultFile(dir / "narrowed.sr");
    // Back on the sorted level, the save writes all three items again in sorted order.
    ASSERT_TRUE(engine.GoBack(false));
    engine.SaveResultFile(dir / "back.sr");

    using Names = std::vector<std::string>;
    CSearchEngine opened;
    Open(opened, dir / "sorted.sr");
    EXPECT_EQ(ViewNames(opened), (Names{"a.txt", "b.zip", "c.zip"}));
    Open(opened, dir / "narrowed.sr");
    EXPECT_EQ(ViewNames(opened), (Names{"b.zip", "c.zip"}));
    // A narrowed file reopens as a single level; the earlier levels are not stored.
    EXPECT_EQ(opened.GetHistoryLevelCount(), 1);
    Open(opened, dir / "back.sr");
    EXPECT_EQ(ViewNames(opened), (Names{"a.txt", "b.zip", "c.zip"}));
}

// An FTP result from two servers, written as a finished FTP search leaves it: server 0 on port
// 21, server 1 on port 2121; the items' names tell their server.
std::string WriteTwoServerResult(const CTempDir& dir) {
    CResultContext context;
    SetTwoFtpServers(context);
    Items items = {FullItem("d-s0.zip", "ftp://one/pub", 10), FullItem("a-s1.zip", "ftp://two", 20),
                   FullItem("c-s0.txt", "ftp://one/pub", 30), FullItem("b-s1.txt", "ftp://two", 40),
                   FullItem("e-s1.zip", "ftp://two/x", 50)};
    // servers[i] is the server of items[i]. The writer is given the item count up front, and the
    // items follow in the same order before Commit.
    std::vector<uint16_t> servers = {0, 1, 0, 1, 1};
    std::string strPath = dir / "ftp.sr";
    CResultFileWriter file(strPath, kFileFormatVersion, context, servers, uint32_t(items.size()));
    for (const CResultItem& item : items)
        file.WriteItem(item);
    file.Commit();
    return strPath;
}

void ExpectEveryItemOnItsServer(const CSearchEngine& engine) {
    for (int i = 0; i < engine.GetResultCount(); ++i) {
        std::string strName = engine.GetResult(i)->m_strName;
        // Names containing '-s1' belong to server 1 (port 2121); all others belong to server 0
        // (port 21).
        EXPECT_EQ(PortOf(engine, i), strName.find("-s1") != std::string::npos ? 2121 : 21)
            << strName;
    }
}

TEST(ResultFile, FtpResultSortedBeforeSavingKeepsEachItemsServer) {
    CTempDir dir;
    CSearchEngine engine;
    Open(engine, WriteTwoServerResult(dir));
    ExpectEveryItemOnItsServer(engine);
    // Sorting moves items away from their stored positions, so the saved server numbers must
    // follow the items, not the old indexes.
    ASSERT_TRUE(engine.SortByColumn(COLUMN_NAME));
    engine.SaveResultFile(dir / "sorted.sr");
    EXPECT_EQ(FileMode(dir / "sorted.sr"), 0600u); // it holds passwords

    CSearchEngine opened;
    Open(opened, dir / "sorted.sr");
    EXPECT_EQ(ViewNames(opened), (std::vector<std::string>{"a-s1.zip", "b-s1.txt", "c-s0.txt",
                                                           "d-s0.zip", "e-s1.zip"}));
    ExpectEveryItemOnItsServer(opened);
    std::string strUser, strPassword;
    int nPort, nLogon;
    // After sorting, item 0 is a-s1.zip, so its server's logon flag, user and password must come
    // back from the saved file.
    ASSERT_TRUE(opened.GetServerInfo(0, nPort, nLogon, strUser, strPassword));
    EXPECT_EQ(nLogon, 1);
    EXPECT_EQ(strUser, "bob");
    EXPECT_EQ(strPassword, "secret");
}

TEST(ResultFile, FtpResultNarrowedBeforeSavingKeepsEachItemsServer) {
    CTempDir dir;
    CSearchEngine engine;
    Open(engine, WriteTwoServerResult(dir));
    ASSERT_TRUE(Narrow(engine, "*.zip"));
    engine.SaveResultFile(dir / "narrowed.sr");

    CSearchEngine opened;
    Open(opened, dir / "narrowed.sr");
    EXPECT_EQ(ViewNames(opened), (std::vector<std::string>{"d-s0.zip", "a-s1.zip", "e-s1.zip"}));
    ExpectEveryItemOnItsServer(opened);
    // Three items remain, in search order. Index 3 is past the end, so its server number is -1.
    EXPECT_EQ((std::vector<int>{opened.GetServerNumber(0), opened.GetServerNumber(1),
                                opened.GetServerNumber(2), opened.GetServerNumber(3)}),
              (std::vector<int>{0, 1, 1, -1}));
}

TEST(ResultFile, FtpContextBytes) {
    CTempDir dir;
    CResultItem item = FullItem("f", "ftp://h", 1);
    CBytes expected;
    // The version is followed by target word 2, then the context arrays, each with its count:
    // users, passwords, logon flags and ports. The count and values of the per-item server numbers
    // come last.
    expected.U32(310).U32(2);
    expected.U32(2).Str("").Str("bob").U32(2).Str("").Str("secret");
    expected.U32(2).U32(0).U32(1).U32(2).U32(21).U32(2121);
    expected.U16(1).U16(1); // one server number: item 0 was found on server 1
    expected.U32(1).Raw(Block(item)).Str("f").Str("ftp://h");
    std::string strPath = dir.WriteFile("ctx.sr", expected);

    CSearchEngine engine;
    Open(engine, strPath);
    ASSERT_EQ(View(engine), Items{item});
    EXPECT_EQ(PortOf(engine, 0), 2121);
    // Saving what was loaded must reproduce the file exactly, context included.
    engine.SaveResultFile(dir / "again.sr");
    EXPECT_EQ(ReadBytes(dir / "again.sr"), expected.str());
}

// Files of the versions before 310: 300 to 309 carry the context and a word before each block;
// below 300 only the word, and the context target is -1.
TEST(ResultFile, OlderVersionsLoad) {
    CResultItem item = FullItem("old.txt", "/o", 99);
    CTempDir dir;
    // Versions 0, 1 and 299 use the oldest layout, and 300 to 309 the context plus a per-block
    // word, so each boundary is tested on both sides.
    for (uint32_t nVersion : {0u, 1u, 299u, 300u, 305u, 309u}) {
        SCOPED_TRACE(nVersion);
        CBytes bytes;
        bytes.U32(nVersion);
        if (nVersion >= 300)
            bytes.U32(2).U32(1).Str("").U32(1).Str("").U32(1).U32(0).U32(1).U32(2121).U16(1).U16(0);
        // Item count 1, then the extra word these versions put before each block; its value does
        // not show up in the loaded item.
        bytes.U32(1).U32(0xCAFEF00D).Raw(Block(item)).Str("old.txt").Str("/o");
        CSearchEngine engine;
        Open(engine, dir.WriteFile("old.sr", bytes));
        EXPECT_EQ(View(engine), Items{item});
        // The context is kept only from version 300 on, so only those files report FTP results and
        // a port.
        EXPECT_EQ(engine.HasFtpResults(), nVersion >= 300);
        EXPECT_EQ(PortOf(engine, 0), nVersion >= 300 ? 2121 : -1);

        // Saved with the same version, the file reads back the same way.
        engine.SaveLoadResults(true, dir / "again.sr", int(nVersion));
        // SaveLoadResults with the old version writes that version's layout, which must reload to
        // the same item.
        CSearchEngine again;
        Open(again, dir / "again.sr");
        EXPECT_EQ(View(again), Items{item});
    }
}

// A version above 310 is read with the 310 layout rather than refused.
TEST(ResultFile, NewerVersionsReadAs310) {
    CResultItem item = FullItem("new", "/n", 5);
    CTempDir dir;
    std::string strPath = dir.WriteFile(
        "new.sr", CBytes().U32(311).U32(0xFFFFFFFF).U32(1).Raw(Block(item)).Str("new").Str("/n"));
    CSearchEngine engine;
    Open(engine, strPath);
    EXPECT_EQ(View(engine), Items{item});
}

// 5 << 30 has high word 1 and low word 1 << 30. 1 << 32 has high word 1 and low word 0. 100 has
// high word 0.
TEST(ResultFile, FullSizesSurviveInTheExtensionBlock) {
    CTempDir dir;
    CSearchEngine engine;
    Items items = {FullItem("small", "/s", 100), FullItem("huge", "/s", 5ULL << 30),
                   FullItem("exactly4g", "/s", 1ULL << 32)};
    Seed(engine, items);
    engine.SaveResultFile(dir / "big.sr");

    std::string bytes = ReadBytes(dir / "big.sr");
    // The tail is the tag, the item count 3, and one high word per item in order: 0, 1, 1.
    std::string tail = CBytes().Raw("SZ64").U32(3).U32(0).U32(1).U32(1);
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    CSearchEngine opened;
    Open(opened, dir / "big.sr");
    EXPECT_EQ(View(opened), items);

    // Without the block (as a reader of the plain layout would see the file) the sizes are the
    // low words.
    WriteBytes(dir / "cut.sr", bytes.substr(0, bytes.size() - tail.size()));
    Open(opened, dir / "cut.sr");
    // Without the high words, 5 << 30 reads as its low word 1 << 30, and 1 << 32 reads as 0.
    EXPECT_EQ(opened.GetResult(1)->GetSize(), 1ULL << 30);
    EXPECT_EQ(opened.GetResult(2)->GetSize(), 0u);
}

TEST(ResultFile, NoExtensionBlockWhenEverySizeFits) {
    CTempDir dir;
    CSearchEngine engine;
    // 0xFFFFFFFF still fits in 32 bits, so no extension block is written.
    Seed(engine, {FullItem("a", "/", 0xFFFFFFFF)});
    engine.SaveResultFile(dir / "r.sr");
    // The size is 12 header bytes, one 32-byte block, and two one-byte strings, each taking a
    // length byte plus one byte.
    EXPECT_EQ(ReadBytes(dir / "r.sr").size(), 12u + 32 + 2 + 2);
}

TEST(ResultFile, TrailingBytesOtherThanTheExtensionArePassedOver) {
    CResultItem item = FullItem("a", "/", 1);
    CTempDir dir;
    // None of these trailers holds the full four-byte tag, so each is left unread instead of
    // failing the load.
    for (std::string trailer :
         {std::string("x"), std::string("SZ6"), std::string("junk and more")}) {
        std::string strPath = dir.WriteFile("t.sr", CBytes()
                                                        .U32(310)
                                                        .U32(0xFFFFFFFF)
                                                        .U32(1)
                                                        .Raw(Block(item))
                                                        .Str("a")
                                                        .Str("/")
                                                        .Raw(trailer));
        CSearchEngine engine;
        Open(engine, strPath);
        EXPECT_EQ(View(engine), Items{item});
    }
}

TEST(ResultFile, ExtensionThatDoesNotMatchTheItemsIsABadFormat) {
    CTempDir dir;
    // The tag is present, but its count says 2 while the file holds one item, so the load fails
    // with badFormat rather than end of file.
    std::string strPath = dir.WriteFile("bad.sr", CBytes()
                                                      .U32(310)
                                                      .U32(0xFFFFFFFF)
                                                      .U32(1)
                                                      .Raw(Block(FullItem("a", "/", 1)))
                                                      .Str("a")
                                                      .Str("/")
                                                      .Raw("SZ64")
                                                      .U32(2)
                                                      .U32(1)
                                                      .U32(1));
    CSearchEngine engine;
    EXPECT_EQ(FailedOpen(engine, strPath), CFileException::badFormat);
}

// Every cut of an FTP result file with the extension block: before the end of the last item
// the load fails with end of file and leaves an empty result; a cut inside the four tag bytes
// leaves a file of the plain layout with some trailing bytes; a cut after the tag fails again.
TEST(ResultFile, EveryTruncationFailsCleanly) {
    CTempDir dir;
    CResultContext context;
    context.m_nTarget = TARGET_FTP;
    context.m_arrUsers = {"u"};
    context.m_arrPasswords = {"p"};
    context.m_arrLogonFlags = {1};
    context.m_arrPorts = {21};
    Items items = {FullItem("a", "ftp://h", 1), FullItem("b", "ftp://h/d", 6ULL << 32)};
    {
        // Version 305 carries the context and the per-block word. The second item's size, 6 << 32,
        // forces the extension block.
        CResultFileWriter file(dir / "full.sr", 305, context, {0, 0}, 2);
        for (const CResultItem& item : items)
            file.WriteItem(item);
        file.Commit();
    }
    std::string bytes = ReadBytes(dir / "full.sr");
    // The extension is the four-byte tag, a four-byte count and one four-byte high word for each
    // of the two items. nItemsEnd is therefore where the last item's strings end.
    const std::size_t nItemsEnd = bytes.size() - 4 - 4 - 2 * 4;
    for (std::size_t nCut = 0; nCut < bytes.size(); ++nCut) {
        SCOPED_TRACE(nCut);
        std::string strPath = dir.WriteFile("cut.sr", bytes.substr(0, nCut));
        CSearchEngine engine;
        // A cut from nItemsEnd through three tag bytes leaves the plain layout plus trailing
        // bytes. Both items load, and the second size is its low word, 0.
        if (nCut >= nItemsEnd && nCut < nItemsEnd + 4) {
            Open(engine, strPath);
            EXPECT_EQ(engine.GetResultCount(), 2);
            EXPECT_EQ(engine.GetResult(1)->GetSize(), 0u);
            continue;
        }
        try {
            engine.OpenResultFile(strPath);
            ADD_FAILURE() << "loaded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::endOfFile);
            EXPECT_EQ(std::string(e.what()),
                      "An attempt was made to access " + strPath + " past its end.");
        }
        EXPECT_EQ(engine.GetResultCount(), 0);
        EXPECT_FALSE(engine.HasFtpResults());
    }
}

TEST(ResultFile, MissingFileLeavesAnEmptyResult) {
    CTempDir dir;
    CSearchEngine engine;
    EXPECT_EQ(FailedOpen(engine, dir / "none.sr"), CFileException::fileNotFound);
}

// Each file claims a count or string length near 2^32 with only a few bytes behind it. The load
// must reach the real end of file instead of reading the claimed amount.
TEST(ResultFile, HugeCountsEndAtTheRealEnd) {
    const std::string files[] = {
        CBytes().U32(310).U32(0xFFFFFFFF).U32(0xFFFFFFFF).Raw(std::string(8, 'x')),
        CBytes().U32(310).U32(2).U32(0xFFFFFFFF).Raw(std::string(8, '\0')),
        CBytes().U32(310).U32(2).U32(0).U32(0).U32(0).U32(0).U16(0xFFFF).U32(0xFFFFFFFF).U16(7),
        CBytes().U32(310).U32(2).U32(0).U32(0).U32(0xFFFFFFFF).U32(1).U32(2),
        CBytes()
            .U32(310)
            .U32(0xFFFFFFFF)
            .U32(1)
            .Raw(std::string(32, '\0'))
            .Raw("\xFF\xFF\xFF")
            .U32(0xFFFFFFF0),
    };
    CTempDir dir;
    for (const std::string& bytes : files) {
        std::string strPath = dir.WriteFile("claim.sr", bytes);
        CSearchEngine engine;
        engine.Reset(false);
        CLargestAllocation largest;
        EXPECT_EQ(FailedOpen(engine, strPath), CFileException::endOfFile);
        // The probe's largest allocation during the failed load stays under 1 << 20 bytes, so no
        // buffer was sized from the claimed count.
        EXPECT_LT(largest.Get(), 1u << 20);
    }
}

TEST(ResultFile, SaveFailureKeepsTheOldFile) {
    CTempDir dir;
    std::string strPath = dir.WriteFile("r.sr", "old");
    CSearchEngine engine;
    Seed(engine, {FullItem("a", "/", 1)});
    // A missing folder fails the save with a CFileException of any cause.
    EXPECT_THROW(engine.SaveResultFile(dir / "missing/r.sr"), CFileException);
    // A folder standing where the target should be makes the save fail with access denied.
    std::filesystem::create_directory(dir.Path() / "taken.sr");
    try {
        engine.SaveResultFile(dir / "taken.sr");
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Access to " + (dir / "taken.sr") + " was denied.");
    }
    EXPECT_EQ(ReadBytes(strPath), "old");
    // Only r.sr and the taken.sr folder remain, so neither failed save left a temporary file.
    EXPECT_EQ(FileCount(dir.Path()), 2);
}

TEST(ResultFile, Utf16NamesLoadAsUtf8) {
    // The block carries an empty name. The name is supplied after the block as 16-bit units, 0xE9
    // then 't', and must load as UTF-8, where U+00E9 takes the two bytes C3 A9.
    CResultItem item = FullItem("", "/", 1);
    CTempDir dir;
    std::string strPath = dir.WriteFile("w.sr", CBytes()
                                                    .U32(310)
                                                    .U32(0xFFFFFFFF)
                                                    .U32(1)
                                                    .Raw(Block(item))
                                                    .Raw("\xFF\xFE\xFF\x02")
                                                    .U16(0xE9)
                                                    .U16('t')
                                                    .Str("/"));
    CSearchEngine engine;
    Open(engine, strPath);
    EXPECT_EQ(engine.GetResult(0)->m_strName, "\xC3\xA9t");
}

} // namespace
