/*
 * Writes a count of milliseconds as an ISO 8601 date and time. isoLocalTime() splits the count
 * into seconds and milliseconds, has the seconds turned into a CivilTime, by the C library for
 * local time or by plain calendar arithmetic for a count without a zone, and formats both the same
 * way.
 */
#include "platform/IsoTime.h"

#include <cstdio>
#include <ctime>

namespace tvx {

namespace {

struct CivilTime {
    long long year = 1900;
    int month = 1;  // 1..12
    int day = 0;    // 1..31; 0 for the empty entry of a time the system cannot tell
    int hour = 0;
    int minute = 0;
    int second = 0;
    long offsetMinutes = 0;  // east of UTC
};

CivilTime localParts(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);  // on failure `local` stays empty, as it is written then
    // tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday,       local.tm_hour,
            local.tm_min,           local.tm_sec,     local.tm_gmtoff / 60};
}

// The civil date and time of a count of seconds since 1970-01-01 with no time zone
// (days to a date: Howard Hinnant's civil_from_days).
CivilTime writtenParts(std::int64_t seconds) {
    // Division rounds towards zero, so a negative rest borrows a day: -1 becomes day -1, second
    // 86399, which is 1969-12-31 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01, so that a leap day ends its year. Day 0 gives era 4, yoe 369,
    // doy 306, mp 10, and so 1970-01-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<long long>(y),
            static_cast<int>(m),
            static_cast<int>(d),
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60),
            0};
}

}  // namespace

std::string isoLocalTime(std::int64_t ms, IsoStyle style) {
    std::int64_t seconds = ms / 1000;
    int millis = static_cast<int>(ms % 1000);
    // The same borrow for milliseconds: -1 is second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const bool local = style.zone == IsoStyle::Zone::Local;
    const CivilTime t = local ? localParts(seconds) : writtenParts(seconds);
    char text[80];
    int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d", t.year, t.month,
                          t.day, style.separator, t.hour, t.minute, t.second);
    if (style.milliseconds) n += std::snprintf(text + n, sizeof text - n, ".%03d", millis);
    if (style.utcOffset && local) {
        // The sign is written once, apart from the digits: -210 minutes gives "-03:30".
        const long absOffset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
        n += std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld",
                           t.offsetMinutes < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    }
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace tvx
