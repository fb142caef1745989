#include "engine/ShortcutFile.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

mode_t ModeOf(const std::string& strPath) {
    struct stat st {};
    EXPECT_EQ(::stat(strPath.c_str(), &st), 0) << strPath;
    return st.st_mode & 0777;
}

std::size_t CountFiles(const CTempDir& dir) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

} // namespace

TEST(ShortcutFile, EscapesEveryValue) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {" lead", "\\slead"},
        {"a\nExec=rm -rf ~", "a\\nExec=rm -rf ~"},
        {"back\\slash\ttab\rcr", "back\\\\slash\\ttab\\rcr"},
        {std::string("bell\x07"
                     "del\x7f",
                     9),
         "bell?del?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(EscapeDesktopEntryValue(k.in), k.out) << k.in;
}

TEST(ShortcutFile, WhichNamesCanNameAFile) {
    EXPECT_TRUE(CanNameShortcut("report.pdf"));
    EXPECT_TRUE(CanNameShortcut("line\nfeed"));
    EXPECT_FALSE(CanNameShortcut(""));
    EXPECT_FALSE(CanNameShortcut("."));
    EXPECT_FALSE(CanNameShortcut(".."));
    EXPECT_FALSE(CanNameShortcut("a/b"));
    EXPECT_FALSE(CanNameShortcut(std::string("a\0b", 3)));
    EXPECT_TRUE(CanNameShortcut(std::string(255 - 20, 'x')));
    EXPECT_FALSE(CanNameShortcut(std::string(255 - 19, 'x')));
}

TEST(ShortcutFile, PasswordInUrl) {
    EXPECT_TRUE(UrlHasPassword("ftp://me:secret@host:21/x"));
    EXPECT_FALSE(UrlHasPassword("ftp://me@host:21/x"));
    EXPECT_FALSE(UrlHasPassword("ftp://host:21/a:b@c"));
    EXPECT_FALSE(UrlHasPassword("file:///home/a:b@c"));
}

// A name with a line feed stays one Name= line, and the URL's bytes are encoded, not escaped
// into new lines.
TEST(ShortcutFile, WritesOneLinkWhateverTheName) {
    CTempDir dir;
    const std::string strName = "evil\nExec=sh -c 'x'";
    ASSERT_TRUE(WriteShortcutFile(dir.Path().string(), strName, "file:///d/evil%0AExec\n \xe9"));
    const std::string strText = ReadBytes(dir / ShortcutFileName(strName));
    EXPECT_EQ(strText, "[Desktop Entry]\nType=Link\nName=evil\\nExec=sh -c 'x'\n"
                       "URL=file:///d/evil%0AExec%0A%20%E9\n");
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    EXPECT_EQ(ModeOf(dir / ShortcutFileName(strName)), 0666u & ~nMask) << "as any new file";
    EXPECT_EQ(CountFiles(dir), 1u) << "no temporary file is left";
}

TEST(ShortcutFile, OverwritesAndKeepsPasswordsPrivate) {
    CTempDir dir;
    const std::string strFolder = dir.Path().string() + "/"; // a trailing separator is not doubled
    ASSERT_TRUE(WriteShortcutFile(strFolder, "a", "ftp://host:21/a"));
    ASSERT_TRUE(WriteShortcutFile(strFolder, "a", "ftp://me:pw@host:21/a"));
    EXPECT_EQ(CountFiles(dir), 1u);
    EXPECT_EQ(ModeOf(dir / "Shortcut to a.desktop"), 0600u);
    EXPECT_NE(ReadBytes(dir / "Shortcut to a.desktop").find("URL=ftp://me:pw@host:21/a\n"),
              std::string::npos);

    EXPECT_FALSE(WriteShortcutFile(strFolder, "a/b", "ftp://host:21/a"));
    EXPECT_FALSE(WriteShortcutFile(dir / "missing", "a", "ftp://host:21/a"));
    EXPECT_EQ(CountFiles(dir), 1u);
}
