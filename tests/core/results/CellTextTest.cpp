/*
 * Checks GetCellText, which fills in the text of one result column for a CResultItem built with
 * MakeItem. Cell presets its output to "unchanged", so a column GetCellText does not handle can be
 * told apart from one it sets empty. The type column is also tested with a provider set through
 * SetTypeNameProvider. That setting is global, so its test clears it again at the end.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/CellText.h"
#include "search/FileTime.h"

namespace {

std::string Cell(const CResultItem& item, int nColumn) {
    std::string str = "unchanged";
    GetCellText(item, nColumn, str);
    return str;
}

TEST(CellText, NameAndFolderAsTheyAre) {
    CResultItem item = MakeItem("a b.zip", "ftp://host/pub");
    EXPECT_EQ(Cell(item, COLUMN_NAME), "a b.zip");
    EXPECT_EQ(Cell(item, COLUMN_FOLDER), "ftp://host/pub");
    EXPECT_EQ(Cell(MakeItem("x", "d:"), COLUMN_FOLDER), "d:"); // no drive-letter backslash here
    // Column numbers outside the known ones leave the string as it was.
    EXPECT_EQ(Cell(item, 5), "unchanged");
    EXPECT_EQ(Cell(item, -1), "unchanged");
}

TEST(CellText, SizeInKilobytes) {
    // Zero bytes show as 0 KB; any other size shows as n / 1024 + 1. So 1023 gives 1 KB, 1024
    // gives 2 KB, and 0xFFFFFFFF gives 4194303 + 1. Sizes past 32 bits do not wrap.
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1023, "1 KB"},
        {1024, "2 KB"},
        {2047, "2 KB"},
        {0xFFFFFFFF, "4194304 KB"},
        {1ULL << 32, "4194305 KB"},
        {5ULL << 30, "5242881 KB"},
    };
    for (const auto& [nSize, text] : cases)
        EXPECT_EQ(Cell(MakeItem("f", "/", nSize), COLUMN_SIZE), text) << nSize;
    // A folder's size cell is empty.
    EXPECT_EQ(Cell(MakeItem("d", "/", 4096, FILE_ATTRIBUTE_DIRECTORY), COLUMN_SIZE), "");
}

TEST(CellText, TypeFromTheName) {
    // The type is the text after the last dot, with ASCII letters upper-cased, plus " File". No
    // dot, or nothing after it, gives "File". A non-ASCII letter is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"a.zip", "ZIP File"}, {"a.tar.Gz", "GZ File"}, {".profile", "PROFILE File"},
        {"README", "File"},    {"trailing.", "File"},   {"é.ïmg", "ïMG File"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(Cell(MakeItem(name, "/"), COLUMN_TYPE), text) << name;
    EXPECT_EQ(Cell(MakeItem("pub.d", "/", 0, FILE_ATTRIBUTE_DIRECTORY), COLUMN_TYPE),
              "File Folder");
}

TEST(CellText, TypeFromTheProvider) {
    // A non-empty answer from the provider replaces the built-in type, and an empty one falls back
    // to it. Folders do not consult the provider.
    SetTypeNameProvider([](const std::string& strName) {
        return strName.ends_with(".zip") ? std::string("Zip archive") : std::string();
    });
    EXPECT_EQ(Cell(MakeItem("a.zip", "/"), COLUMN_TYPE), "Zip archive");
    EXPECT_EQ(Cell(MakeItem("a.txt", "/"), COLUMN_TYPE), "TXT File");
    EXPECT_EQ(Cell(MakeItem("z.zip", "/", 0, FILE_ATTRIBUTE_DIRECTORY), COLUMN_TYPE),
              "File Folder");
    // Clearing the provider restores the built-in names for this and later tests.
    SetTypeNameProvider(nullptr);
    EXPECT_EQ(Cell(MakeItem("a.zip", "/"), COLUMN_TYPE), "ZIP File");
}

TEST(CellText, ModifiedInLocalTime) {
    CResultItem item = MakeItem("f", "/");
    item.m_ftLastWrite = FileTimeFromLocal(2024, 3, 1, 20, 15, 0);
    // Shown as month/day/year with a 12-hour clock, so 20:15 reads 08:15 PM. The second check ties
    // the cell to FormatLocalFileTime.
    EXPECT_EQ(Cell(item, COLUMN_MODIFIED), "03/01/2024 08:15 PM");
    EXPECT_EQ(Cell(item, COLUMN_MODIFIED), FormatLocalFileTime(item.m_ftLastWrite));
}

} // namespace
