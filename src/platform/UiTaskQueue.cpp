/*
 * Passes tasks from posting threads to the caller of runPending. Tasks and the wake-up run outside
 * the lock, so both may call back into the queue.
 */
#include "platform/UiTaskQueue.h"

namespace tvx {

void UiTaskQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(m_mutex);
    m_wakeUp = std::move(wakeUp);
}

void UiTaskQueue::post(Task task) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(m_mutex);
        const bool wasEmpty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        // Three posts in a row to an empty queue give one wake-up.
        if (wasEmpty) wakeUp = m_wakeUp;
    }
    if (wakeUp) wakeUp();
}

int UiTaskQueue::runPending() {
    int run = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) return run;
            task = std::move(m_tasks.front());
            // Removed before it runs, so a nested runPending starts with the next task.
            m_tasks.pop_front();
        }
        if (task) task();
        ++run;
    }
}

bool UiTaskQueue::empty() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.empty();
}

}  // namespace tvx
