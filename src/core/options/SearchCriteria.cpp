/*
 * Builds the default search record for an instant: the to-date is that instant and the from-date
 * is one month earlier at local midnight.
 */
#include "options/SearchCriteria.h"

CSearchCriteria::CSearchCriteria() : CSearchCriteria(std::time(nullptr)) {}

CSearchCriteria::CSearchCriteria(std::time_t now)
    : m_timeFrom(uint32_t(OneMonthBeforeAtMidnight(now))), m_timeTo(uint32_t(now)) {}

std::time_t OneMonthBeforeAtMidnight(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mon -= 1; // mktime turns month -1 into December of the year before
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // -1 lets mktime decide whether daylight saving time applies on the new date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
