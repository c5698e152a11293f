/*
 * Adapts AsyncTimer to the TimerHandle interface, so callers depend only on a factory and a
 * callback.
 */
#include "platform/TimerFactory.h"

#include "platform/AsyncTimer.h"

namespace tvx {

namespace {

class AsyncTimerHandle final : public TimerHandle {
  public:
    explicit AsyncTimerHandle(TimerCallback callback)
        : m_timer([cb = std::move(callback)](AsyncTimer::Event e, double t) {
              // Any event other than Discard reaches the callback as a tick, with the flag false.
              cb(e == AsyncTimer::Event::Discard, t);
          }) {}
    void discard() override { m_timer.discard(); }

  private:
    AsyncTimer m_timer;
};

}  // namespace

TimerFactory asyncTimerFactory() {
    return [](TimerCallback callback) -> std::unique_ptr<TimerHandle> {
        return std::make_unique<AsyncTimerHandle>(std::move(callback));
    };
}

}  // namespace tvx
