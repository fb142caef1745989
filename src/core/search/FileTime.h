#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// File times are 64-bit counts of 100 ns intervals since 1601-01-01 00:00:00 UTC.
constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000ULL;
constexpr uint64_t kFileTimeUnixEpoch = 116'444'736'000'000'000ULL; // 1970-01-01 as a file time

// A UTC instant in seconds (and nanoseconds) since 1970 as a file time; instants before 1601
// give 0.
uint64_t FileTimeFromUnix(int64_t nSeconds, uint32_t nNanoseconds = 0);
// The whole seconds since 1970 of a file time (rounded down).
int64_t UnixFromFileTime(uint64_t ft);

// The instant of a local wall-clock time (month 1..12; out-of-range fields are normalised the way
// mktime normalises them, daylight saving decided by the C library) as a UTC file time.
uint64_t FileTimeFromLocal(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);

// "%m/%d/%Y %I:%M %p" of the file time converted to local time, e.g. "03/01/2024 08:15 AM",
// with "AM" and "PM" whatever the locale.
std::string FormatLocalFileTime(uint64_t ft);
// ISO 8601 UTC with seconds, e.g. "2024-03-01T08:15:00Z"; locale-free as well.
std::string FormatIsoUtcFileTime(uint64_t ft);

// Local calendar fields of a time_t (thread-safe localtime).
std::tm LocalCalendar(std::time_t t);
