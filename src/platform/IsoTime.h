#pragma once
// The one writer of ISO 8601 dates and times: the published messages' times, the alarm
// log's and the alarm list's, and the times of a data log read back for review.

#include <cstdint>
#include <string>

namespace tvx {

// How isoLocalTime() writes a moment.
struct IsoStyle {
    enum class Zone {
        // The count is a moment (milliseconds since 1970-01-01 UTC), written in the
        // system's local time (the time zone TZ names, or the system's).
        Local,
        // The count is a local date and time already (milliseconds since 1970-01-01 of a
        // civil calendar with no time zone, as a data log's date and time read back),
        // written as it is: no time zone, no daylight-saving change.
        AsWritten,
    };
    Zone zone = Zone::Local;
    char separator = 'T';      // between the date and the time: 'T' or ' '
    bool milliseconds = true;  // ".250": the count's milliseconds, never rounded
    bool utcOffset = true;     // "+01:00", "-03:30": the local time's offset (Local only)
};

// "2025-03-25T14:02:07.250+01:00" (the published messages).
inline constexpr IsoStyle kIsoWithOffset{};
// "2025-03-25 14:02:07.250" (the alarm log and the alarm list).
inline constexpr IsoStyle kIsoSpaced{IsoStyle::Zone::Local, ' ', true, false};
// "2015-03-25T14:02:07" (a data log's date and time read back).
inline constexpr IsoStyle kIsoAsWritten{IsoStyle::Zone::AsWritten, 'T', false, false};

// `ms` in `style`. A count before 1970 counts back from it: -1 is 23:59:59.999 of the
// day before. The year has at least four digits. Thread-safe (localtime_r: the time zone
// is the one the C library last read, see tzset()).
[[nodiscard]] std::string isoLocalTime(std::int64_t ms, IsoStyle style);

}  // namespace tvx
