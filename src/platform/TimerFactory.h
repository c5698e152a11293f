#pragma once
// How the program creates its 0.1 s acquisition timer: the real AsyncTimer thread in the
// program, a timer the test ticks by hand in unit tests.

#include <functional>
#include <memory>

namespace tvx {

// Called on the timer's thread: `discard` false for a tick with the timer's time in
// seconds, true once when the timer is discarded.
using TimerCallback = std::function<void(bool discard, double timeSeconds)>;

class TimerHandle {
  public:
    virtual ~TimerHandle() = default;
    // Stops the timer; a running tick finishes first, then the discard event is
    // delivered and no tick follows. Returns when that is done.
    virtual void discard() = 0;
};

using TimerFactory = std::function<std::unique_ptr<TimerHandle>(TimerCallback)>;

// Creates real AsyncTimers ticking every 0.1 s.
[[nodiscard]] TimerFactory asyncTimerFactory();

}  // namespace tvx
