#pragma once
// Real peers for the serial tests and the timed runs: a pseudo-terminal pair made by socat,
// and lrzsz programs (rx, sx) run on one end of it as child processes.
//
// Plain POSIX; no test framework, so the timed runs in bench/ use it as well.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx::peers {

// A child process with its standard input and output on a device or file, its standard
// error in a log file and its own working folder. Killed (SIGKILL) and reaped on
// destruction if it still runs.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    PeerProcess(PeerProcess&& other) noexcept;
    PeerProcess& operator=(PeerProcess&& other) noexcept;

    // Starts `argv` (argv[0] looked up in PATH). `stdio` is opened read-write for standard
    // input and output; an empty `stdio` leaves them on /dev/null. False when it cannot start.
    [[nodiscard]] bool start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                             const std::filesystem::path& stdio, const std::filesystem::path& log);

    // Waits at most `limit` for the child to end. Its exit status (0..255), -1 when it was
    // ended by a signal, nullopt when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);

    // Sends `signal` to the child if it still runs.
    void signal(int signal) const;
    [[nodiscard]] bool running() const { return m_pid > 0; }
    [[nodiscard]] pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

// A peer program on the far end of a pseudo-terminal made by socat: the near end is a real
// pseudo-terminal ("<folder>/line") that the program under test opens like a serial port;
// socat relays it to the peer's standard input and output through pipes. (Pipes, not a
// second pseudo-terminal: lrzsz flushes its terminal when it exits, and on a pseudo-terminal
// that throws away its last answer before socat has read it.)
class SocatPeer {
  public:
    // Runs `command` (one simple /bin/sh command: a program and its arguments) in `folder`,
    // standard error to
    // "<folder>/peer.log". Check ready() afterwards.
    SocatPeer(const std::filesystem::path& folder, const std::string& command);
    ~SocatPeer();
    SocatPeer(const SocatPeer&) = delete;
    SocatPeer& operator=(const SocatPeer&) = delete;

    // True once the near end exists; the peer program starts when it is opened.
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const std::filesystem::path& line() const { return m_line; }

    // Waits at most `limit` for the peer program to end: its exit status (0..255, 128+n
    // after signal n), or nullopt when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);

    // Sends `signal` to the peer program.
    void signal(int signal) const;

    // The peer's standard error so far.
    [[nodiscard]] std::string log() const;

  private:
    // The peer program's pid, once the shell wrote it (waits up to 2 s).
    pid_t peerPid() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_line;
    PeerProcess m_socat;
    mutable pid_t m_peer = -1;
    bool m_ready = false;
};

// True when `program` is found in PATH.
[[nodiscard]] bool programAvailable(const std::string& program);

}  // namespace tvx::peers
