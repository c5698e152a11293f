#pragma once
// What the timed runs and benchmarks share: a clock that adds up its fixed waits, and
// instrument-sim started as a child process.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "model/NullMainView.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"
#include "testkit/ScriptedDialogs.h"

extern char** environ;

namespace tvx::bench {

using namespace std::chrono_literals;

// The system clock, adding up the fixed waits it was asked for.
class CountingClock final : public Clock {
  public:
    TimePoint now() const override { return m_clock.now(); }
    void delay(Duration d) override {
        m_waits += d;
        m_clock.delay(d);
    }
    std::optional<CalendarTime> localTime() const override { return m_clock.localTime(); }
    std::int64_t wallClockMs() const override { return m_clock.wallClockMs(); }
    Duration m_waits{0};

  private:
    SystemClock m_clock;
};

inline pid_t startSimulator(const std::string& exe, const std::string& folder,
                            const std::vector<std::string>& profiles) {
    std::vector<std::string> args{exe, "--data-folder", folder};
    for (const auto& p : profiles) {
        args.push_back("--instrument");
        args.push_back(p);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    for (int i = 0; i < 100 && !std::filesystem::exists(folder + "ports.conf"); ++i)
        std::this_thread::sleep_for(50ms);
    return pid;
}

inline void stopSimulator(pid_t pid, const std::string& folder) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove(folder + "ports.conf");
}

// The instrument-sim program next to the benchmark programs.
inline std::string simulatorPath(const char* argv0) {
    return (std::filesystem::path(argv0).parent_path() / ".." / "instrument-sim").string();
}

// What a timed run of the program's logic needs: a temporary data folder whose port map
// instrument-sim writes, the termios ports reading it, and seams that show nothing.
struct RunRig {
    explicit RunRig(const char* name) {
        std::string templ = "/tmp/termivox-" + std::string(name) + ".XXXXXX";
        folder = std::string(mkdtemp(templ.data())) + "/";
        ports.setDataFolderSource([this] { return folder; });
    }
    ~RunRig() { std::filesystem::remove_all(folder); }

    [[nodiscard]] Platform platform(TimerFactory timers = {}) {
        return Platform{clock,
                        ports,
                        dialogs,
                        cursor,
                        [this] { return std::optional(folder); },
                        std::move(timers)};
    }

    std::string folder;
    CountingClock clock;
    TermiosPortProvider ports{PortMap{}};
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    NullMainView view;
};

}  // namespace tvx::bench
