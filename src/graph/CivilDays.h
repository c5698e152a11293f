// Day counts of civil dates, for turning a wall-clock date and time into seconds without a
// time zone (the trend's time axis and the data logs read back both count time this way).
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace tvx {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy =
        (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace tvx
