/*
 * Runs posted jobs one at a time, in posting order, on one thread that sleeps while the queue is
 * empty.
 */
#include "platform/WorkerThread.h"

namespace tvx {

WorkerThread::WorkerThread() : m_thread([this] { run(); }) {}

WorkerThread::~WorkerThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void WorkerThread::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkerThread::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Tested before the queue, so stopping wins over waiting jobs.
            if (m_stop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs unlocked, so a job may post more jobs and the destructor can set m_stop meanwhile.
        job();
    }
}

TaskRunnerFactory workerThreadFactory() {
    return [] { return std::make_unique<WorkerThread>(); };
}

}  // namespace tvx
