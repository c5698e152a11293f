#pragma once
// Work handed off the calling thread and run one job at a time, in the order posted: a
// worker thread in the program (WorkerThread), a queue the test runs by hand in unit tests.

#include <functional>
#include <memory>

namespace tvx {

class TaskRunner {
  public:
    using Job = std::function<void()>;

    // Ends the runner: a job that runs is finished, jobs not started are dropped.
    virtual ~TaskRunner() = default;

    // Queues `job` and returns at once, without waiting for it or for a job that runs.
    // Any thread.
    virtual void post(Job job) = 0;
};

// Creates a runner; the owner creates it when it first has work.
using TaskRunnerFactory = std::function<std::unique_ptr<TaskRunner>()>;

}  // namespace tvx
