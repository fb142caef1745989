/*
 * Tests CListingParser, which reads FTP directory-listing lines into CFtpFindData entries, against
 * Unix ls, IIS/DOS and MLSD lines from several server families. A table of lines that should parse
 * is run through ParseLine one row at a time, and a second table of lines that should be skipped
 * follows. Each row gets its own parser built with the fixed clock kNow, so no state passes
 * between rows. Separate tests cover year inference for dates without a year, MLSD fraction
 * precision, Feed/Finish streaming over arbitrary chunk sizes, own-folder and section detection,
 * odd-fact counting and the line-length limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ListingParser.h"
#include "search/FileTime.h"

namespace {

using Format = CListingParser::Format;
// The attribute value expected on folder entries; every other row expects 0, and the check
// compares the whole value.
constexpr uint32_t kFolder = 0x10;

// 2024-03-15 12:00:00 UTC: "now" for the year of recent Unix dates.
constexpr std::time_t kNow = 1710504000;
// A time the listing did not give (file time 0).
constexpr const char* kUnknownTime = "1601-01-01T00:00:00Z";

// One row: a raw listing line, the format to read it as, and every CFtpFindData field the parse is
// expected to yield.
struct ParsedLine {
    // Used only in the failure message, so a failing instance names its server family.
    const char* szSource; // which server family writes lines like this
    // The same text can give an entry in one format and be skipped in the other, as the "Unix line
    // read as MLSD" row in kSkipped shows.
    Format format;
    // The line as the server sends it, without its CR LF.
    std::string strLine;
    // Compared byte for byte: leading spaces, tabs, control bytes and non-UTF-8 bytes are expected
    // to survive in the name.
    std::string strName;
    // Symbolic links expect 0 even when the target looks like a folder, as in "latest -> pub/1.2".
    uint32_t dwAttributes;
    // Set for an 'l' mode and for the MLSD symlink and slink types; the expected name stops before
    // " -> target".
    bool bSymlink;
    // Folders from IIS <DIR> lines expect 0, as do character and block devices, whose "1,   3"
    // major and minor numbers take the size column's place.
    uint64_t nSize;
    // Compared as text through FormatIsoUtcFileTime; kUnknownTime means the time could not be read
    // but the entry was still kept.
    const char* szModified; // UTC
    // Only the FileZilla MLSD row, with its create fact, expects a creation time that differs from
    // the modification time.
    const char* szCreated;  // nullptr: the same as szModified
};

// Rows without a year are resolved against kNow (2024-03-15 12:00): "Mar 01 08:15" becomes 2024,
// while "Sep 30 23:59" and "Dec 12 17:45" become 2023 because in 2024 they would lie months ahead.
// Rows with a year but no time expect midnight. Two-digit IIS years 24, 20 and 99 expect 2024,
// 2020 and 1999. "full-iso" at 08:15:30 +0100 expects 07:15:30Z. The "sized" and "feb30" rows
// expect their sizd fact's 4096 as the size.
const ParsedLine kParsed[] = {
    // vsftpd
    {"vsftpd", Format::List, "drwxr-xr-x    2 ftp      ftp          4096 Mar 01 08:15 pub", "pub",
     kFolder, false, 4096, "2024-03-01T08:15:00Z", nullptr},
    {"vsftpd", Format::List, "-rw-r--r--    1 ftp      ftp        123456 Jan 05  2021 old.tar.gz",
     "old.tar.gz", 0, false, 123456, "2021-01-05T00:00:00Z", nullptr},
    {"vsftpd", Format::List,
     "lrwxrwxrwx    1 ftp      ftp             9 Mar 01 08:15 latest -> pub/1.2", "latest", 0, true,
     9, "2024-03-01T08:15:00Z", nullptr},
    // ProFTPD
    {"ProFTPD", Format::List, "-rw-r--r--   1 ftp      ftp      10485760 Dec 31  2019 big file.bin",
     "big file.bin", 0, false, 10485760, "2019-12-31T00:00:00Z", nullptr},
    {"ProFTPD", Format::List, "drwxr-xr-x   2 ftp      ftp          4096 Sep 30 23:59 last-year",
     "last-year", kFolder, false, 4096, "2023-09-30T23:59:00Z", nullptr},
    {"ProFTPD", Format::Mlsd,
     "modify=20240301081500;perm=flcdmpe;type=dir;unique=803U1A;UNIX.group=0;UNIX.mode=0755; pub",
     "pub", kFolder, false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"ProFTPD", Format::Mlsd,
     "modify=20240301081500;perm=adfr;size=9;type=OS.unix=symlink;unique=803U1B; latest", "latest",
     0, true, 9, "2024-03-01T08:15:00Z", nullptr},
    {"ProFTPD", Format::Mlsd, "modify=20240301081500;perm=flcdmpe;type=dir;sizd=4096; sized",
     "sized", kFolder, false, 4096, "2024-03-01T08:15:00Z", nullptr},
    // Pure-FTPd
    {"Pure-FTPd", Format::List,
     "drwxr-xr-x    2 1000       1000             4096 Mar  1 08:15 docs", "docs", kFolder, false,
     4096, "2024-03-01T08:15:00Z", nullptr},
    {"Pure-FTPd", Format::Mlsd,
     "type=file;size=1024;modify=20240301081530;UNIX.mode=0644;UNIX.uid=1000;unique=803g2a3; "
     "file one.txt",
     "file one.txt", 0, false, 1024, "2024-03-01T08:15:30Z", nullptr},
    {"Pure-FTPd", Format::Mlsd, "type=OS.unix=slink:/etc/passwd;size=11;modify=20240301081530; pw",
     "pw", 0, true, 11, "2024-03-01T08:15:30Z", nullptr},
    // IIS
    {"IIS", Format::List, "03-01-24  08:15AM       <DIR>          aspnet_client", "aspnet_client",
     kFolder, false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"IIS", Format::List, "12-31-20  10:30PM              1234567 report.pdf", "report.pdf", 0,
     false, 1234567, "2020-12-31T22:30:00Z", nullptr},
    {"IIS", Format::List, "12-31-99  12:05AM                    7 y2k name.txt", "y2k name.txt", 0,
     false, 7, "1999-12-31T00:05:00Z", nullptr},
    {"IIS", Format::List, "03-01-2024  20:15       <DIR>          logs", "logs", kFolder, false, 0,
     "2024-03-01T20:15:00Z", nullptr},
    {"IIS", Format::List, "03-01-2024  08:15PM            1,234,567 big.iso", "big.iso", 0, false,
     1234567, "2024-03-01T20:15:00Z", nullptr},
    {"IIS", Format::List, "03-01-2024  12:00 PM           1.234.567 dotted.iso", "dotted.iso", 0,
     false, 1234567, "2024-03-01T12:00:00Z", nullptr},
    {"IIS", Format::List, "2024-03-01  08:15       <DIR>          iso dir", "iso dir", kFolder,
     false, 0, "2024-03-01T08:15:00Z", nullptr},
    // FileZilla Server
    {"FileZilla Server", Format::List,
     "drwxr-xr-x 1 ftp ftp              0 Mar 01 08:15 Folder With Spaces", "Folder With Spaces",
     kFolder, false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"FileZilla Server", Format::Mlsd,
     "type=file;size=123;modify=20240301081500.123;create=20230102030405; a;b=c d.txt",
     "a;b=c d.txt", 0, false, 123, "2024-03-01T08:15:00Z", "2023-01-02T03:04:05Z"},
    // busybox
    {"busybox", Format::List, "-rw-r--r--    1 0        0              12 Mar  1 08:15 a.txt",
     "a.txt", 0, false, 12, "2024-03-01T08:15:00Z", nullptr},
    {"busybox", Format::List, "crw-rw-rw-    1 0        0           1,   3 Mar  1 08:15 null",
     "null", 0, false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"busybox", Format::List, "brw-rw----    1 0        6          8,0 Mar  1 08:15 sda", "sda", 0,
     false, 0, "2024-03-01T08:15:00Z", nullptr},
    // pyftpdlib
    {"pyftpdlib", Format::List, "-rw-r--r--   1 root     root            2 Dec 12 17:45 b c.txt",
     "b c.txt", 0, false, 2, "2023-12-12T17:45:00Z", nullptr},
    {"pyftpdlib", Format::List, "drwxr-xr-x   2 root     root         4096 Jun 01  2023 old", "old",
     kFolder, false, 4096, "2023-06-01T00:00:00Z", nullptr},
    {"pyftpdlib", Format::Mlsd,
     "modify=20240301081500;perm=el;size=4096;type=dir;unique=fe00ga7223b; sub dir", "sub dir",
     kFolder, false, 4096, "2024-03-01T08:15:00Z", nullptr},
    // GNU ls variants and other Unix servers
    {"no group column", Format::List, "-rw-r--r--   1 owner   1234 Mar  1 08:15 nogroup.txt",
     "nogroup.txt", 0, false, 1234, "2024-03-01T08:15:00Z", nullptr},
    {"owner named like a month", Format::List,
     "-rw-r--r--   1 jan      users   77 Feb 10 11:00 jan.txt", "jan.txt", 0, false, 77,
     "2024-02-10T11:00:00Z", nullptr},
    {"long-iso", Format::List, "-rw-r--r-- 1 user group 1234 2024-03-01 08:15 iso.txt", "iso.txt",
     0, false, 1234, "2024-03-01T08:15:00Z", nullptr},
    {"full-iso", Format::List,
     "-rw-r--r-- 1 user group 1234 2024-03-01 08:15:30.123456789 +0100 full.txt", "full.txt", 0,
     false, 1234, "2024-03-01T07:15:30Z", nullptr},
    {"BSD ls -lT", Format::List, "-rw-r--r--  1 user  staff  1234 Mar  1 08:15:30 2024 bsd.txt",
     "bsd.txt", 0, false, 1234, "2024-03-01T08:15:30Z", nullptr},
    {"ACL mark", Format::List, "drwxr-xr-x+  3 user group 4096 Mar  1 08:15 acl", "acl", kFolder,
     false, 4096, "2024-03-01T08:15:00Z", nullptr},
    {"leading spaces kept", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15   two spaces",
     "  two spaces", 0, false, 5, "2024-03-01T08:15:00Z", nullptr},
    {"name with ' -> ' on a file", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 a -> b", "a -> b",
     0, false, 5, "2024-03-01T08:15:00Z", nullptr},
    {"size past 4 GiB", Format::List, "-rw-r--r-- 1 u g 5000000000 Mar 01 08:15 dvd.iso", "dvd.iso",
     0, false, 5000000000ULL, "2024-03-01T08:15:00Z", nullptr},
    {"non-UTF-8 bytes", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 caf\xe9\xff", "caf\xe9\xff",
     0, false, 5, "2024-03-01T08:15:00Z", nullptr},
    // Odd names are real names: kept (they are shown escaped, and can be sent back).
    {"control byte in a name", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 bad\x01name",
     "bad\x01name", 0, false, 5, "2024-03-01T08:15:00Z", nullptr},
    {"tab in a name", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 tab\tname", "tab\tname", 0,
     false, 5, "2024-03-01T08:15:00Z", nullptr},
    {"DEL in a name", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 del\x7fname", "del\x7fname", 0,
     false, 5, "2024-03-01T08:15:00Z", nullptr},
    {"a single space as the name", Format::List, "drwxr-xr-x 2 u g 4096 Mar 01 08:15  ", " ",
     kFolder, false, 4096, "2024-03-01T08:15:00Z", nullptr},
    {"MLSD tab in a name", Format::Mlsd, "type=file;size=1;modify=20240301081500; a\tb", "a\tb", 0,
     false, 1, "2024-03-01T08:15:00Z", nullptr},
    // One fact that does not read leaves the rest of the entry: unknown time or size 0.
    {"MLSD zero time", Format::Mlsd, "type=dir;modify=00000000000000; zero", "zero", kFolder, false,
     0, kUnknownTime, nullptr},
    {"MLSD no such day", Format::Mlsd, "type=dir;sizd=4096;modify=20200230000000; feb30", "feb30",
     kFolder, false, 4096, kUnknownTime, nullptr},
    {"MLSD month 13", Format::Mlsd, "type=file;size=1;modify=20241301081500; m13", "m13", 0, false,
     1, kUnknownTime, nullptr},
    {"MLSD time with a zone", Format::Mlsd, "type=file;size=7;modify=20240301081500+0100; tz", "tz",
     0, false, 7, kUnknownTime, nullptr},
    {"MLSD empty size", Format::Mlsd, "type=file;size=;modify=20240301081500; nosize", "nosize", 0,
     false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"MLSD size not a number", Format::Mlsd, "type=file;size=12k;modify=20240301081500; a", "a", 0,
     false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"MLSD size past 64 bits", Format::Mlsd,
     "type=file;size=99999999999999999999999;modify=20240301081500; huge", "huge", 0, false, 0,
     "2024-03-01T08:15:00Z", nullptr},
    {"MLSD fact without '=' passed over", Format::Mlsd, "type=dir;nofact;modify=20240301081500; d",
     "d", 0x10, false, 0, "2024-03-01T08:15:00Z", nullptr},
    {"MLSD size fact without a value", Format::Mlsd, "type=file;size;modify=20240301081500; a", "a",
     0, false, 0, "2024-03-01T08:15:00Z", nullptr},
};

// An empty fixture that only binds ParsedLine as the parameter type for TEST_P.
class ParsedLineTest : public testing::TestWithParam<ParsedLine> {};

TEST_P(ParsedLineTest, GivesTheEntry) {
    const ParsedLine& c = GetParam();
    // A fresh, default-constructed entry for each row, so no field is left over from an earlier
    // parse.
    CFtpFindData entry;
    // ASSERT rather than EXPECT, so a rejected line ends the case before the fields of an unfilled
    // entry are compared.
    ASSERT_TRUE(CListingParser(c.format, kNow).ParseLine(c.strLine, entry))
        << c.szSource << ": " << c.strLine;
    EXPECT_EQ(entry.m_strName, c.strName);
    EXPECT_EQ(entry.m_dwAttributes, c.dwAttributes);
    EXPECT_EQ(entry.m_bSymlink, c.bSymlink);
    EXPECT_EQ(entry.m_nSize, c.nSize);
    EXPECT_EQ(FormatIsoUtcFileTime(entry.m_ftLastWrite), c.szModified);
    // A listing gives no access time, so the access time is expected to be a copy of the write
    // time.
    EXPECT_EQ(entry.m_ftLastAccess, entry.m_ftLastWrite);
    // A null szCreated stands for "same as modified", so most rows need not repeat the time.
    EXPECT_EQ(FormatIsoUtcFileTime(entry.m_ftCreation), c.szCreated ? c.szCreated : c.szModified);
}

// Runs GivesTheEntry once for each kParsed row, under the ServerFamilies prefix.
INSTANTIATE_TEST_SUITE_P(ServerFamilies, ParsedLineTest, testing::ValuesIn(kParsed));

// A line ParseLine must return false for; szWhy only labels the failure message.
struct SkippedLine {
    const char* szWhy;
    Format format;
    std::string strLine;
};

// Covers formats the parser does not read (NetWare, VMS, EPLF, OS/2), impossible dates and sizes,
// and names that cannot be one path component. In List format, an over-64-bit size or a Feb 30
// date skips the whole line, while in MLSD the same faults keep the entry with size 0 or an
// unknown time (see kParsed). The NUL row passes length 40 so the string keeps its embedded '\0'
// and "name" after it. The over-long row is the 32-byte prefix plus kMaxLineLength bytes.
const SkippedLine kSkipped[] = {
    {"total line", Format::List, "total 48"},
    {"empty line", Format::List, ""},
    {"NetWare", Format::List, "d [R----F--] supervisor            512       Jan 16 18:53    login"},
    {"NetWare file", Format::List,
     "- [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe"},
    {"VMS", Format::List,
     "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOUS,ANONYMOUS]   (RWED,RWED,,)"},
    {"EPLF", Format::List, "+i8388621.48594,m825718503,r,s280,\tdjb.html"},
    {"OS/2", Format::List, "     0           DIR   12-18-96   10:27  Desktop"},
    {"day-first date", Format::List, "-rw-r--r-- 1 u g 5 01 Mar 08:15 dayfirst"},
    {"no such day", Format::List, "-rw-r--r-- 1 u g 5 Feb 30 08:15 badday"},
    {"no such hour", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 25:15 badhour"},
    {"size past 64 bits", Format::List,
     "-rw-r--r-- 1 u g 99999999999999999999999 Mar 01 08:15 huge"},
    {"nothing after the date", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15"},
    {"dot", Format::List, "drwxr-xr-x 2 u g 4096 Mar 01 08:15 ."},
    {"dot dot", Format::List, "drwxr-xr-x 2 u g 4096 Mar 01 08:15 .."},
    {"slash in a name", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 a/b"},
    {"CR inside a line", Format::List, "-rw-r--r-- 1 u g 5 Mar 01 08:15 cr\rname"},
    {"NUL in a name", Format::List, std::string("-rw-r--r-- 1 u g 5 Mar 01 08:15 nul\0name", 40)},
    {"MLSD facts not ended by ';'", Format::Mlsd, "type=file;size=1 a"},
    {"symbolic link to nothing named", Format::List, "lrwxrwxrwx 1 u g 5 Mar 01 08:15  -> x"},
    {"DOS month 13", Format::List, "13-01-24  08:15AM                    1 baddate"},
    {"DOS 13 PM", Format::List, "03-01-24  13:15PM                    1 badhour"},
    {"DOS broken grouping", Format::List, "03-01-24  08:15AM               1,23,4 badsize"},
    {"DOS junction", Format::List, "03-01-24  08:15AM       <JUNCTION>     link [C:\\x]"},
    {"DOS without a name", Format::List, "03-01-24  08:15AM       <DIR>"},
    {"MLSD current folder", Format::Mlsd, "type=cdir;modify=20240301081500; /pub"},
    {"MLSD parent folder", Format::Mlsd, "type=pdir;modify=20240301081500; .."},
    {"MLSD without facts", Format::Mlsd, " bare"},
    {"MLSD line of spaces", Format::Mlsd, "   "},
    {"MLSD without a space", Format::Mlsd, "type=file;size=1;modify=20240301081500;"},
    {"MLSD fact without '='", Format::Mlsd, "garbage line here"},
    {"MLSD empty name", Format::Mlsd, "type=file;size=1;modify=20240301081500; "},
    {"MLSD slash in a name", Format::Mlsd, "type=file;size=1;modify=20240301081500; a/b"},
    {"Unix line read as MLSD", Format::Mlsd, "-rw-r--r-- 1 u g 5 Mar 01 08:15 unix"},
    {"over-long line", Format::List,
     "-rw-r--r-- 1 u g 5 Mar 01 08:15 " + std::string(CListingParser::kMaxLineLength, 'x')},
};

// An empty fixture binding SkippedLine as the parameter type.
class SkippedLineTest : public testing::TestWithParam<SkippedLine> {};

TEST_P(SkippedLineTest, GivesNoEntry) {
    const SkippedLine& c = GetParam();
    CFtpFindData entry;
    // The message also prints the name that was parsed, which shows what a wrongly accepted line
    // turned into.
    EXPECT_FALSE(CListingParser(c.format, kNow).ParseLine(c.strLine, entry))
        << c.szWhy << ": " << c.strLine << " -> " << entry.m_strName;
}

// Runs GivesNoEntry once for each kSkipped row, under the OddLines prefix.
INSTANTIATE_TEST_SUITE_P(OddLines, SkippedLineTest, testing::ValuesIn(kSkipped));

// Wraps strDate in a List line with fixed other columns and returns the ISO write time, or
// "skipped" if ParseLine rejects the line. A wrong year and a rejection then both show up as plain
// string mismatches.
std::string ModifiedAt(std::time_t tNow, const std::string& strDate) {
    CFtpFindData entry;
    std::string strLine = "-rw-r--r-- 1 u g 5 " + strDate + " name";
    if (!CListingParser(Format::List, tNow).ParseLine(strLine, entry))
        return "skipped";
    return FormatIsoUtcFileTime(entry.m_ftLastWrite);
}

// With kNow at 2024-03-15 12:00, a yearless date takes the current year unless that would put it
// too far in the future.
TEST(ListingParserTest, RecentUnixDatesTakeTheLatestYearNotInTheFuture) {
    EXPECT_EQ(ModifiedAt(kNow, "Mar 15 11:00"), "2024-03-15T11:00:00Z");
    // A day ahead of our clock is a server clock or zone ahead of ours, not last year.
    EXPECT_EQ(ModifiedAt(kNow, "Mar 16 10:00"), "2024-03-16T10:00:00Z");
    // Mar 20 10:00 would be almost five days ahead of kNow, more than the tolerance that let Mar
    // 16 through, so it falls back to 2023.
    EXPECT_EQ(ModifiedAt(kNow, "Mar 20 10:00"), "2023-03-20T10:00:00Z");
    // Jul 01 in 2024 is months away, so it becomes 2023.
    EXPECT_EQ(ModifiedAt(kNow, "Jul 01 10:00"), "2023-07-01T10:00:00Z");
    // The first moment of the year is still in the past, so it stays in 2024.
    EXPECT_EQ(ModifiedAt(kNow, "Jan 01 00:00"), "2024-01-01T00:00:00Z");
    // Feb 29 goes back to the last leap year.
    constexpr std::time_t k2025 = 1742040000; // 2025-03-15 12:00:00 UTC
    // 2025 has no Feb 29, so the parser goes back a year to 2024 rather than rejecting the date.
    EXPECT_EQ(ModifiedAt(k2025, "Feb 29 10:00"), "2024-02-29T10:00:00Z");
    // With the year given explicitly there is nothing to infer: 2023 has no Feb 29, so the line is
    // rejected.
    EXPECT_EQ(ModifiedAt(k2025, "Feb 29  2023"), "skipped");
}

// Checks that MLSD times keep sub-second digits and map exactly onto the file-time scale.
TEST(ListingParserTest, MlsdFractionsAndTimesArePrecise) {
    CFtpFindData entry;
    ASSERT_TRUE(CListingParser(Format::Mlsd, kNow)
                    .ParseLine("type=file;size=1;modify=20240301081500.1234567; a", entry));
    // 20240301081500 is 1709280900 Unix seconds (kNow minus 14 days, 3 hours and 45 minutes), and
    // the seven fraction digits .1234567 are expected as 123456700 in FileTimeFromUnix's second
    // argument.
    EXPECT_EQ(entry.m_ftLastWrite, FileTimeFromUnix(1709280900, 123456700));
    // Mixed-case fact names are expected to be read like the lower-case ones; the same entry is
    // reused and overwritten.
    ASSERT_TRUE(CListingParser(Format::Mlsd, kNow)
                    .ParseLine("Type=File;Size=1;Modify=19700101000000; b", entry));
    // 19700101000000 is expected to equal kFileTimeUnixEpoch exactly.
    EXPECT_EQ(entry.m_ftLastWrite, kFileTimeUnixEpoch);
}

// Splits strListing into nPiece-byte chunks for Feed, then calls Finish to release a last line
// that has no line end. nPiece must be nonzero, or i never advances.
std::vector<CFtpFindData> FeedInPieces(Format format, const std::string& strListing,
                                       std::size_t nPiece) {
    // A fresh parser for each call, so buffered partial lines from one chunking cannot leak into
    // another.
    CListingParser parser(format, kNow);
    std::vector<CFtpFindData> arrEntries;
    // substr clamps at the end, so the last chunk may be shorter than nPiece.
    for (std::size_t i = 0; i < strListing.size(); i += nPiece)
        parser.Feed(std::string_view(strListing).substr(i, nPiece), arrEntries);
    parser.Finish(arrEntries);
    return arrEntries;
}

// The names, long ones shortened to their first byte and length so that a failure stays readable.
std::vector<std::string> Names(const std::vector<CFtpFindData>& arrEntries) {
    std::vector<std::string> arrNames;
    // A name of 20000 'y' bytes, for example, is shown as "y...20000".
    for (const CFtpFindData& e : arrEntries)
        arrNames.push_back(e.m_strName.size() <= 40 ? e.m_strName
                                                    : e.m_strName.substr(0, 1) + "..." +
                                                          std::to_string(e.m_strName.size()));
    return arrNames;
}

TEST(ListingParserTest, StreamedListingGivesTheSameEntriesWhateverThePieces) {
    using namespace std::string_literals;
    // The listing mixes CR LF and bare LF ends, Unix and DOS lines, a "total" line and a junk line
    // with NUL and 0xff bytes. The z line is the 32-byte prefix plus kMaxLineLength-32 bytes,
    // exactly kMaxLineLength before its CR LF, and is expected to be kept. The 20000-byte y line
    // is absent from arrExpected. The final DOS line has no line end, so only Finish can yield it.
    const std::string strListing = "total 3\r\n"s +
                                   "-rw-r--r-- 1 u g 5 Mar 01 08:15 one\r\n"
                                   "-rw-r--r-- 1 u g 5 Mar 01 08:15 " +
                                   std::string(20000, 'y') +
                                   "\r\n"
                                   "drwxr-xr-x 2 u g 4096 Mar 01 08:15 two words\n"
                                   "\x00\x01\xff junk\r\n"s
                                   "-rw-r--r-- 1 u g 5 Mar 01 08:15 " +
                                   std::string(CListingParser::kMaxLineLength - 32, 'z') +
                                   "\r\n"
                                   "03-01-24  08:15AM                    1 last without line end";
    const std::vector<std::string> arrExpected = {
        "one", "two words", "z..." + std::to_string(CListingParser::kMaxLineLength - 32),
        "last without line end"};
    // A 1-byte piece splits every CR from its LF, so each chunk size must give the same names;
    // partial lines and line ends therefore have to be joined across Feed calls.
    for (std::size_t nPiece :
         {std::size_t(1), std::size_t(7), std::size_t(4096), strListing.size()})
        EXPECT_EQ(Names(FeedInPieces(Format::List, strListing, nPiece)), arrExpected)
            << "pieces of " << nPiece;
}

TEST(ListingParserTest, OwnFolderLinesAndSections) {
    // The MLSD cdir and pdir lines give no entries, but cdir's unique fact is kept as
    // FolderUnique.
    CListingParser mlsd(Format::Mlsd, kNow);
    std::vector<CFtpFindData> arrEntries;
    mlsd.Feed("type=cdir;unique=801g2;modify=20240301081500; /pub\r\n"
              "type=pdir;unique=801g1;modify=20240301081500; /\r\n"
              "type=dir;unique=801g3;modify=20240301081500; sub\r\n",
              arrEntries);
    mlsd.Finish(arrEntries);
    // ASSERT so that arrEntries[0] below is known to exist.
    ASSERT_EQ(Names(arrEntries), std::vector<std::string>{"sub"});
    EXPECT_EQ(arrEntries[0].m_strUnique, "801g3");
    EXPECT_TRUE(mlsd.SawOwnFolderLine());
    EXPECT_EQ(mlsd.FolderUnique(), "801g2");
    EXPECT_FALSE(mlsd.IsSectioned());

    CListingParser bare(Format::Mlsd, kNow);
    // Finish on a parser fed nothing; arrEntries still holds "sub" from above, and only the
    // parser's flags are checked.
    bare.Finish(arrEntries);
    EXPECT_FALSE(bare.SawOwnFolderLine()) << "an empty answer";

    // What "ls" prints for two arguments: a server that split "draft misc" at its space.
    CListingParser sections(Format::List, kNow);
    // "name:" header lines, with a blank line between blocks, are what mark the listing as
    // sectioned.
    sections.Feed("/x/draft:\r\ntotal 1\r\n-rw-r--r-- 1 u g 5 Mar 01 08:15 a.txt\r\n\r\n"
                  "misc:\r\n-rw-r--r-- 1 u g 5 Mar 01 08:15 b.txt\r\n",
                  arrEntries);
    EXPECT_TRUE(sections.IsSectioned());
    CListingParser plain(Format::List, kNow);
    // A line that parses as an entry is not taken as a section header, even when its name ends
    // with ':'.
    plain.Feed("total 1\r\n-rw-r--r-- 1 u g 5 Mar 01 08:15 ends with colon:\r\n", arrEntries);
    EXPECT_FALSE(plain.IsSectioned()) << "an entry's name may end with ':'";
    EXPECT_FALSE(plain.SawOwnFolderLine());

    // "ls -la": the folder's own line, whose size and time are the folder's.
    CListingParser dotted(Format::List, kNow);
    // Cleared so that Names sees only this parser's output.
    arrEntries.clear();
    // The "." line becomes the parser's own-folder entry instead of a listed entry, and ".." is
    // dropped.
    dotted.Feed("drwxr-xr-x 9 u g 4096 Jun 19 2017 .\r\n"
                "drwxr-xr-x 10 u g 4096 Dec 13 12:13 ..\r\n"
                "-rw-r--r-- 1 u g 5 Mar 01 08:15 a.txt\r\n",
                arrEntries);
    EXPECT_EQ(Names(arrEntries), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(dotted.SawOwnFolderLine());
    // "Jun 19 2017" has a year and no time, so the folder time is midnight of that day.
    EXPECT_EQ(FormatIsoUtcFileTime(dotted.OwnFolderEntry().m_ftLastWrite), "2017-06-19T00:00:00Z");
}

// Facts without '=' are passed over and the line still parses, but each such line is counted.
TEST(ListingParserTest, FactsWithoutAValueMarkAreCountedPerListing) {
    CListingParser mlsd(Format::Mlsd, kNow);
    std::vector<CFtpFindData> arrEntries;
    mlsd.Feed("type=dir;nofact;modify=20240301081500; d\r\n"
              "type=file;size=1;modify=20240301081500; plain\r\n"
              "type=file;x;y;size=1; f\r\n",
              arrEntries);
    mlsd.Finish(arrEntries);
    EXPECT_EQ(Names(arrEntries), (std::vector<std::string>{"d", "plain", "f"}));
    // Two of the three lines have facts without '=' ("x;y" counts once), so the count is per line,
    // not per fact.
    EXPECT_EQ(mlsd.OddFactLines(), 2);
}

TEST(ListingParserTest, LineJustOverTheLimitIsDroppedAndTheNextLineKept) {
    // The 18-byte fact prefix plus kMaxLineLength name bytes puts this line past the limit, and
    // with 1000-byte pieces it spans many Feed calls.
    std::string strLong = "type=file;size=1; " + std::string(CListingParser::kMaxLineLength, 'n');
    std::string strListing = strLong + "\r\ntype=dir; next\r\n";
    // The over-long line is expected to be dropped without swallowing "next", which follows its CR
    // LF.
    EXPECT_EQ(Names(FeedInPieces(Format::Mlsd, strListing, 1000)),
              std::vector<std::string>{"next"});
}

} // namespace
