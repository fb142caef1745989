// The sort's coarse keys must never contradict the full comparison, or a sort by keys puts
// results in the wrong order. Awkward items, read back from a result file as Open Result reads
// them, checked pair by pair for every column.
#include "EngineTestSupport.h"
#include "TempDir.h"
#include "engine/ResultCompare.h"
#include "results/ResultFileFormat.h"
#include "results/ResultFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace std::string_literals;

// Returns items placed where a coarse key can run out or misread. It has names at and just past
// the name key's reach, extensions around 15 bytes, and pairs that differ only in case or only
// after an embedded NUL. It also has bytes above 0x7f, folders that differ only in case, and sizes
// either side of 2^63 and at UINT64_MAX. Folders sit among the files, and repeats such as the two
// UINT64_MAX sizes give key ties as well.
std::vector<CResultItem> AwkwardItems() {
    const std::string s23 = "abcdefghijklmnopqrstuvw"; // 23 bytes: the name key's whole reach
    std::vector<CResultItem> items = {
        MakeItem(s23 + "a"),
        MakeItem(s23 + "B"),
        MakeItem(s23),
        MakeItem("ABCDEFGHIJKLMNOPQRSTUVW"),
        MakeItem(s23 + "a.x"),
        MakeItem("a.abcdefghijklmno"),  // a 15-byte extension
        MakeItem("b.ABCDEFGHIJKLMNO"),  // the same, other case
        MakeItem("a.abcdefghijklmnop"), // 16 bytes
        MakeItem("b.abcdefghijklmnoP"),
        MakeItem("c.abcdefghijklmnoa"),
        MakeItem("z.abcdefghijklmn"), // 14
        MakeItem("\xe9t\xe9.txt"),
        MakeItem("\xc3\xa9t\xc3\xa9.TXT"),
        MakeItem("\x7f"),
        MakeItem("Z"),
        MakeItem("z"),
        MakeItem("_"),
        MakeItem(".profile"),
        MakeItem("a."),
        MakeItem("a\0b"s),
        MakeItem("a\0"s),
        MakeItem("a"),
        MakeItem("\0"s),
        MakeItem("x.t\0t"s),
        MakeItem("x.t"),
        MakeItem("n", "/Data"),
        MakeItem("n", "/data"),
        MakeItem("m", "/DATA"),
        MakeItem("n", "/data/x"),
        MakeItem("n", "/Data/X"),
        MakeItem("n", "/d\xe9"),
        MakeItem("n", "/d\0"s),
        MakeItem("n", "/d"),
        MakeItem("s1", "/f", 1ULL << 63),
        MakeItem("s2", "/f", (1ULL << 63) + 1),
        MakeItem("s3", "/f", UINT64_MAX),
        MakeItem("s4", "/f", (1ULL << 63) - 1),
        MakeItem("s5", "/f", (1ULL << 63) - 2),
        MakeItem("s6", "/f", UINT64_MAX),
        MakeItem("dir", "/f", 0, FILE_ATTRIBUTE_DIRECTORY),
        MakeItem("DIR", "/F", 0, FILE_ATTRIBUTE_DIRECTORY),
        MakeItem("dir.abcdefghijklmnop", "/f", 0, FILE_ATTRIBUTE_DIRECTORY),
        MakeItem("big", "/f", UINT64_MAX, FILE_ATTRIBUTE_DIRECTORY),
    };
    // Last-write times are dealt out by index modulo 5. Item 0 gets 0, item 1 gets 2^63, item 3
    // gets UINT64_MAX, and item 5 starts again at 0. So the time column meets values on both sides
    // of the top bit, and equal times between unlike names.
    const uint64_t times[] = {0, 1ULL << 63, (1ULL << 63) - 1, UINT64_MAX, 5};
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].m_ftLastWrite = times[i % std::size(times)];
    return items;
}

// MakeSortKey and CompareResults both get their input through this one conversion, so a
// disagreement between them cannot come from reading different fields of the item.
CResultRef RefOf(const CResultItem& item) {
    return CResultRef{item.m_strName, item.m_strFolder, item.GetSize(), item.m_ftLastWrite,
                      item.m_dwAttributes};
}

// The rank of each folder among the items' folders in CompareNoCase order, equal ones sharing.
std::map<std::string, uint32_t> FolderRanks(const std::vector<CResultItem>& items) {
    std::vector<std::string> folders;
    for (const CResultItem& item : items)
        folders.push_back(item.m_strFolder);
    // Sorting with LessNoCase puts folders that compare equal without case next to each other, so
    // one pass can give them one rank. For example, "/Data", "/data" and "/DATA" get the same
    // number, and the many "/f" entries rewrite the same rank into the map.
    std::sort(folders.begin(), folders.end(), LessNoCase);
    std::map<std::string, uint32_t> ranks;
    uint32_t nRank = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The rank grows only where neighbours differ without case, so ranks run densely from 0 in
        // CompareNoCase order.
        if (i > 0 && CompareNoCase(folders[i - 1], folders[i]) != 0)
            ++nRank;
        ranks[folders[i]] = nRank;
    }
    return ranks;
}

// The items are written and then read back through OpenResultFile, so the keys are built from
// strings as a loaded file holds them. Each ordered pair is then checked in each column: where one
// key is strictly less, the full comparison must give the same sign. Equal keys assert nothing.
TEST(SortKey, NeverContradictsTheFullComparison) {
    CTempDir dir;
    const std::vector<CResultItem> written = AwkwardItems();
    CResultContext context;
    CResultFileWriter file(dir / "awkward.sr", kFileFormatVersion, context, {},
                           uint32_t(written.size()));
    for (const CResultItem& item : written)
        file.WriteItem(item);
    file.Commit();
    CSearchEngine engine;
    ASSERT_TRUE(engine.OpenResultFile(dir / "awkward.sr"));
    std::vector<CResultItem> items;
    for (int i = 0; i < engine.GetResultCount(); ++i)
        items.push_back(*engine.GetResult(i));
    // The pair checks rest on this: the item order and every field, including NUL bytes inside
    // names, must survive the round trip.
    ASSERT_EQ(items, written) << "the names with NUL bytes came back whole";

    const std::map<std::string, uint32_t> ranks = FolderRanks(items);
    for (int nColumn = COLUMN_NAME; nColumn < kColumnCount; ++nColumn) {
        for (const CResultItem& a : items) {
            const CSortKey ka = MakeSortKey(RefOf(a), nColumn, ranks.at(a.m_strFolder));
            for (const CResultItem& b : items) {
                const CSortKey kb = MakeSortKey(RefOf(b), nColumn, ranks.at(b.m_strFolder));
                const int n = CompareResults(RefOf(a), RefOf(b), nColumn);
                const std::string strPair = "column " + std::to_string(nColumn) + ": " +
                                            testing::PrintToString(a.m_strName) + " " +
                                            testing::PrintToString(b.m_strName);
                if (ka < kb) {
                    EXPECT_LT(n, 0) << strPair;
                } else if (kb < ka) {
                    EXPECT_GT(n, 0) << strPair;
                }
            }
        }
    }
}

// This time the items go straight into the engine, and the engine's own sort is checked rather
// than the keys alone. The test expects the first SortByColumn on a column to sort ascending and a
// repeat on the same column to sort descending.
TEST(SortKey, EngineSortFollowsTheFullComparison) {
    CSearchEngine engine;
    for (const CResultItem& item : AwkwardItems())
        engine.AddResult(item);
    engine.BuildTopLevel();
    for (int nColumn = COLUMN_NAME; nColumn < kColumnCount; ++nColumn) {
        for (bool bDescending : {false, true}) {
            ASSERT_TRUE(engine.SortByColumn(nColumn));
            ASSERT_EQ(engine.IsSortDescending(), bDescending);
            // Comparing each pair of neighbours with the full comparison checks the whole row
            // order. Equal neighbours (n == 0) pass in both directions.
            for (int i = 1; i < engine.GetResultCount(); ++i) {
                const int n = CompareResults(RefOf(*engine.GetResult(i - 1)),
                                             RefOf(*engine.GetResult(i)), nColumn);
                EXPECT_TRUE(bDescending ? n >= 0 : n <= 0) << "column " << nColumn << " row " << i;
            }
        }
    }
}

} // namespace
