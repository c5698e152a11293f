/*
 * Runs posted jobs one after another on a worker thread, or directly in the caller in inline mode.
 * post and requestSave store work under m_mutex and wake run(), which calls it with the mutex
 * released; m_busy keeps waitIdle from reporting idle while a job still executes.
 */
#include "logging/SheetWorker.h"

namespace tvx {

SheetWorker::SheetWorker(Mode mode) : m_mode(mode) {
    if (m_mode == Mode::Thread) m_thread = std::thread([this] { run(); });
}

SheetWorker::~SheetWorker() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SheetWorker::post(std::function<void()> job) {
    if (m_mode == Mode::Inline) {
        job();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void SheetWorker::requestSave(std::function<void()> save) {
    if (m_mode == Mode::Inline) {
        save();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_save) m_save = std::move(save);
    }
    m_wake.notify_all();
}

void SheetWorker::cancelSave() {
    std::lock_guard lock(m_mutex);
    m_save = nullptr;
}

bool SheetWorker::waitIdle(std::chrono::milliseconds limit) {
    if (m_mode == Mode::Inline) return true;
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_save && !m_busy; });
}

void SheetWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A stop does not cut the queue short: waiting jobs and a waiting save are taken first,
        // and the loop ends once both are gone.
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty() || m_save; });
        std::function<void()> next;
        if (!m_jobs.empty()) {
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        } else if (m_save) {
            next = std::move(m_save);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly
            // before the tests of m_save run again.
            m_save = nullptr;
        } else {
            break;  // stopping, nothing left
        }
        m_busy = true;
        lock.unlock();
        next();
        lock.lock();
        m_busy = false;
        if (m_jobs.empty() && !m_save) m_idle.notify_all();
    }
    m_idle.notify_all();
}

}  // namespace tvx
