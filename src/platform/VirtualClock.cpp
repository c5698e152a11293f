/*
 * Keeps virtual time as one atomic count, from which both now and localTime are derived. The
 * calendar is a start moment plus the time elapsed since it was set, under its own mutex.
 */
#include "platform/VirtualClock.h"

#include <ctime>

namespace tvx {

VirtualClock::VirtualClock(CalendarTime start) : m_start(start) {}

Clock::TimePoint VirtualClock::now() const {
    // advanceTo subtracts this same hour, so the two must change together.
    return TimePoint{} + std::chrono::hours(1) + Duration(m_elapsed.load());
}

void VirtualClock::delay(Duration d) {
    if (d <= Duration::zero()) return;
    m_delayed += d.count();
    m_elapsed += d.count();
}

void VirtualClock::advance(Duration d) {
    if (d > Duration::zero()) m_elapsed += d.count();
}

void VirtualClock::advanceTo(TimePoint t) {
    Duration::rep target = (t - (TimePoint{} + std::chrono::hours(1))).count();
    Duration::rep cur = m_elapsed.load();
    // A failed exchange reloads cur, so the loop also ends when another thread has already passed
    // the target; time never moves back.
    while (cur < target && !m_elapsed.compare_exchange_weak(cur, target)) {
    }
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
    m_calendarBase = elapsed();
}

void VirtualClock::setCalendarBroken(bool broken) {
    std::lock_guard lock(m_calendarMutex);
    m_broken = broken;
}

std::optional<CalendarTime> VirtualClock::localTime() const {
    std::lock_guard lock(m_calendarMutex);
    if (m_broken) return std::nullopt;
    std::tm tm{};
    tm.tm_year = m_start.year - 1900;
    tm.tm_mon = m_start.month - 1;
    tm.tm_mday = m_start.day;
    tm.tm_hour = m_start.hour;
    tm.tm_min = m_start.minute;
    // May run far past 59: a start at 9:30:00 with 3700 s elapsed gives 3700, which timegm turns
    // into 10:31:40.
    tm.tm_sec =
        m_start.second +
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(elapsed() - m_calendarBase).count());
    timegm(&tm);  // normalises the fields
    return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

}  // namespace tvx
