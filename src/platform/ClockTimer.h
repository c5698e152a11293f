#pragma once
// A single-shot timer of the user-interface thread whose moment is a time of the Clock (the
// paces and throttles of the alarm outlets). A QTimer wakes it; at each wake-up the clock
// decides: before the moment (a coarse QTimer's early wake-up, or a virtual clock that has
// not got there yet) it waits again for the rest, else it runs its callback, once.
//
// The QTimer is a child of `owner` named `name`: a test on a VirtualClock moves the clock,
// then wakes that timer at once (QTimer::start(0)) rather than waiting for it in real time.
//
// Threading: create, use and destroy it on the thread of `owner`, which runs a Qt event
// loop; the callback runs there, never from inside startAt() or stop().

#include <QPointer>
#include <QTimer>
#include <functional>

#include "platform/Clock.h"

namespace tvx {

class ClockTimer {
  public:
    ClockTimer(Clock& clock, QObject& owner, const char* name, std::function<void()> due);
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // Runs the callback once the clock has reached `at`: at the next pass of the event loop
    // when it has already. A running timer takes the new moment instead of its own.
    void startAt(Clock::TimePoint at);
    void stop();
    [[nodiscard]] bool isActive() const;

  private:
    void wake();
    // Lets the QTimer wake it when `at` should have come (rounded up to milliseconds).
    void armFor(Clock::TimePoint at);

    Clock& m_clock;
    QPointer<QTimer> m_timer;  // a child of the owner, gone with it at the latest
    Clock::TimePoint m_at{};
    std::function<void()> m_due;
};

}  // namespace tvx
