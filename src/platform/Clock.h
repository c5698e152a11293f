#pragma once
// The one clock of the program: every fixed protocol wait, every read time-out and
// the wall-clock time go through it, so unit tests can run on a virtual clock.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tvx {

// Local wall-clock time as the system reports it.
struct CalendarTime {
    int year = 0;   // four digits
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

class Clock {
  public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic time, used for time-outs. Thread-safe.
    [[nodiscard]] virtual TimePoint now() const = 0;

    // Blocks the calling thread for `d` (a fixed protocol wait). Thread-safe.
    virtual void delay(Duration d) = 0;

    // Local date and time; nullopt when the system cannot tell. Thread-safe.
    [[nodiscard]] virtual std::optional<CalendarTime> localTime() const = 0;

    // Wall-clock time, milliseconds since the Unix epoch (what event lines, alarm events and
    // published messages are stamped with). Not monotonic: the system time may be set.
    // Thread-safe.
    [[nodiscard]] virtual std::int64_t wallClockMs() const = 0;

    // Threads that wait on this clock side by side (ClockThread calls these). A thread
    // calls threadStarted() before its first wait and threadEnded() after its last; in
    // between it is one of the clock's participants. The real clock ignores both; a
    // virtual clock moves its time only while every participant waits on it.
    virtual void threadStarted() {}
    virtual void threadEnded() {}
};

// Converts seconds, as the protocol gives its waits, to a clock duration.
constexpr Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace tvx
