/*
 * Answers from the system's clocks: steady time for measuring intervals, which setting the wall
 * clock does not shift, and system time for timestamps and dates.
 */
#include "platform/SystemClock.h"

#include <ctime>
#include <thread>

namespace tvx {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

std::int64_t SystemClock::wallClockMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SystemClock::delay(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

std::optional<CalendarTime> SystemClock::localTime() const {
    std::time_t t = std::time(nullptr);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

}  // namespace tvx
