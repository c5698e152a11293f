#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/Clock.h"

namespace tvx {

// A clock for unit tests: time stands still until a delay or an explicit advance moves
// it, so a 0.81 s block read costs nothing. The calendar starts at a settable moment
// and moves with the virtual time. Thread-safe.
//
// Several threads can wait on it side by side as they would on the real clock. A thread
// that is a participant (between threadStarted() and threadEnded(), see ClockThread) and
// calls delay(), advance() or advanceTo() sleeps until the virtual time reaches its
// moment; the time moves only when every participant sleeps, and then straight to the
// earliest moment one of them waits for. So two participants that each wait 1 s end
// together after 1 s of virtual time, whatever the machine's load.
//
// A thread that is no participant (the test's own thread) moves the time at once with
// each delay or advance, and wakes the participants whose moment has come. A participant
// must not block on anything but this clock for long (a lock held briefly is fine): while
// it runs, the time stands still.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(CalendarTime start = {2026, 12, 14, 9, 30, 0});

    [[nodiscard]] TimePoint now() const override;
    void delay(Duration d) override;
    [[nodiscard]] std::optional<CalendarTime> localTime() const override;
    // The calendar's moment (read as local time) plus the virtual time since it was set.
    [[nodiscard]] std::int64_t wallClockMs() const override;
    void threadStarted() override;
    void threadEnded() override;

    void advance(Duration d);
    // Moves the time forward to `t`; a time in the past changes nothing.
    void advanceTo(TimePoint t);
    // Total of all delays and advances since construction (the virtual time that passed).
    [[nodiscard]] Duration elapsed() const;
    // Sum of the durations passed to delay() only (the fixed waits), from every thread.
    [[nodiscard]] Duration totalDelayed() const;

    void setCalendar(CalendarTime start);
    // Makes localTime() report failure, as a system without a readable clock.
    void setCalendarBroken(bool broken);

  private:
    using Rep = Duration::rep;
    [[nodiscard]] bool isParticipant() const;
    // Participant: sleeps until the time reaches `target`. Others: moves the time there.
    void reach(Rep target);
    // Moves the time to `target` when later, and wakes the sleepers whose moment came.
    void moveToLocked(Rep target);
    // When every participant sleeps, moves the time to the earliest moment awaited.
    void advanceWhenAllSleepLocked();

    std::atomic<Rep> m_elapsed{0};  // written under m_mutex, read without it
    std::atomic<Rep> m_delayed{0};
    std::mutex m_mutex;
    std::condition_variable m_moved;
    int m_awake = 0;                // participants not sleeping on the clock
    std::multiset<Rep> m_sleepers;  // the moments the sleeping participants wait for

    mutable std::mutex m_calendarMutex;
    CalendarTime m_start;
    Duration m_calendarBase{0};
    bool m_broken = false;
};

}  // namespace tvx
