#pragma once
// The acquisition timer: a thread of its own that calls a callback at a fixed rate on
// std::chrono::steady_clock, and delivers one discard event when it is stopped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tvx {

class AsyncTimer {
  public:
    enum class Event { Tick, Discard };

    // Called on the timer thread with the event and the timer's time: seconds since the
    // timer was created, from the steady clock. Must not throw, must not destroy the
    // timer, and must not wait on the thread that will call discard().
    using Callback = std::function<void(Event event, double timeSeconds)>;

    static constexpr std::chrono::milliseconds kDefaultInterval{100};
    static constexpr int kMaxCatchUpTicks = 10;

    // Starts the thread at once. The first tick comes one `interval` after creation,
    // then one every `interval` on a fixed schedule (tick k at creation + k x interval),
    // and the time passed with tick k is k x interval. Ticks missed by a late wake-up or
    // a slow callback follow at once, up to kMaxCatchUpTicks of them; a longer stall
    // skips the missed ticks and keeps the phase.
    // A non-positive `interval` is replaced by kDefaultInterval.
    explicit AsyncTimer(Callback callback, std::chrono::nanoseconds interval = kDefaultInterval);

    // Discards the timer (see discard()).
    ~AsyncTimer();

    AsyncTimer(const AsyncTimer&) = delete;
    AsyncTimer& operator=(const AsyncTimer&) = delete;

    // Stops the timer: wakes the sleeping thread, waits for a tick callback that is
    // running to return, has the timer thread deliver exactly one Event::Discard to the
    // callback, and joins the thread; no tick follows. Returns as soon as that is done,
    // without waiting out the interval. Safe from any thread and safe to call again
    // (later calls return once the first has finished). Called from inside the callback
    // it only requests the stop: the discard event follows when the callback returns.
    void discard();

    // True until discard() has been requested. Thread-safe.
    [[nodiscard]] bool active() const;

    [[nodiscard]] std::chrono::nanoseconds interval() const { return m_interval; }

  private:
    void run();
    [[nodiscard]] double secondsSinceStart() const;

    const Callback m_callback;
    const std::chrono::nanoseconds m_interval;
    const std::chrono::steady_clock::time_point m_start;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread::id m_threadId;  // set by the timer thread when it starts

    std::mutex m_joinMutex;  // serialises the join of concurrent discard() calls
    std::thread m_thread;    // last member: started once everything else is built
};

}  // namespace tvx
