/*
 * Hands out task runners that share one queue, which runPending() empties on the caller's thread.
 * The factory and its runners refer to this object, so it must outlive them.
 */
#include "ManualWorkers.h"

namespace tvx::test {

class ManualWorkers::Runner final : public TaskRunner {
  public:
    explicit Runner(ManualWorkers& owner) : m_owner(owner) {}
    // As a worker thread: the jobs not started are dropped.
    ~Runner() override {
        m_owner.m_jobs.clear();
        ++m_owner.m_ended;
    }
    void post(Job job) override { m_owner.m_jobs.push_back(std::move(job)); }

  private:
    ManualWorkers& m_owner;
};

TaskRunnerFactory ManualWorkers::factory() {
    return [this]() -> std::unique_ptr<TaskRunner> {
        ++m_created;
        return std::make_unique<Runner>(*this);
    };
}

int ManualWorkers::runPending() {
    int n = 0;
    while (!m_jobs.empty()) {
        TaskRunner::Job job = std::move(m_jobs.front());
        // Taken off the queue before it runs, since a job may post more jobs or end its runner,
        // which clears the queue.
        m_jobs.pop_front();
        job();
        ++n;
    }
    return n;
}

}  // namespace tvx::test
