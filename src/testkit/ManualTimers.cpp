/*
 * Keeps the callback of the latest timer in the ManualTimers object itself, so tick() reaches it
 * directly and a Handle only serves to end it.
 */
#include "testkit/ManualTimers.h"

namespace tvx {

class ManualTimers::Handle final : public TimerHandle {
  public:
    explicit Handle(ManualTimers& owner) : m_owner(owner) {}
    ~Handle() override { discard(); }
    void discard() override {
        if (m_done) return;
        m_done = true;
        // Moved out and cleared before the final call, so live() is already false while the
        // callback runs with true.
        TimerCallback cb = std::move(m_owner.m_callback);
        m_owner.m_callback = nullptr;
        ++m_owner.m_discarded;
        if (cb) cb(true, m_owner.m_time);
    }

  private:
    ManualTimers& m_owner;
    bool m_done = false;
};

TimerFactory ManualTimers::factory() {
    return [this](TimerCallback cb) -> std::unique_ptr<TimerHandle> {
        m_callback = std::move(cb);
        m_time = 0.0;
        ++m_created;
        return std::make_unique<Handle>(*this);
    };
}

void ManualTimers::tick() {
    if (!m_callback) return;
    m_time += 0.1;
    m_callback(false, m_time);
}

}  // namespace tvx
