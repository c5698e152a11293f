#include "app/widgets/FormatCalibDate.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tvx {

namespace {

constexpr std::size_t kFieldSize = 16;
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The decimal integer that starts at `at` in the field, as atoi reads it: an optional sign,
// then digits up to the first non-digit or the end of the field. No digits read as 0. The
// value saturates far beyond any date so that long digit runs cannot overflow.
long long numberAt(const char (&field)[kFieldSize], std::size_t at) {
    bool negative = false;
    if (at < kFieldSize && (field[at] == '-' || field[at] == '+')) {
        negative = field[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < kFieldSize && field[at] >= '0' && field[at] <= '9'; ++at) {
        if (value < 1'000'000'000) value = value * 10 + (field[at] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

int FormatCalibDate(const char (&date)[16], std::string& text) {
    int status = 0;
    long long year = numberAt(date, 0);
    const long long month = numberAt(date, 3);
    const long long day = numberAt(date, 6);

    if (year >= 81 && year <= 99) {
        year += 1900;
    } else if (year >= 0 && year <= 79) {
        year += 2000;
    } else {
        status = -1;
    }
    if (day <= 0 || day >= 32 || status == -1) {
        status = -2;
    } else if (month < 1 || month > 12) {
        status = -2;
    }

    if (status == 0) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Last Calibration: %2d-%s-%d", static_cast<int>(day),
                      kMonths[static_cast<std::size_t>(month - 1)], static_cast<int>(year));
        text = buffer;
    } else {
        text = "Last Calibration: " + std::string(date, strnlen(date, kFieldSize));
    }
    return status;
}

}  // namespace tvx
