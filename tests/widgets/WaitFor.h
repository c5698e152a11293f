#pragma once
// Runs the event loop until a condition holds. The limit only keeps a broken test from
// hanging; nothing is measured.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace tvx::test {

template <typename Condition>
[[nodiscard]] bool waitFor(Condition condition, int limitMs = 5000) {
    QDeadlineTimer limit(limitMs);
    while (!condition()) {
        if (limit.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Wakes the ClockTimer that `owner` names `name` (platform/ClockTimer.h) at once, when it
// runs, and returns once the event loop has delivered the wake-up; false when it does not
// run. The timer's clock, not the time that passed, then decides whether its moment has
// come: a test on a VirtualClock moves the clock, then wakes the timer.
inline bool wakeClockTimer(QObject& owner, const char* name) {
    auto* timer = owner.findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (timer == nullptr || !timer->isActive()) return false;
    bool woken = false;
    const auto connection = QObject::connect(timer, &QTimer::timeout, [&woken] { woken = true; });
    timer->start(0);
    const bool delivered = waitFor([&woken] { return woken; });
    QObject::disconnect(connection);
    return delivered;
}

}  // namespace tvx::test
