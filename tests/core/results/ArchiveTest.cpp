/*
 * Tests the binary format that CArchiveWriter writes and CArchiveReader reads back, and the
 * CFileException each raises. Most writing tests go through Written, which runs the given steps on
 * a writer and commits. They compare the bytes with a CBytes-built expectation and then read them
 * back. On the reader's side the tests cover UTF-16 strings returned as UTF-8, data cut short, and
 * length claims far beyond the file, measured with CLargestAllocation. On the writer's side they
 * cover replacing the target only on Commit, the cause each open or write failure reports, and the
 * permissions and links of the saved file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AllocationProbe.h"
#include "FileTestHelpers.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "results/ArchiveReader.h"
#include "results/ArchiveWriter.h"
#include "results/FileException.h"

namespace {

// Filler text whose length alone matters.
std::string Repeat(std::size_t n) {
    return std::string(n, 'x');
}

// ASCII text as UTF-16LE bytes.
std::string Utf16Of(const std::string& ascii) {
    // Each character is followed by a zero byte: low byte first, one 16-bit unit per character.
    std::string units;
    for (char c : ascii)
        units += std::string{c, '\0'};
    return units;
}

// Writes with the given steps and returns the file's bytes.
template <class Steps> std::string Written(const CTempDir& dir, Steps steps) {
    // Every call writes dir / "out.bin", which the callers then open for reading under that same
    // name.
    std::string strPath = dir / "out.bin";
    CArchiveWriter ar(strPath, false);
    steps(ar);
    // Commit comes before reading, because the target only receives the new bytes on Commit.
    ar.Commit();
    return ReadBytes(strPath);
}

TEST(Archive, StringLengthForms) {
    struct Case {
        std::size_t nLength;
        std::string prefix;
    };
    // Lengths below 255 take one byte. From 255 up to 65533, a byte FF is followed by a 16-bit
    // little-endian length. From 65534, that 16-bit slot holds FFFF and a 32-bit length follows.
    // For example, 70000 is 0x00011170, giving 70 11 01 00 after FF FF FF.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {1, "\x01"},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {65533, "\xFF\xFD\xFF"},
        {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLength);
        std::string bytes =
            Written(dir, [&](CArchiveWriter& ar) { ar.WriteString(Repeat(c.nLength)); });
        EXPECT_EQ(bytes, c.prefix + Repeat(c.nLength));
        // Reading back from the same file shows the reader decodes each form the writer chose.
        CArchiveReader in(dir / "out.bin");
        EXPECT_EQ(in.ReadString(), Repeat(c.nLength));
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST(Archive, CompactCountsAndWords) {
    CTempDir dir;
    std::string bytes = Written(dir, [](CArchiveWriter& ar) {
        // Counts below 65535 take a single 16-bit word, so 65534 is FE FF. From 65535 the word
        // FFFF is followed by a 32-bit count, so 65535 takes six bytes.
        ar.WriteCount(0);
        ar.WriteCount(65534);
        ar.WriteCount(65535);
        ar.WriteCount(0x12345678);
        ar.WriteUint8(0xAB);
        ar.WriteUint16(0x1234);
        ar.WriteUint32(0xDEADBEEF);
        // -1 is stored as its 32-bit two's-complement pattern, FFFFFFFF.
        ar.WriteInt32(-1);
        ar.WriteRaw("raw", 3);
    });
    std::string expected = CBytes()
                               .U16(0)
                               .Raw("\xFE\xFF")
                               .Raw(std::string("\xFF\xFF\xFF\xFF\x00\x00", 6))
                               .U16(0xFFFF)
                               .U32(0x12345678)
                               .U8(0xAB)
                               .U16(0x1234)
                               .U32(0xDEADBEEF)
                               .U32(0xFFFFFFFF)
                               .Raw("raw");
    EXPECT_EQ(bytes, expected);

    CArchiveReader in(dir / "out.bin");
    EXPECT_EQ(in.ReadCount(), 0u);
    EXPECT_EQ(in.ReadCount(), 65534u);
    EXPECT_EQ(in.ReadCount(), 65535u);
    EXPECT_EQ(in.ReadCount(), 0x12345678u);
    EXPECT_EQ(in.ReadUint8(), 0xAB);
    EXPECT_EQ(in.ReadUint16(), 0x1234);
    EXPECT_EQ(in.ReadUint32(), 0xDEADBEEFu);
    EXPECT_EQ(in.ReadInt32(), -1);
    char raw[8];
    // ReadRaw returns the number of bytes it got, 3 of the 8 asked. The typed reads instead throw
    // endOfFile when cut short.
    EXPECT_EQ(in.ReadRaw(raw, sizeof raw), 3u); // short at the end, and no error
    EXPECT_EQ(std::string(raw, 3), "raw");
    EXPECT_TRUE(in.AtEnd());
}

TEST(Archive, ManyPrimitivesCrossBufferBoundaries) {
    CTempDir dir;
    // Each record is 5 bytes plus a string of up to 299 characters, about 15 MB in all. Records
    // therefore straddle buffer boundaries at many offsets, and i % 300 crosses the 255 threshold
    // between the one-byte and three-byte length forms.
    constexpr uint32_t kCount = 100000;
    Written(dir, [](CArchiveWriter& ar) {
        for (uint32_t i = 0; i < kCount; ++i) {
            ar.WriteUint8(uint8_t(i));
            ar.WriteUint32(i);
            ar.WriteString(Repeat(i % 300));
        }
    });
    CArchiveReader in(dir / "out.bin");
    std::string str;
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(in.ReadUint8(), uint8_t(i));
        ASSERT_EQ(in.ReadUint32(), i);
        // The overload that fills a caller's string.
        in.ReadString(str);
        ASSERT_EQ(str, Repeat(i % 300));
    }
    EXPECT_TRUE(in.AtEnd());
}

TEST(Archive, Utf16StringsReadAsUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The prefix FF FE FF marks UTF-16 text. A unit count follows in the same forms as a plain
    // length, then that many little-endian 16-bit units, which ReadString returns as UTF-8.
    const Case cases[] = {
        {"abc", CBytes().Raw("\xFF\xFE\xFF\x03").Raw(Utf16Of("abc")), "abc"},
        {"empty", CBytes().Raw("\xFF\xFE\xFF").U8(0), ""},
        {"two-byte form of the unit count",
         CBytes().Raw("\xFF\xFE\xFF\xFF").U16(2).Raw(std::string("\xE9\x00\xAC\x20", 4)),
         "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", CBytes().Raw("\xFF\xFE\xFF\x02").U16(0xD83D).U16(0xDE00),
         "\xF0\x9F\x98\x80"},
        {"unpaired high surrogate", CBytes().Raw("\xFF\xFE\xFF\x02").U16(0xD800).U16('a'),
         "\xEF\xBF\xBD"
         "a"},
        {"unpaired low surrogate", CBytes().Raw("\xFF\xFE\xFF\x01").U16(0xDC00), "\xEF\xBF\xBD"},
        {"high surrogate at the end", CBytes().Raw("\xFF\xFE\xFF\x01").U16(0xDBFF), "\xEF\xBF\xBD"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The one-character string "z" follows every case, so reading it proves exactly count x 2
        // bytes of text were consumed.
        std::string strPath = dir.WriteFile("in.bin", c.bytes + "\x01z");
        CArchiveReader in(strPath);
        EXPECT_EQ(in.ReadString(), c.text);
        EXPECT_EQ(in.ReadString(), "z"); // the stream goes on right after the text
    }
}

TEST(Archive, SecondPrefixOfAUtf16StringIsAPlainLength) {
    // In the second prefix FE FF is the length 65534, not another UTF-16 mark.
    CTempDir dir;
    std::string strPath = dir.WriteFile(
        "in.bin", CBytes().Raw("\xFF\xFE\xFF\xFF\xFE\xFF").Raw(Utf16Of(std::string(65534, 'a'))));
    CArchiveReader in(strPath);
    EXPECT_EQ(in.ReadString().size(), 65534u);
    EXPECT_TRUE(in.AtEnd());
}

TEST(Archive, DataCutShortIsEndOfFile) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void(CArchiveReader&)> read;
    };
    // Each file stops part-way through a value. For example, "\x05abc" claims five bytes but holds
    // three, and FF FF 01 holds one of the four count bytes.
    const Case cases[] = {
        {"uint32", "\x01\x02", [](CArchiveReader& in) { in.ReadUint32(); }},
        {"uint16", "\x01", [](CArchiveReader& in) { in.ReadUint16(); }},
        {"uint8", "", [](CArchiveReader& in) { in.ReadUint8(); }},
        {"compact count's long form", "\xFF\xFF\x01", [](CArchiveReader& in) { in.ReadCount(); }},
        {"string text",
         "\x05"
         "abc",
         [](CArchiveReader& in) { in.ReadString(); }},
        {"string's two-byte length", "\xFF\x01", [](CArchiveReader& in) { in.ReadString(); }},
        {"string's four-byte length", "\xFF\xFF\xFF\x01\x00",
         [](CArchiveReader& in) { in.ReadString(); }},
        {"UTF-16 text",
         "\xFF\xFE\xFF\x02"
         "a",
         [](CArchiveReader& in) { in.ReadString(); }},
        {"skip", "abc", [](CArchiveReader& in) { in.Skip(4); }},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string strPath = dir.WriteFile("cut.bin", c.bytes);
        CArchiveReader in(strPath);
        try {
            c.read(in);
            ADD_FAILURE() << "read past the end";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::endOfFile);
            // The message names the path as given to the reader.
            EXPECT_EQ(std::string(e.what()),
                      "An attempt was made to access " + strPath + " past its end.");
        }
    }
}

TEST(Archive, HugeLengthsAllocateNoMoreThanTheData) {
    // Each file claims about four billion characters or units but holds only 13 or 10 bytes after
    // its prefix.
    const std::string files[] = {
        CBytes().Raw("\xFF\xFF\xFF").U32(0xFFFFFFFF).Raw(Repeat(13)),
        CBytes().Raw("\xFF\xFE\xFF\xFF\xFF\xFF").U32(0xFFFFFFFF).Raw(Repeat(10)),
    };
    CTempDir dir;
    for (const std::string& bytes : files) {
        std::string strPath = dir.WriteFile("claim.bin", bytes);
        CArchiveReader in(strPath);
        // The probe starts after the reader is opened, so only allocations made by ReadString are
        // measured.
        CLargestAllocation largest;
        EXPECT_EQ(CauseOf([&] { in.ReadString(); }), CFileException::endOfFile);
        // Staying under 1024 bytes shows that the claimed length was not used to reserve memory
        // ahead of the data.
        EXPECT_LT(largest.Get(), 1024u);
    }
}

TEST(Archive, OpenErrorsNameTheirCause) {
    CTempDir dir;
    std::string strMissing = dir / "missing.bin";
    try {
        CArchiveReader in(strMissing);
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::fileNotFound);
        EXPECT_EQ(std::string(e.what()), strMissing + " was not found.");
    }
    // A directory cannot be opened for reading and gives accessDenied.
    EXPECT_EQ(CauseOf([&] { CArchiveReader in(dir.Path().string()); }),
              CFileException::accessDenied);
    // A missing parent folder gives fileNotFound when reading, but badPath for the writer on the
    // same path.
    EXPECT_EQ(CauseOf([&] { CArchiveReader in(dir / "missing/sub.bin"); }),
              CFileException::fileNotFound);
    // A save into a folder that does not exist names the path invalid.
    EXPECT_EQ(CauseOf([&] { CArchiveWriter out(dir / "missing/sub.bin", false); }),
              CFileException::badPath);
    std::string strFile = dir.WriteFile("file", "x");
    // A regular file used as a folder gives badPath to both reader and writer.
    EXPECT_EQ(CauseOf([&] { CArchiveReader in(strFile + "/sub.bin"); }), CFileException::badPath);
    EXPECT_EQ(CauseOf([&] { CArchiveWriter out(strFile + "/sub.bin", false); }),
              CFileException::badPath);
    EXPECT_EQ(CauseOf([&] { CArchiveReader in(""); }), CFileException::badPath);
}

TEST(Archive, OnlyRegularFilesAreRead) {
    // A named pipe with no writer would block a plain open for ever, and a device never ends.
    CTempDir dir;
    std::string strFifo = dir / "pipe";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    EXPECT_EQ(CauseOf([&] { CArchiveReader in(strFifo); }), CFileException::accessDenied);
    EXPECT_EQ(CauseOf([&] { CArchiveReader in("/dev/zero"); }), CFileException::accessDenied);
}

TEST(Archive, ReadOnlyFolderDeniesTheSave) {
    CTempDir dir;
    std::filesystem::create_directory(dir.Path() / "ro");
    // 0500 leaves the folder readable and searchable, but not writable.
    chmod((dir / "ro").c_str(), 0500);
    // The owner's write bits are not enforced for root, so the save is attempted as an ordinary
    // user. The cause is passed back through AsOrdinaryUser as an int.
    ASSERT_TRUE(GiveToOrdinaryUser(dir.Path()));
    EXPECT_EQ(AsOrdinaryUser([&] {
                  return int(CauseOf([&] { CArchiveWriter out(dir / "ro/x.bin", false); }));
              }),
              int(CFileException::accessDenied));
    chmod((dir / "ro").c_str(), 0700);
}

TEST(Archive, SaveReplacesTheFileOnlyOnCommit) {
    CTempDir dir;
    std::string strPath = dir.WriteFile("keep.bin", "old content");
    {
        CArchiveWriter ar(strPath, false);
        ar.WriteString("new content");
        EXPECT_EQ(ReadBytes(strPath), "old content"); // still the old file while writing
    } // abandoned without Commit, as an exception would
    EXPECT_EQ(ReadBytes(strPath), "old content");
    EXPECT_EQ(FileCount(dir.Path()), 1); // no temporary file left behind

    {
        CArchiveWriter ar(strPath, false);
        ar.WriteString("new");
        ar.Commit();
    }
    // "new" has length 3, so the file holds the byte 03 followed by the text.
    EXPECT_EQ(ReadBytes(strPath), "\x03new");
    EXPECT_EQ(FileCount(dir.Path()), 1);
}

TEST(Archive, WriteFailureKeepsTheOldFile) {
    CTempDir dir;
    std::string strPath = dir.WriteFile("keep.bin", "old content");
    // Each 1000-character string takes FF, a 16-bit length and the text, 1003 bytes. That is about
    // 1 MB in all, far past the 100000-byte limit, so a write fails before Commit.
    CFileSizeLimit limit(100000);
    try {
        CArchiveWriter ar(strPath, false);
        for (int i = 0; i < 1000; ++i)
            ar.WriteString(Repeat(1000));
        ar.Commit();
        ADD_FAILURE() << "the write went through";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::diskFull);
        EXPECT_EQ(std::string(e.what()), "Disk full while accessing " + strPath + ".");
    }
    EXPECT_EQ(ReadBytes(strPath), "old content");
    EXPECT_EQ(FileCount(dir.Path()), 1);
}

TEST(Archive, PermissionsOfNewFiles) {
    CTempDir dir;
    // A fixed mask makes the modes predictable: the plain file ends up 0644 under 022, and the
    // secret one 0600.
    mode_t nMask = umask(022);
    {
        CArchiveWriter secret(dir / "secret.bin", true);
        secret.Commit();
        CArchiveWriter plain(dir / "plain.bin", false);
        plain.Commit();
    }
    // The process mask is restored for later tests.
    umask(nMask);
    EXPECT_EQ(FileMode(dir / "secret.bin"), 0600u);
    EXPECT_EQ(FileMode(dir / "plain.bin"), 0644u);

    // Replacing a file that others could read takes the owner-only access too.
    std::string strOld = dir.WriteFile("old.bin", "x");
    chmod(strOld.c_str(), 0644);
    CArchiveWriter secret(strOld, true);
    secret.Commit();
    // Replacing a file with the secret flag does not keep its old 0644 mode.
    EXPECT_EQ(FileMode(strOld), 0600u);
}

TEST(Archive, SaveThroughASymbolicLinkKeepsTheLink) {
    CTempDir dir;
    std::string strTarget = dir.WriteFile("real.bin", "old");
    std::filesystem::create_symlink(strTarget, dir.Path() / "link.bin");
    // The save writes through the link into its target and leaves the link itself in place.
    CArchiveWriter ar(dir / "link.bin", false);
    ar.WriteUint8('n');
    ar.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.bin"));
    EXPECT_EQ(ReadBytes(strTarget), "n");
}

TEST(FileException, MessagesCarryTheFullPath) {
    struct Case {
        CFileException::Cause cause;
        const char* message;
    };
    const Case cases[] = {
        {CFileException::generic, "An unknown error occurred while accessing /d/f.sr."},
        {CFileException::fileNotFound, "/d/f.sr was not found."},
        {CFileException::badPath, "/d/f.sr contains an invalid path."},
        {CFileException::tooManyOpenFiles,
         "/d/f.sr could not be opened because there are too many open files."},
        {CFileException::accessDenied, "Access to /d/f.sr was denied."},
        {CFileException::badSeek, "Seek failed on /d/f.sr"},
        {CFileException::hardIO, "A hardware I/O error was reported while accessing /d/f.sr."},
        {CFileException::diskFull, "Disk full while accessing /d/f.sr."},
        {CFileException::endOfFile, "An attempt was made to access /d/f.sr past its end."},
        {CFileException::badFormat, "/d/f.sr has a bad format."},
        {CFileException::exportCreate, "Open file error, can't export to text file\n"},
    };
    // Each message is built from the cause and the path; exportCreate's text does not include the
    // path.
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CFileException(c.cause, "/d/f.sr").what()), c.message);

    // A relative path is shown as the full path.
    CFileException relative(CFileException::fileNotFound, "sub/f.sr");
    // A relative path is prefixed with the current directory.
    EXPECT_EQ(relative.GetPath(), (std::filesystem::current_path() / "sub/f.sr").string());
}

TEST(FileException, OperatingSystemErrorsMapToCauses) {
    struct Case {
        int nErrno;
        CFileException::Cause cause;
    };
    // Each errno maps to one cause. An errno not listed, ECONNRESET here, falls to generic.
    const Case cases[] = {
        {ENOENT, CFileException::fileNotFound},     {ENAMETOOLONG, CFileException::badPath},
        {ENOTDIR, CFileException::badPath},         {EINVAL, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles}, {ENFILE, CFileException::tooManyOpenFiles},
        {EACCES, CFileException::accessDenied},     {EPERM, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},      {ENOSPC, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},         {EIO, CFileException::hardIO},
        {ECONNRESET, CFileException::generic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException::CauseFromErrno(c.nErrno), c.cause) << c.nErrno;
}

} // namespace
