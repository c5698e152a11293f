/*
 * Virtual time is one atomic count that only grows, and each delay or advance ends up in `reach`.
 * There a participant puts its target among the sleepers and waits, while another thread moves the
 * count directly. `m_awake` and the sleepers change together under `m_mutex`, so the last
 * participant to fall asleep or leave triggers the next move. The calendar has its own mutex and
 * is derived from the elapsed time.
 */
#include "testkit/VirtualClock.h"

#include <ctime>

namespace tvx {

namespace {

// The virtual clock the calling thread takes part in, if any.
thread_local const VirtualClock* t_participantOf = nullptr;

// The calendar's starting moment as broken-down time.
std::tm calendarStart(const CalendarTime& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    return tm;
}

}  // namespace

VirtualClock::VirtualClock(CalendarTime start) : m_start(start) {}

Clock::TimePoint VirtualClock::now() const {
    // `advanceTo` subtracts this same hour, so the two offsets must stay equal.
    return TimePoint{} + std::chrono::hours(1) + Duration(m_elapsed.load());
}

bool VirtualClock::isParticipant() const {
    return t_participantOf == this;
}

void VirtualClock::threadStarted() {
    std::lock_guard lock(m_mutex);
    t_participantOf = this;
    ++m_awake;
}

void VirtualClock::threadEnded() {
    std::lock_guard lock(m_mutex);
    if (t_participantOf != this) return;
    t_participantOf = nullptr;
    --m_awake;
    // The leaving thread may have been the last one awake; without this step the remaining
    // sleepers would have nobody to move the time.
    advanceWhenAllSleepLocked();
}

void VirtualClock::delay(Duration d) {
    if (d <= Duration::zero()) return;
    m_delayed += d.count();
    std::unique_lock lock(m_mutex);
    const Rep target = m_elapsed.load() + d.count();
    // `reach` locks the mutex again. If the time passes `target` in between, it simply returns.
    lock.unlock();
    reach(target);
}

void VirtualClock::advance(Duration d) {
    if (d <= Duration::zero()) return;
    std::unique_lock lock(m_mutex);
    const Rep target = m_elapsed.load() + d.count();
    lock.unlock();
    reach(target);
}

void VirtualClock::advanceTo(TimePoint t) {
    reach((t - (TimePoint{} + std::chrono::hours(1))).count());
}

void VirtualClock::reach(Rep target) {
    std::unique_lock lock(m_mutex);
    if (target <= m_elapsed.load()) return;
    if (!isParticipant()) {
        moveToLocked(target);
        return;
    }
    m_sleepers.insert(target);
    // With participants waiting for 1 s and 3 s, the second to sleep brings the count to 0 and the
    // time moves to 1 s. Only the first wakes, and 3 s is reached once it sleeps beyond that or
    // ends.
    --m_awake;
    advanceWhenAllSleepLocked();
    // Whoever moves the time past `target` takes this sleeper off the list and counts it
    // awake again, so the time cannot move on before this thread has run.
    m_moved.wait(lock, [&] { return m_elapsed.load() >= target; });
}

void VirtualClock::moveToLocked(Rep target) {
    if (target > m_elapsed.load()) m_elapsed = target;
    const Rep now = m_elapsed.load();
    bool woke = false;
    // Equal targets are separate entries, so two threads waiting for the same moment are both
    // counted awake.
    while (!m_sleepers.empty() && *m_sleepers.begin() <= now) {
        m_sleepers.erase(m_sleepers.begin());
        ++m_awake;
        woke = true;
    }
    if (woke) m_moved.notify_all();
}

void VirtualClock::advanceWhenAllSleepLocked() {
    if (m_awake == 0 && !m_sleepers.empty()) moveToLocked(*m_sleepers.begin());
}

Clock::Duration VirtualClock::elapsed() const {
    return Duration(m_elapsed.load());
}
Clock::Duration VirtualClock::totalDelayed() const {
    return Duration(m_delayed.load());
}

void VirtualClock::setCalendar(CalendarTime start) {
    std::lock_guard lock(m_calendarMutex);
    m_start = start;
    // Time that passed before this call no longer counts, so the calendar reads exactly `start`
    // now.
    m_calendarBase = elapsed();
}

void VirtualClock::setCalendarBroken(bool broken) {
    std::lock_guard lock(m_calendarMutex);
    m_broken = broken;
}

std::optional<CalendarTime> VirtualClock::localTime() const {
    std::lock_guard lock(m_calendarMutex);
    if (m_broken) return std::nullopt;
    std::tm tm = calendarStart(m_start);
    // The seconds may run past 59: 9:30:00 plus 90 s gives 90 here, which `timegm` turns into
    // 9:31:30.
    tm.tm_sec += static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(elapsed() - m_calendarBase).count());
    timegm(&tm);  // normalises the fields
    return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::int64_t VirtualClock::wallClockMs() const {
    std::lock_guard lock(m_calendarMutex);
    std::tm tm = calendarStart(m_start);
    // A negative value lets `mktime` work out whether daylight saving time applies at that date.
    tm.tm_isdst = -1;
    const std::int64_t startMs = static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
    return startMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed() - m_calendarBase).count();
}

}  // namespace tvx
