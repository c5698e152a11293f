#pragma once
#include <atomic>
#include <mutex>

#include "platform/Clock.h"

namespace tvx {

// A clock for unit tests: time stands still until a delay or an explicit advance moves
// it, so a 0.81 s block read costs nothing. The calendar starts at a settable moment
// and moves with the virtual time. Thread-safe.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(CalendarTime start = {2026, 12, 14, 9, 30, 0});

    [[nodiscard]] TimePoint now() const override;
    void delay(Duration d) override;
    [[nodiscard]] std::optional<CalendarTime> localTime() const override;

    void advance(Duration d);
    // Moves the time forward to `t`; a time in the past changes nothing.
    void advanceTo(TimePoint t);
    // Total of all delays and advances since construction.
    [[nodiscard]] Duration elapsed() const;
    // Sum of the durations passed to delay() only (the fixed waits).
    [[nodiscard]] Duration totalDelayed() const;

    void setCalendar(CalendarTime start);
    // Makes localTime() report failure, as a system without a readable clock.
    void setCalendarBroken(bool broken);

  private:
    std::atomic<Duration::rep> m_elapsed{0};
    std::atomic<Duration::rep> m_delayed{0};
    mutable std::mutex m_calendarMutex;
    CalendarTime m_start;
    Duration m_calendarBase{0};
    bool m_broken = false;
};

}  // namespace tvx
