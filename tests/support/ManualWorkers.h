#pragma once
// Workers whose jobs the test runs by hand, on the test's own thread: a job posted during
// an acquisition tick runs only when the test says so, as a worker thread would run it
// beside the ticks.

#include <deque>

#include "platform/TaskRunner.h"

namespace tvx::test {

class ManualWorkers {
  public:
    // The factory to give the application.
    [[nodiscard]] TaskRunnerFactory factory();

    // Runs the jobs posted so far, including those they post; returns how many ran.
    int runPending();
    [[nodiscard]] int pending() const { return static_cast<int>(m_jobs.size()); }
    [[nodiscard]] int created() const { return m_created; }
    [[nodiscard]] int ended() const { return m_ended; }

  private:
    class Runner;
    std::deque<TaskRunner::Job> m_jobs;
    int m_created = 0;
    int m_ended = 0;
};

}  // namespace tvx::test
