/*
 * Checks CTipFile, which reads a tips text file and shows one tip at a time. Open takes a path
 * plus the time stamp and file position saved from an earlier run, GetTip returns the current tip
 * and NextTip moves on, wrapping at the end. The tests write files into a fresh CTempDir and drive
 * a reader through these calls in order. They cover which lines count as tips, how long lines are
 * split, how the saved stamp and position carry the rotation from run to run, and what Open
 * reports for a position it cannot reach or a missing file. FormatTimeStamp is checked on its own
 * under fixed time zones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "TempDir.h"
#include "options/TipFile.h"

namespace {

using Strings = std::vector<std::string>;

// The tips a fresh reader shows: the first on opening, then one per NextTip.
Strings ReadTips(const std::string& strPath, int nCount) {
    // Opening with no saved stamp and position zero starts the reader at the file's first tip.
    CTipFile tips;
    EXPECT_EQ(tips.Open(strPath, "", 0), CTipFile::EOpen::opened);
    // A tip is available straight after Open, so only nCount - 1 NextTip calls follow.
    Strings shown{tips.GetTip()};
    for (int i = 1; i < nCount; ++i) {
        EXPECT_TRUE(tips.NextTip());
        shown.push_back(tips.GetTip());
    }
    return shown;
}

TEST(TipFile, RotationOverTheLinesThatAreTips) {
    // Lines are shown in pieces of at most 999 characters. A 1000-character line shows as a999
    // then "a". A piece that starts with a blank is dropped like an indented line. A split never
    // falls inside a UTF-8 character, so 998 letters followed by a two-byte character break before
    // that character.
    const std::string a999(999, 'a');
    const struct {
        const char* name;
        std::string strContent;
        Strings tips;
    } cases[] = {
        {"wraps at the end", "one\ntwo\n", {"one", "two", "one", "two"}},
        {"last line without a line end", "one\ntwo", {"one", "two", "one"}},
        {"comments and blank lines",
         "; tips\n\nA\n indented\n\tindented\n;x\nB\n\n",
         {"A", "B", "A"}},
        {"carriage returns belong to the line end",
         "one\r\n\r\n;c\r\ntwo\r\n",
         {"one", "two", "one"}},
        {"a long line in pieces", std::string(1000, 'a') + "\ny\n", {a999, "a", "y", a999}},
        {"a piece that begins with a blank is skipped", a999 + " rest\nz\n", {a999, "z", a999}},
        {"a line of exactly 999 characters", a999 + "\nz\n", {a999, "z", a999}},
        {"a UTF-8 character is not cut",
         std::string(998, 'a') + "\xc3\xa9" + "b\n",
         {std::string(998, 'a'),
          "\xc3\xa9"
          "b",
          std::string(998, 'a')}},
    };
    // Each case gets its own directory, so no case reads a file left by an earlier one.
    for (const auto& c : cases) {
        CTempDir dir;
        EXPECT_EQ(
            ReadTips(dir.WriteFile("tips.txt", c.strContent), static_cast<int>(c.tips.size())),
            c.tips)
            << c.name;
    }
}

TEST(TipFile, AFileWithoutATipStopsAfterOnePass) {
    for (const std::string& strContent :
         {std::string(), std::string("; only comments\n\n \n\t\n")}) {
        CTempDir dir;
        const std::string strPath = dir.WriteFile("tips.txt", strContent);
        // A start of 16 lies past the end of both files; with either start the position ends at 0.
        for (std::int64_t nStart : {std::int64_t{0}, std::int64_t{16}}) {
            CTipFile tips;
            // This first Open only obtains the file's time stamp. The second Open passes a
            // matching stamp, so its start position is actually used.
            tips.Open(strPath, "", 0);
            ASSERT_EQ(tips.Open(strPath, tips.GetTimeStamp(), nStart), CTipFile::EOpen::opened);
            EXPECT_TRUE(tips.HasFile());
            EXPECT_FALSE(tips.HasTips());
            EXPECT_EQ(tips.GetTip(), "");
            // With no tip in the file, NextTip makes one pass and returns true instead of looping,
            // and the tip stays empty.
            EXPECT_TRUE(tips.NextTip());
            EXPECT_EQ(tips.GetTip(), "");
            EXPECT_EQ(tips.GetFilePos(), 0);
        }
    }
}

TEST(TipFile, PositionAndTimeStampCarryTheRotationAcrossRuns) {
    CTempDir dir;
    const std::string strPath = dir.WriteFile("tips.txt", "one\ntwo\nthree\n");
    std::string strStamp;
    std::int64_t nPos = 0;
    Strings shown;
    // Each run is a new reader given the previous run's stamp and position. With three tips, the
    // fourth run wraps back to "one".
    for (int nRun = 0; nRun < 4; ++nRun) {
        CTipFile tips;
        ASSERT_EQ(tips.Open(strPath, strStamp, nPos), CTipFile::EOpen::opened);
        shown.push_back(tips.GetTip());
        strStamp = tips.GetTimeStamp();
        nPos = tips.GetFilePos();
    }
    EXPECT_EQ(shown, (Strings{"one", "two", "three", "one"}));
    // 24 characters is the FormatTimeStamp layout checked in the last test.
    EXPECT_EQ(strStamp.size(), 24u);

    // A replaced file (another time stamp) starts again at its first tip.
    dir.WriteFile("tips.txt", "new one\nnew two\n");
    // The stamp has whole-second precision, so a rewrite in the same second could keep the old
    // stamp. Moving the modification time back an hour makes it differ.
    std::filesystem::last_write_time(strPath, std::filesystem::last_write_time(strPath) -
                                                  std::chrono::hours(1));
    CTipFile replaced;
    ASSERT_EQ(replaced.Open(strPath, strStamp, nPos), CTipFile::EOpen::opened);
    EXPECT_EQ(replaced.GetTip(), "new one");
    EXPECT_NE(replaced.GetTimeStamp(), strStamp);

    // A position past the end wraps to the first tip.
    CTipFile past;
    // The stamp matches, so the position is honoured; 5000 lies past the file's end and wraps.
    ASSERT_EQ(past.Open(strPath, replaced.GetTimeStamp(), 5000), CTipFile::EOpen::opened);
    EXPECT_EQ(past.GetTip(), "new one");
}

TEST(TipFile, UnreachablePositionAndMissingFile) {
    CTempDir dir;
    const std::string strPath = dir.WriteFile("tips.txt", "one\ntwo\n");
    CTipFile tips;
    tips.Open(strPath, "", 0);
    // With a matching stamp, a negative position cannot be reached. Open reports trouble but keeps
    // the file: tips remain, the position resets to 0 and NextTip brings the first tip.
    ASSERT_EQ(tips.Open(strPath, tips.GetTimeStamp(), -4), CTipFile::EOpen::trouble);
    EXPECT_EQ(tips.GetTip(), "");
    EXPECT_TRUE(tips.HasTips());
    EXPECT_EQ(tips.GetFilePos(), 0);
    EXPECT_TRUE(tips.NextTip());
    EXPECT_EQ(tips.GetTip(), "one");

    CTipFile missing;
    EXPECT_EQ(missing.Open(dir / "none.txt", "", 0), CTipFile::EOpen::missing);
    // For a missing file, the tip itself carries the message.
    EXPECT_EQ(missing.GetTip(), "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(missing.HasFile());
    EXPECT_FALSE(missing.HasTips());
    EXPECT_EQ(missing.GetTimeStamp(), "");
    EXPECT_EQ(missing.GetFilePos(), 0);
}

TEST(TipFile, TimeStampIsTheEnglishLocalTimeInTwentyFourCharacters) {
    const char* pOldTz = std::getenv("TZ");
    const std::string strOldTz = pOldTz ? pOldTz : "";
    // tzset makes the C library reread TZ, so local time follows the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // The day of the month is padded with a space, which keeps the width at 24.
    EXPECT_EQ(CTipFile::FormatTimeStamp(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(CTipFile::FormatTimeStamp(1796461387), "Sat Dec  5 09:03:07 2026");
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The same instant reads one hour later in this zone.
    EXPECT_EQ(CTipFile::FormatTimeStamp(1796461387), "Sat Dec  5 10:03:07 2026");
    // TZ is restored as found, so later tests in the process see the same local time.
    if (pOldTz)
        setenv("TZ", strOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
