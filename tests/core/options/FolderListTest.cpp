/*
 * Tests CFolderList. Normalize trims the ends of a folder text. Add, Edit and Remove keep the
 * entries sorted, merge entries that differ only in case, and return the index to select or -1.
 * Load and Save read and write one entry per line, and a failure in either changes neither the
 * list nor the old file.
 */
#include <gtest/gtest.h>

#include "../results/FileTestHelpers.h"
#include "TempDir.h"
#include "options/FolderList.h"
#include "results/FileException.h"

namespace {

using Strings = std::vector<std::string>;

TEST(FolderList, Normalize) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\Temp\\", "Temp"},
        {" /Temp/ ", "Temp"},
        {"\\\\server\\share\\", "server\\share"},
        {"d:\\", "d:"},
        {"/ \\ / pub / \\", "pub"},
        {"a b", "a b"},
        {"\tTemp", "\tTemp"}, // only a slash or a space starts the trimming
        {"pub/\t", "pub/\t"},
        {"  ", ""},
        {"\\/\\", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CFolderList::Normalize(in), out) << '"' << in << '"';
}

TEST(FolderList, AddKeepsTheListSortedWithoutCaseDuplicates) {
    CFolderList list;
    // Add returns where the entry now sits. "/pub/" becomes pub and sorts before Temp, so the
    // result is 0.
    EXPECT_EQ(list.Add("Temp"), 0);
    EXPECT_EQ(list.Add("/pub/"), 0);
    EXPECT_EQ(list.Add("Incoming"), 0);
    EXPECT_EQ(list.Add("temp"), 2); // found, not added: select Temp
    // Nothing is left after normalizing, so nothing is added and -1 comes back.
    EXPECT_EQ(list.Add(" \\ "), -1);
    EXPECT_EQ(list.Add("\\\\server\\share\\"), 2);
    // The order ignores case, so Temp sorts after server\share.
    EXPECT_EQ(list.GetItems(), (Strings{"Incoming", "pub", "server\\share", "Temp"}));
}

TEST(FolderList, EditReplacesOrRemoves) {
    CFolderList list;
    list.SetItems({"b", "a", "c"});
    EXPECT_EQ(list.Edit(0, "z/"), 2); // a -> z, now last
    EXPECT_EQ(list.GetItems(), (Strings{"b", "c", "z"}));
    EXPECT_EQ(list.Edit(1, "B"), 0); // c -> B, which is there already as b
    // The existing spelling b stays; it is the edited entry c that goes.
    EXPECT_EQ(list.GetItems(), (Strings{"b", "z"}));
    EXPECT_EQ(list.Edit(1, "  "), -1); // emptied: the entry is gone
    EXPECT_EQ(list.GetItems(), Strings{"b"});
    // An index past the end returns -1 and leaves the list as it was.
    EXPECT_EQ(list.Edit(5, "x"), -1);
    EXPECT_EQ(list.GetItems(), Strings{"b"});
}

TEST(FolderList, RemoveSelectsTheNextEntry) {
    CFolderList list;
    list.SetItems({"a", "b", "c"});
    EXPECT_EQ(list.Remove(1), 1); // c moves into b's place
    EXPECT_EQ(list.Remove(1), 0); // the last one: select the new last
    EXPECT_EQ(list.Remove(3), -1);
    // The list is empty after this, so there is nothing to select.
    EXPECT_EQ(list.Remove(0), -1);
    EXPECT_EQ(list.GetCount(), 0);
    list.SetItems({"a"});
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FolderList, FileLines) {
    struct Case {
        const char* what;
        std::string bytes;
        Strings items;
    };
    // LF, CR LF and a lone CR each end a line, and a last line needs no line end. Reading stops at
    // the first empty line. Loaded lines are sorted but neither normalized nor merged by case.
    const Case cases[] = {
        {"line feeds", "b\na\n", {"a", "b"}},
        {"CR LF", "b\r\na\r\n", {"a", "b"}},
        {"lone CR", "one\rtwo\r", {"one", "two"}},
        {"no final line end", "x\ny", {"x", "y"}},
        {"stops at the first empty line", "a\n\nb\n", {"a"}},
        {"stops at an empty CR LF line", "a\r\n\r\nb", {"a"}},
        {"empty file", "", {}},
        {"only a line end", "\n", {}},
        {"kept as they are", " /x/ \nX\nx\n", {" /x/ ", "X", "x"}},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFolderList list;
        // The old entry shows that a load replaces the list rather than adding to it.
        list.SetItems({"old"});
        list.Load(dir.WriteFile("f.fop", c.bytes));
        EXPECT_EQ(list.GetItems(), c.items);
    }
}

TEST(FolderList, SaveWritesOneLinePerEntry) {
    CTempDir dir;
    CFolderList list;
    list.Save(dir / "empty.fop");
    EXPECT_EQ(ReadBytes(dir / "empty.fop"), "");

    list.SetItems({"pub", "Incoming", "", "server\\share"});
    list.Save(dir / "FolderOpt.fop");
    // An empty entry would end the list when read back: it is left out.
    EXPECT_EQ(ReadBytes(dir / "FolderOpt.fop"), "Incoming\npub\nserver\\share\n");
    CFolderList loaded;
    loaded.Load(dir / "FolderOpt.fop");
    EXPECT_EQ(loaded.GetItems(), (Strings{"Incoming", "pub", "server\\share"}));
}

TEST(FolderList, FileErrorsChangeNothing) {
    CTempDir dir;
    CFolderList list;
    list.SetItems({"keep"});
    try {
        list.Load(dir / "none.fop");
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "none.fop") + " was not found.");
    }
    EXPECT_EQ(list.GetItems(), Strings{"keep"});

    std::string strOld = dir.WriteFile("old.fop", "old\n");
    EXPECT_THROW(list.Save(dir / "none/x.fop"), CFileException);
    std::filesystem::create_directory(dir.Path() / "dir.fop");
    EXPECT_THROW(list.Save(dir / "dir.fop"), CFileException);
    EXPECT_EQ(ReadBytes(strOld), "old\n");
    // The two entries are old.fop and the dir.fop directory, so neither failed save left a file
    // behind.
    EXPECT_EQ(FileCount(dir.Path()), 2);
}

} // namespace
