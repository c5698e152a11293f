/*
 * Runs a program through posix_spawn and follows it until its exit status is collected. start()
 * and startPiped() both end in spawn(), which builds the environment and the redirections;
 * startPiped() also keeps the read end of a pipe for readLines(). wait() stores the status in
 * m_exit, and signal() and the destructor check it so that a process already reaped is left alone.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tvx::test {

ChildProcess::~ChildProcess() {
    // The blocking waitpid after the kill leaves no zombie behind. Once wait() has stored an exit
    // code the pid is no longer ours, and the system may have given it to another process.
    if (m_pid > 0 && !m_exit) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    closeOutputPipe();
}

bool ChildProcess::start(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& outFile,
                         const std::string& errFile) {
    return spawn(args, environment, outFile, errFile, -1);
}

bool ChildProcess::startPiped(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment,
                              const std::string& errFile) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child, where only the copy made as descriptor 1
    // survives the exec. The write end is closed here after the spawn, or readLines() would never
    // see the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const bool ok = spawn(args, environment, {}, errFile, fds[1]);
    ::close(fds[1]);
    if (ok) {
        m_pipe = fds[0];
    } else {
        ::close(fds[0]);
    }
    return ok;
}

std::vector<std::string> ChildProcess::readLines(int count, std::chrono::milliseconds limit) {
    std::vector<std::string> lines;
    std::string current;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_pipe >= 0 && static_cast<int>(lines.size()) < count) {
        // Worked out afresh each round, so that many small reads cannot stretch the total beyond
        // `limit`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{m_pipe, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        // One byte at a time: nothing beyond the last line wanted is taken from the pipe.
        if (::read(m_pipe, &c, 1) != 1) break;
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Text after the last newline is dropped when the time or the output ends in the middle of a
    // line.
    return lines;
}

void ChildProcess::closeOutputPipe() {
    if (m_pipe >= 0) ::close(m_pipe);
    m_pipe = -1;
}

bool ChildProcess::spawn(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& outFile,
                         const std::string& errFile, int outFd) {
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e,
                               eq != nullptr ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
        bool replaced = false;
        // The "=" is part of the comparison: an own "A=1" replaces the inherited "A=0" but leaves
        // "AB=2" in place.
        for (const std::string& own : environment)
            replaced = replaced || own.rfind(name + "=", 0) == 0;
        if (!replaced) env.emplace_back(*e);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, as those of argv do into `args`, so neither
    // may change before posix_spawn has returned.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else if (!outFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    if (!errFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // A program started by a shell into a pipe has SIGPIPE at its default (ending the
    // program), whatever this test process set for itself (libmosquitto ignores it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (outFd >= 0) {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    // argv[0] is taken as a path, without a search through PATH, so `args` needs at least the
    // program's path.
    const int rc = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

void ChildProcess::signal(int signalNumber) const {
    if (m_pid > 0 && !m_exit) ::kill(m_pid, signalNumber);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (m_exit || m_pid <= 0) return m_exit;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit;
        }
        // Checked after waitpid, so a `limit` of zero still looks at the program once.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace tvx::test
