// The ".part" of a download: one transfer of a name at a time, resumed from its end, renamed only
// when whole.
#include "transfer/PartFile.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "transfer/LocalFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each call opens a new handle on the temp folder; a failure is recorded as a non-fatal test
// failure and the handle is still returned.
CUniqueFd Folder(const CTempDir& dir) {
    std::string strError;
    CUniqueFd folder = OpenTargetFolder(dir.Path().string(), strError);
    EXPECT_TRUE(folder.IsOpen()) << strError;
    return folder;
}

TEST(PartFile, OneTransferOfANameAtATime) {
    CTempDir dir;
    CPartFile first(Folder(dir), "f.bin", {4, std::nullopt});
    ASSERT_EQ(first.Prepare(EExisting::Rename), CPartFile::Plan::Fetch);
    CPartFile second(Folder(dir), "f.bin", {3, std::nullopt});
    // While first holds the transfer of f.bin, a second transfer of the same name gets Busy
    // instead of sharing the part file.
    EXPECT_EQ(second.Prepare(EExisting::Rename), CPartFile::Plan::Busy);
    ASSERT_TRUE(first.Write("abcd"));
    ASSERT_TRUE(first.Complete()) << first.Why();
    // Once first is complete, the retry starts from offset 0, and because f.bin now exists,
    // EExisting::Rename sends its result to the numbered name.
    ASSERT_EQ(second.Prepare(EExisting::Rename), CPartFile::Plan::Fetch);
    EXPECT_EQ(second.Offset(), 0u);
    ASSERT_TRUE(second.Write("xyz"));
    ASSERT_TRUE(second.Complete()) << second.Why();
    EXPECT_EQ(second.FinalName(), "f (1).bin");
    EXPECT_EQ(ReadBytes(dir / "f.bin"), "abcd");
    EXPECT_EQ(ReadBytes(dir / "f (1).bin"), "xyz");
}

TEST(PartFile, APartIsResumedUnlessItIsLongerThanTheFile) {
    struct Case {
        std::string strPart;
        uint64_t nOffset;
    };
    // With a file of 10 bytes, a 3-byte part resumes at 3, an empty part at 0, and an 11-byte
    // part, longer than the file, is cut back to 0, as the size check below confirms.
    for (const Case& c : {Case{"abc", 3}, Case{"", 0}, Case{"abcdefghijk", 0}}) {
        CTempDir dir;
        ASSERT_TRUE(WriteBytes(dir / "f.bin.part", c.strPart));
        CPartFile part(Folder(dir), "f.bin", {10, std::nullopt});
        ASSERT_EQ(part.Prepare(EExisting::Rename), CPartFile::Plan::Fetch);
        EXPECT_EQ(part.Offset(), c.nOffset) << c.strPart;
        EXPECT_EQ(ReadBytes(dir / "f.bin.part").size(), c.nOffset) << c.strPart;
    }
}

} // namespace
