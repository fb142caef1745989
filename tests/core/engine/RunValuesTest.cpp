#include "search/RunValues.h"
#include "search/FileTime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets TZ for the test's lifetime and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_hadOld = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

std::time_t LocalTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return std::time_t(UnixFromFileTime(FileTimeFromLocal(y, mo, d, h, mi, s)));
}

CResultItem FileModifiedAt(std::time_t t, uint64_t nSize = 10) {
    CResultItem item;
    item.m_ftLastWrite = item.m_ftCreation = item.m_ftLastAccess = FileTimeFromUnix(t);
    item.SetSize(nSize);
    return item;
}

TEST(RunValues, DefaultRecordFiltersNothing) {
    CSearchCriteria c;
    EXPECT_EQ(c.m_bIncludeSubfolders, 1);
    EXPECT_EQ(c.m_nSmallerKB, 1000u);
    EXPECT_EQ(c.m_bSmaller, 0);
    CRunValues v = DeriveRunValues(c, std::time(nullptr));
    EXPECT_EQ(v.m_nTypeMask, 3);
    EXPECT_EQ(v.m_nDateKind, -1);
    EXPECT_TRUE(v.m_bMatchAll);
    EXPECT_TRUE(v.PassesDateAndSize(FileModifiedAt(0, 5'000'000'000ULL)));
}

TEST(RunValues, PortZeroIsTheSchemesDefaultPort) {
    CSearchCriteria c;
    CFtpItem item;
    item.m_strHost = "ftp://a";
    item.m_nPort = 0;
    c.m_ftpServers.Append(item);
    item.m_nPort = 2121;
    c.m_ftpServers.Append(item);
    item.m_strHost = "SFTP://b";
    item.m_nPort = 0;
    c.m_ftpServers.Append(item);
    EXPECT_EQ(DeriveRunValues(c, 0).m_ftpServers.m_arrPorts, (std::vector<int32_t>{21, 2121, 22}));
}

TEST(RunValues, TypeMaskAndMatchAll) {
    CSearchCriteria c;
    c.m_nFileType = 1; // files only: a star name box no longer counts as "every name"
    EXPECT_FALSE(DeriveRunValues(c, 0).m_bMatchAll);
    EXPECT_EQ(DeriveRunValues(c, 0).m_nTypeMask, 1);
    c.m_nFileType = 2;
    c.m_bLarger = 1; // folders only with a size filter finds nothing
    CRunValues v = DeriveRunValues(c, 0);
    EXPECT_EQ(v.m_nTypeMask, 0);
    EXPECT_FALSE(v.WantsKind(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(v.WantsKind(0));
    c.m_nFileType = 0;
    c.m_bLarger = 0;
    c.m_bSmaller = 1; // a size filter restricts to files but keeps "every name"
    v = DeriveRunValues(c, 0);
    EXPECT_EQ(v.m_nTypeMask, 1);
    EXPECT_TRUE(v.m_bMatchAll);
}

TEST(RunValues, SizeLimitsUseAllSixtyFourBits) {
    struct Case {
        bool larger;
        uint32_t kb;
        uint64_t size;
        bool pass;
    };
    const Case cases[] = {
        {true, 0, 0, false},
        {true, 0, 1, true},
        {false, 1, 1023, true},
        {false, 1, 1024, false},
        {false, 1000, (1ULL << 32) + 10, false}, // its low word alone is 10 bytes
        {true, 4194304, (1ULL << 32), false},    // larger than 4 GiB
        {true, 4194304, (1ULL << 32) + 1, true},
    };
    for (const Case& k : cases) {
        CSearchCriteria c;
        (k.larger ? c.m_bLarger : c.m_bSmaller) = 1;
        (k.larger ? c.m_nLargerKB : c.m_nSmallerKB) = k.kb;
        EXPECT_EQ(DeriveRunValues(c, 0).PassesDateAndSize(FileModifiedAt(0, k.size)), k.pass)
            << (k.larger ? "larger " : "smaller ") << k.kb << " KB, size " << k.size;
    }
}

TEST(RunValues, BetweenBoundsAreInclusiveLocalDays) {
    ScopedTimeZone tz("Pacific/Kiritimati"); // UTC+14: a naive bound would be off by 14 hours
    CSearchCriteria c;
    c.m_bDate = 1;
    c.m_timeFrom = uint32_t(LocalTime(2024, 3, 1, 15, 30));
    c.m_timeTo = uint32_t(LocalTime(2024, 3, 1, 9, 0));
    CRunValues v = DeriveRunValues(c, 0);
    EXPECT_FALSE(v.PassesDateAndSize(FileModifiedAt(LocalTime(2024, 2, 29, 23, 59, 59))));
    EXPECT_TRUE(v.PassesDateAndSize(FileModifiedAt(LocalTime(2024, 3, 1, 0, 0, 0))));
    EXPECT_TRUE(v.PassesDateAndSize(FileModifiedAt(LocalTime(2024, 3, 1, 23, 59, 59))));
    CResultItem lastSecond = FileModifiedAt(LocalTime(2024, 3, 1, 23, 59, 59));
    lastSecond.m_ftLastWrite += 5'000'000; // half a second after 23:59:59.000
    EXPECT_FALSE(v.PassesDateAndSize(lastSecond));
    EXPECT_FALSE(v.PassesDateAndSize(FileModifiedAt(LocalTime(2024, 3, 2, 0, 0, 0))));

    c.m_nDateKind = 1; // created: the other times do not count
    CResultItem created = FileModifiedAt(LocalTime(2024, 3, 5));
    created.m_ftCreation = FileTimeFromUnix(LocalTime(2024, 3, 1, 12));
    EXPECT_TRUE(DeriveRunValues(c, 0).PassesDateAndSize(created));
}

TEST(RunValues, DuringThePreviousPeriodCountsBack) {
    ScopedTimeZone tz("America/Adak"); // UTC-10/-9 with daylight saving
    struct Case {
        int unit;
        uint32_t count;
        std::time_t now;
        std::time_t start;
    };
    const std::time_t now = LocalTime(2023, 3, 31, 15, 20, 10);
    const Case cases[] = {
        {0, 1, now, LocalTime(2023, 3, 3)},                       // 31 February rolls over
        {0, 1, LocalTime(2024, 3, 31, 8), LocalTime(2024, 3, 2)}, // leap year
        {0, 1, LocalTime(2024, 1, 15, 8), LocalTime(2023, 12, 15)},
        {0, 14, LocalTime(2024, 1, 15, 8), LocalTime(2022, 11, 15)},
        {0, 0, now, now},
        {1, 1, now, now - 604800},
        {1, 3, now, now - 3 * 604800},
        {2, 1, now, now - 86400},
        {2, 10, now, now - 10 * 86400},
        {7, 1, now, LocalTime(2023, 3, 3)}, // an unknown unit counts as months
    };
    for (const Case& k : cases) {
        CSearchCriteria c;
        c.m_bDate = 1;
        c.m_nDateMode = 1;
        c.m_nPeriodUnit = k.unit;
        c.m_nPeriodCount = k.count;
        uint64_t start = 0, end = 0;
        ComputeDateWindow(c, k.now, start, end);
        EXPECT_EQ(start, FileTimeFromUnix(k.start)) << "unit " << k.unit << " count " << k.count;
        CRunValues v = DeriveRunValues(c, k.now);
        EXPECT_TRUE(v.PassesDateAndSize(FileModifiedAt(k.start)));
        EXPECT_FALSE(v.PassesDateAndSize(FileModifiedAt(k.start - 1)));
        EXPECT_TRUE(v.PassesDateAndSize(FileModifiedAt(k.now + 86400 * 400))) << "no upper bound";
    }
}

TEST(RunValues, DefaultFromDateIsOneMonthBackAtMidnight) {
    ScopedTimeZone tz("Asia/Kolkata");
    EXPECT_EQ(OneMonthBeforeAtMidnight(LocalTime(2024, 1, 20, 13)), LocalTime(2023, 12, 20));
    CSearchCriteria c(LocalTime(2024, 5, 31, 10));
    EXPECT_EQ(std::time_t(c.m_timeFrom), LocalTime(2024, 5, 1)); // 31 April is 1 May
}

TEST(RunValues, FolderFilter) {
    CSearchCriteria c;
    c.m_arrFolderPatterns = {"temp", "*cache*"};
    c.m_nFolderMode = 1;
    CRunValues v = DeriveRunValues(c, 0);
    EXPECT_FALSE(v.PassesFolderFilter("Temp"));
    EXPECT_FALSE(v.PassesFolderFilter("MyCacheDir"));
    EXPECT_TRUE(v.PassesFolderFilter("src"));
    c.m_nFolderMode = 2;
    v = DeriveRunValues(c, 0);
    EXPECT_TRUE(v.PassesFolderFilter("TEMP"));
    EXPECT_FALSE(v.PassesFolderFilter("src"));
    c.m_arrFolderPatterns.clear();
    EXPECT_FALSE(DeriveRunValues(c, 0).PassesFolderFilter("anything"));
}

} // namespace
