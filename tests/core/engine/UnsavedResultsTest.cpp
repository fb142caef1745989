// Which results no file has taken yet: what the window asks about before it closes.
#include "EngineTestSupport.h"
#include "TempDir.h"
#include "engine/ExportKind.h"
#include "results/FileException.h"

#include <gtest/gtest.h>

namespace {

TEST(UnsavedResults, EachSaveAndExportCountsTheRowsItWrote) {
    CTempDir dir;
    CSearchEngine engine;
    Seed(engine, {MakeItem("a.zip"), MakeItem("b.txt"), MakeItem("c.zip"), MakeItem("d.txt")});
    EXPECT_EQ(engine.GetUnsavedResultCount(), 4);

    // A narrowed level saved keeps only its rows; the others are still at stake.
    ASSERT_TRUE(Narrow(engine, "*.zip"));
    ASSERT_TRUE(engine.SaveResultFile(dir / "zips.sr"));
    EXPECT_EQ(engine.GetUnsavedResultCount(), 2);
    ASSERT_TRUE(engine.SaveResultFile(dir / "again.sr"));
    EXPECT_EQ(engine.GetUnsavedResultCount(), 2) << "a row saved twice counts once";

    // A save that fails takes nothing; an export of the wider level takes the rest.
    ASSERT_TRUE(engine.GoBack(false));
    EXPECT_THROW(engine.SaveResultFile(dir / "missing/r.sr"), CFileException);
    EXPECT_EQ(engine.GetUnsavedResultCount(), 2);
    engine.Export(dir / "all.txt", EXPORT_TEXT);
    EXPECT_EQ(engine.GetUnsavedResultCount(), 0);

    // A result file opened is kept in that file; what a later search adds is not.
    CSearchEngine reopened;
    ASSERT_TRUE(reopened.OpenResultFile(dir / "zips.sr"));
    EXPECT_EQ(reopened.GetResultCount(), 2);
    EXPECT_EQ(reopened.GetUnsavedResultCount(), 0);
    reopened.AddResult(MakeItem("e.iso"));
    EXPECT_EQ(reopened.GetUnsavedResultCount(), 1);
    ASSERT_TRUE(reopened.ClearResults());
    EXPECT_EQ(reopened.GetUnsavedResultCount(), 0);
}

TEST(UnsavedResults, TheMarksMoveWithTheirRowsWhenTheWholeSetIsSorted) {
    // Saved while a local walk still appends (no level yet), then sorted: the unsaved row is
    // the one found after the save, wherever the sort puts it.
    CTempDir dir;
    CSearchEngine engine;
    engine.AddResult(MakeItem("b"));
    engine.AddResult(MakeItem("c"));
    ASSERT_TRUE(engine.SaveResultFile(dir / "early.sr"));
    engine.AddResult(MakeItem("a"));
    ASSERT_TRUE(engine.SortByColumn(0));
    ASSERT_EQ(ViewNames(engine), (std::vector<std::string>{"a", "b", "c"}));
    engine.BuildTopLevel();
    ASSERT_TRUE(Narrow(engine, "a"));
    ASSERT_TRUE(engine.SaveResultFile(dir / "late.sr"));
    EXPECT_EQ(engine.GetUnsavedResultCount(), 0);
}

} // namespace
