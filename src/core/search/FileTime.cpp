/*
 * Converts between Unix seconds and 100 ns file-time ticks. It builds file times from local
 * wall-clock fields through mktime, and formats file times as fixed-shape text from their calendar
 * fields.
 */
#include "search/FileTime.h"

#include <cstdio>

uint64_t FileTimeFromUnix(int64_t nSeconds, uint32_t nNanoseconds) {
    constexpr int64_t kEpochSeconds = int64_t(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
    // Any instant before 1601 would give a negative tick count, so it is clamped to 0.
    if (nSeconds < -kEpochSeconds)
        return 0;
    // Only whole 100 ns ticks of the nanoseconds are kept: 1 s and 250 ns after 1970 gives
    // kFileTimeUnixEpoch + 10,000,002.
    return uint64_t(nSeconds + kEpochSeconds) * kFileTimeTicksPerSecond + nNanoseconds / 100;
}

int64_t UnixFromFileTime(uint64_t ft) {
    return int64_t(ft / kFileTimeTicksPerSecond) -
           int64_t(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
}

uint64_t FileTimeFromLocal(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    tm.tm_sec = nSecond;
    // -1 lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return FileTimeFromUnix(std::mktime(&tm));
}

std::tm LocalCalendar(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Both formats are built from the calendar fields by hand: strftime's %p follows the locale
// (and is empty in many), and a program with a window runs in the user's locale.
std::string FormatLocalFileTime(uint64_t ft) {
    std::tm tm = LocalCalendar(std::time_t(UnixFromFileTime(ft)));
    // Hours 0 and 12 both show as 12: tm_hour 0 gives "12 AM" and 13 gives "01 PM".
    const int nHour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%02d/%02d/%d %02d:%02d %s", tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_year + 1900, nHour12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return std::string(buf, std::size_t(n));
}

std::string FormatIsoUtcFileTime(uint64_t ft) {
    std::time_t t = std::time_t(UnixFromFileTime(ft));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf, std::size_t(n));
}
