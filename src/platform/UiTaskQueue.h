#pragma once
// Work that other threads hand to the user-interface thread: a long operation running on
// a worker of its own reports its progress and its end through here, and the user-
// interface thread runs the tasks in the order they were posted.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tvx {

class UiTaskQueue {
  public:
    using Task = std::function<void()>;

    // Called from the posting thread each time the queue turns from empty to non-empty,
    // so the program can wake its event loop (which then calls runPending()). Set it
    // before any worker posts; an empty function removes it.
    void setWakeUp(std::function<void()> wakeUp);

    // Queues `task`. Any thread; never blocks on the user-interface thread.
    void post(Task task);

    // Runs the queued tasks one by one in posting order, including tasks posted while
    // they run. A task may open a modal dialog whose event loop calls runPending() again:
    // each task still runs exactly once. Returns the number of tasks run. User-interface
    // thread only.
    int runPending();

    [[nodiscard]] bool empty() const;

  private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::function<void()> m_wakeUp;
};

}  // namespace tvx
