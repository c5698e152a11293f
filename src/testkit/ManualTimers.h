#pragma once
// The acquisition timer of tests and fuzz targets, ticked by hand: no thread of its own,
// each tick delivered on the caller's thread with 0.1 s more of timer time. One live timer
// at a time (the application makes one per acquisition run); the factory's owner must
// outlive the timers it made.

#include "platform/TimerFactory.h"

namespace tvx {

class ManualTimers {
  public:
    // The factory to give the application.
    [[nodiscard]] TimerFactory factory();

    // Delivers one tick to the live timer, if any; its time advances by 0.1 s.
    void tick();
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    [[nodiscard]] bool live() const { return m_callback != nullptr; }
    [[nodiscard]] int created() const { return m_created; }
    [[nodiscard]] int discarded() const { return m_discarded; }

  private:
    class Handle;
    TimerCallback m_callback;
    double m_time = 0.0;
    int m_created = 0;
    int m_discarded = 0;
};

}  // namespace tvx
