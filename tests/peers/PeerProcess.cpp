/*
 * Starts helper programs for the transfer tests and runs a peer command behind a pseudo-terminal
 * made by socat. PeerProcess owns one child pid from fork until it is reaped. SocatPeer owns the
 * socat process that way, but the peer is a descendant of socat that waitpid cannot reach, so the
 * shell script leaves its pid and exit status in files that wait and signal poll. The near end has
 * to be opened before those files can appear.
 */
#include "PeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace tvx::peers {

using namespace std::chrono_literals;

// SIGKILL cannot be caught, so the blocking waitpid ends soon and leaves no zombie. The guard
// matters: kill with pid -1 would signal every process the user may signal.
PeerProcess::~PeerProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
    if (this != &other) {
        this->~PeerProcess();
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

bool PeerProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        const std::filesystem::path& stdio, const std::filesystem::path& log) {
    // A second start would overwrite the pid of a child still to be reaped.
    if (m_pid > 0 || argv.empty()) return false;
    std::vector<char*> args;
    // execvp wants writable, null-terminated pointers. They point into this copy, and all strings
    // are built before the fork because allocating in the child is not async-signal-safe.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string in = stdio.empty() ? std::string("/dev/null") : stdio.string();
    const std::string err = log.empty() ? std::string("/dev/null") : log.string();
    const std::string dir = cwd.string();

    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        const int io = ::open(in.c_str(), O_RDWR | O_NOCTTY);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // One descriptor serves input and output, hence O_RDWR above. The opens come before chdir,
        // so relative paths resolve against the parent's directory.
        if (io < 0 || e < 0 || ::dup2(io, 0) < 0 || ::dup2(io, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::setsid();
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // True means only that the fork worked; a failed exec shows up later as exit status 127 from
    // wait.
    m_pid = pid;
    return true;
}

// Empty means no child, or one still running at the limit; -1 means it died by a signal or waitpid
// failed. The deadline is tested after waitpid, so a limit of 0 still checks once.
std::optional<int> PeerProcess::wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Once reaped, the pid may be reused, so it must not be signalled again.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0) {
            m_pid = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void PeerProcess::signal(int sig) const {
    if (m_pid > 0) ::kill(m_pid, sig);
}

namespace {

// A missing file reads as empty, which the polling callers take as "not yet".
std::string readText(const std::filesystem::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

SocatPeer::SocatPeer(const std::filesystem::path& folder, const std::string& command)
    : m_folder(folder), m_line(folder / "line") {
    // The shell keeps the peer's pid and exit status. A command started with '&' would read
    // /dev/null: its input comes from the pipe kept as descriptor 3.
    const std::string script = "exec 3<&0; " + command +
                               " <&3 3<&- 2>>peer.log & echo $! > peer.pid; wait $!; " +
                               "echo $? > peer.status";
    // wait-slave: socat starts the peer only once the near end is opened, so the peer's
    // first bytes reach whoever opens it.
    const std::string nearEnd =
        "pty,raw,echo=0,wait-slave,pty-interval=0.01,link=" + m_line.string();
    if (!m_socat.start({"socat", nearEnd, "SYSTEM:" + script + ",pipes"}, folder, {},
                       folder / "socat.log")) {
        return;
    }
    // Up to 500 waits of 10 ms, about 5 s, for the link to appear; after that the peer stays not
    // ready.
    for (int i = 0; i < 500 && !m_ready; ++i) {
        m_ready = std::filesystem::exists(m_line);
        if (!m_ready) std::this_thread::sleep_for(10ms);
    }
}

pid_t SocatPeer::peerPid() const {
    if (m_peer <= 0) {
        for (int i = 0; i < 200; ++i) {
            const std::string pid = readText(m_folder / "peer.pid");
            // The newline proves the number is complete: a partial "12" of "1234" would name
            // another process.
            if (!pid.empty() && pid.back() == '\n') {
                m_peer = static_cast<pid_t>(std::stol(pid));
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    return m_peer;
}

SocatPeer::~SocatPeer() {
    if (m_socat.running() && !wait(0ms)) {
        // Checking for the pid file first spares the 2 s wait in peerPid when the peer never
        // started.
        if (m_peer > 0 || std::filesystem::exists(m_folder / "peer.pid")) signal(SIGKILL);
        m_socat.signal(SIGTERM);
        (void)m_socat.wait(2000ms);
    }
}

// The status is the shell's, so a peer killed by SIGTERM gives 143 (128 + 15), not -1.
std::optional<int> SocatPeer::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string status = readText(m_folder / "peer.status");
        if (!status.empty() && status.back() == '\n') {
            (void)m_socat.wait(2000ms);
            return std::stoi(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void SocatPeer::signal(int sig) const {
    if (const pid_t pid = peerPid(); pid > 0) ::kill(pid, sig);
}

std::string SocatPeer::log() const {
    return readText(m_folder / "peer.log");
}

bool programAvailable(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // For "/usr/bin:/bin" the first colon is at 8, so the next search starts at 9 and the last
    // entry ends the loop.
    while (at <= dirs.size()) {
        const std::size_t end = dirs.find(':', at);
        const std::string dir =
            dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

}  // namespace tvx::peers
