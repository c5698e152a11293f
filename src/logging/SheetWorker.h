#pragma once
// Where the spreadsheet log's conversation runs: in order, one call at a time, off the
// user-interface thread. Cell writes go first; a save asked for runs once no write waits,
// so a save covers every row written before it started, and rows that arrive while it
// runs are covered by the next one. Saves are never queued twice.
//
// In the inline mode (unit tests) every job runs at once on the caller's thread, in the
// order the writer issues them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tvx {

class SheetWorker {
  public:
    enum class Mode { Inline, Thread };

    explicit SheetWorker(Mode mode);
    // Runs what is queued, then ends the thread.
    ~SheetWorker();
    SheetWorker(const SheetWorker&) = delete;
    SheetWorker& operator=(const SheetWorker&) = delete;

    // Queues `job`. Any thread.
    void post(std::function<void()> job);
    // Asks for `save` to run once no job waits. A request made while one is waiting is
    // the same request. Any thread.
    void requestSave(std::function<void()> save);
    // Drops a waiting save request (the conversation is being closed).
    void cancelSave();
    // Waits until nothing is queued or running, at most `limit`. True when idle.
    bool waitIdle(std::chrono::milliseconds limit);
    [[nodiscard]] bool threaded() const { return m_mode == Mode::Thread; }

  private:
    void run();

    const Mode m_mode;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    std::function<void()> m_save;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tvx
