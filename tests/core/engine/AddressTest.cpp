#include "EngineTestSupport.h"
#include "TempDir.h"
#include "engine/FileUri.h"
#include "results/ResultFileFormat.h"
#include "results/ResultFileWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Two FTP results: an anonymous server on port 21, and one with a login on port 2121.
void OpenFtpResult(CSearchEngine& engine, const CTempDir& dir) {
    CResultContext context;
    SetTwoFtpServers(context, "b@b", "p:w/");
    const std::string strPath = dir / "ftp.sr";
    CResultFileWriter file(strPath, kFileFormatVersion, context, {0, 1}, 2);
    file.WriteItem(MakeItem("a b.txt", "ftp://one/pub"));
    file.WriteItem(MakeItem("c#1", "ftp://two"));
    file.Commit();
    ASSERT_TRUE(engine.OpenResultFile(strPath));
}

TEST(Address, FtpRowsAreUrlsWithTheirServersLogin) {
    CTempDir dir;
    CSearchEngine engine;
    OpenFtpResult(engine, dir);
    ASSERT_TRUE(engine.HasFtpResults());
    EXPECT_EQ(engine.GetServerNumber(0), 0);
    EXPECT_EQ(engine.GetServerNumber(1), 1);
    EXPECT_EQ(engine.GetServerNumber(2), -1);

    EXPECT_EQ(engine.GetItemAddress(0, true), "ftp://one:21/pub/a%20b.txt");
    EXPECT_EQ(engine.GetFolderAddress(0, true), "ftp://one:21/pub");
    EXPECT_EQ(engine.GetItemAddress(1, true), "ftp://b%40b:p%3Aw%2F@two:2121/c%231");
    EXPECT_EQ(engine.GetItemAddress(1, false), "ftp://b%40b@two:2121/c%231");
    EXPECT_EQ(engine.GetFolderAddress(1, false), "ftp://b%40b@two:2121");
    EXPECT_EQ(engine.GetItemAddress(2, true), "");
}

TEST(Address, LocalRowsArePaths) {
    CSearchEngine engine;
    engine.AddResult(MakeItem("a b.txt", "/home/u"));
    engine.AddResult(MakeItem("etc", "/", 0, FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(engine.HasFtpResults());
    EXPECT_EQ(engine.GetServerNumber(0), -1);
    EXPECT_EQ(engine.GetItemAddress(0, true), "/home/u/a b.txt");
    EXPECT_EQ(engine.GetFolderAddress(0, true), "/home/u");
    EXPECT_EQ(engine.GetItemAddress(1, false), "/etc");
    EXPECT_EQ(engine.GetFolderAddress(1, false), "/");
}

TEST(Address, FileUriFromBytes) {
    EXPECT_EQ(FileUriFromPath("/home/u/a b.txt"), "file:///home/u/a%20b.txt");
    EXPECT_EQ(FileUriFromPath("/x/caf\xc3\xa9 #1?;%"), "file:///x/caf%C3%A9%20%231%3F%3B%25");
    EXPECT_EQ(FileUriFromPath("/x/\xe9\n"), "file:///x/%E9%0A") << "bytes, not text";
    EXPECT_EQ(FileUriFromPath("/a/./b/../c"), "file:///a/c");
    EXPECT_EQ(FileUriFromPath("/"), "file:///");

    CTempDir dir;
    char szOld[4096];
    ASSERT_NE(getcwd(szOld, sizeof szOld), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const std::string strUri = FileUriFromPath("./sub/f.txt");
    ASSERT_EQ(chdir(szOld), 0);
    EXPECT_EQ(strUri, FileUriFromPath(dir.Path().string() + "/sub/f.txt"))
        << "a relative path is taken from the current folder";
}

} // namespace
