#pragma once
// Runs the event loop until a condition holds. The limit only keeps a broken test from
// hanging; nothing is measured.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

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

}  // namespace tvx::test
