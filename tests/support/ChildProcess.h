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
    // The same, with standard output into a pipe whose read end is outputPipe().
    [[nodiscard]] bool startPiped(const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  const std::string& errFile);
    // The read end of the output pipe, -1 when there is none (or it was closed).
    [[nodiscard]] int outputPipe() const { return m_pipe; }
    // Reads the output pipe until `count` lines came or `limit` passed; the lines read.
    [[nodiscard]] std::vector<std::string> readLines(int count, std::chrono::milliseconds limit);
    // Closes the read end: the program's next write to it fails, as after `| head`.
    void closeOutputPipe();
    void signal(int signalNumber) const;
    // The exit code once the program ended within `limit` (128 + n after signal n),
    // nullopt while it still runs.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds limit);

    [[nodiscard]] pid_t pid() const { return m_pid; }

  private:
    [[nodiscard]] bool spawn(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment,
                             const std::string& outFile, const std::string& errFile, int outFd);

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::optional<int> m_exit;
};

}  // namespace tvx::test
