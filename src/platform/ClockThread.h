#pragma once
// A thread that waits on a clock side by side with other threads (the per-port threads of
// the scan). On the real clock it is a plain thread; on a virtual clock it is one of the
// clock's participants for its whole life, so virtual time moves only while it, and every
// other participant, waits.

#include <future>
#include <thread>
#include <utility>

#include "platform/Clock.h"

namespace tvx {

class ClockThread {
  public:
    ClockThread() = default;

    // Starts `body` on a new thread and returns once that thread counts as a participant
    // of `clock`: the clock cannot move on without it even when the caller waits on the
    // clock right after. `clock` must outlive the thread.
    template <typename Body>
    ClockThread(Clock& clock, Body body) {
        std::promise<void> started;
        std::future<void> ready = started.get_future();
        m_thread =
            std::thread([&clock, body = std::move(body), started = std::move(started)]() mutable {
                clock.threadStarted();
                started.set_value();
                body();
                clock.threadEnded();
            });
        ready.wait();
    }

    ClockThread(ClockThread&& other) noexcept = default;
    ClockThread& operator=(ClockThread&& other) noexcept {
        join();
        m_thread = std::move(other.m_thread);
        return *this;
    }
    ClockThread(const ClockThread&) = delete;
    ClockThread& operator=(const ClockThread&) = delete;

    // Joins the thread.
    ~ClockThread() { join(); }

    // Waits until the body has returned. Harmless when already joined.
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::thread m_thread;
};

}  // namespace tvx
