/*
 * Keeps the due moment in clock time and turns what remains of it into QTimer waits, which wake()
 * repeats until the clock has reached it.
 */
#include "platform/ClockTimer.h"

#include <algorithm>

namespace tvx {

ClockTimer::ClockTimer(Clock& clock, QObject& owner, const char* name, std::function<void()> due)
    : m_clock(clock), m_timer(new QTimer(&owner)), m_due(std::move(due)) {
    m_timer->setObjectName(QString::fromLatin1(name));
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { wake(); });
}

ClockTimer::~ClockTimer() {
    // Null if the owner already deleted its child, and deleting null does nothing.
    delete m_timer.data();
}

void ClockTimer::startAt(Clock::TimePoint at) {
    m_at = at;
    armFor(at);
}

void ClockTimer::stop() {
    if (m_timer) m_timer->stop();
}

bool ClockTimer::isActive() const {
    return m_timer && m_timer->isActive();
}

void ClockTimer::armFor(Clock::TimePoint at) {
    if (!m_timer) return;
    const Clock::Duration left = std::max(at - m_clock.now(), Clock::Duration::zero());
    // With 0.2 ms left this waits 1 ms; cut to 0, it would wake early and rearm repeatedly.
    m_timer->start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

void ClockTimer::wake() {
    if (m_clock.now() < m_at) {
        armFor(m_at);
        return;
    }
    m_due();
}

}  // namespace tvx
