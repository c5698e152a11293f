#pragma once
// A TaskRunner with a thread of its own, started with the runner and joined when it is
// destroyed.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/TaskRunner.h"

namespace tvx {

class WorkerThread final : public TaskRunner {
  public:
    WorkerThread();
    // Waits for the job that runs (the jobs own their time-outs), drops the others and
    // joins the thread. Must not be called from a job.
    ~WorkerThread() override;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void post(Job job) override;

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once everything above exists
};

// The program's factory: a WorkerThread each time.
[[nodiscard]] TaskRunnerFactory workerThreadFactory();

}  // namespace tvx
