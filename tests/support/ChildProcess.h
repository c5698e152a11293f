#pragma once
// A program the test runs as a child process (the real termivox, instrument-sim), with
// extra environment variables and its output in files. Killed at the end of the test if
// it still runs.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tvx::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `environment` holds "NAME=value" items added to (or replacing) the test's own.
    // Standard output and standard error go to `outFile` and `errFile` ("" keeps them).
    [[nodiscard]] bool start(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment = {},
                             const std::string& outFile = {}, const std::string& errFile = {});
    void signal(int signalNumber) const;
    // The exit code once the program ended within `limit` (128 + n after signal n),
    // nullopt while it still runs.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds limit);

    [[nodiscard]] pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

}  // namespace tvx::test
