/*
 * Turns byte counts and second counts into short display texts: units of 1024 up to TB, and whole
 * seconds split into minutes and hours.
 */
#include "text/AmountText.h"

#include <cmath>
#include <cstdio>

std::string ByteAmountText(double nBytes) {
    const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int nUnit = 0;
    // The loop stops at TB: 3000 TB is printed as "3000.0 TB".
    while (nBytes >= 1024 && nUnit < 4) {
        nBytes /= 1024;
        ++nUnit;
    }
    char text[32];
    std::snprintf(text, sizeof text, nUnit == 0 ? "%.0f %s" : "%.1f %s", nBytes, units[nUnit]);
    return text;
}

std::string DurationText(double seconds) {
    const long n = std::lround(seconds);
    if (n < 60)
        return std::to_string(n) + " s";
    if (n < 3600)
        return std::to_string(n / 60) + " min " + std::to_string(n % 60) + " s";
    // Seconds are dropped from an hour on: 7530 s gives 7530 / 3600 = 2 h and 125 % 60 = 5 min.
    return std::to_string(n / 3600) + " h " + std::to_string(n / 60 % 60) + " min";
}
