#include "platform/AsyncTimer.h"

namespace tvx {

AsyncTimer::AsyncTimer(Callback callback, std::chrono::nanoseconds interval)
    : m_callback(std::move(callback)),
      m_interval(interval > std::chrono::nanoseconds::zero() ? interval : kDefaultInterval),
      m_start(std::chrono::steady_clock::now()),
      m_thread([this] { run(); }) {}

AsyncTimer::~AsyncTimer() {
    discard();
}

void AsyncTimer::discard() {
    bool onTimerThread = false;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        onTimerThread = std::this_thread::get_id() == m_threadId;
    }
    m_wake.notify_all();
    // From the callback itself the thread cannot join itself; it sees the stop flag as
    // soon as the callback returns.
    if (onTimerThread) return;
    std::lock_guard joinLock(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

bool AsyncTimer::active() const {
    std::lock_guard lock(m_mutex);
    return !m_stop;
}

double AsyncTimer::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void AsyncTimer::run() {
    {
        std::lock_guard lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    auto next = m_start + m_interval;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, next, [this] { return m_stop; })) break;
        }
        // The tick carries its own place on the schedule, so the time stamps keep their
        // spacing even when the thread woke late.
        if (m_callback)
            m_callback(Event::Tick, std::chrono::duration<double>(next - m_start).count());

        next += m_interval;
        const auto now = std::chrono::steady_clock::now();
        if (now - next > m_interval * kMaxCatchUpTicks) {
            // Far behind (the machine stalled): skip the missed ticks and keep the phase.
            next += m_interval * ((now - next) / m_interval + 1);
        }
        // A few ticks behind (a late wake-up): they follow at once, so no tick is lost.
    }
    if (m_callback) m_callback(Event::Discard, secondsSinceStart());
}

}  // namespace tvx
