// A timed run of the program's logic against simulated Instruments on pseudo-terminals:
//  1. the start-up scan of two Instruments, against the sum of the protocol's fixed waits;
//  2. the CPU share of the acquisition thread with four Instruments of 16 channels each
//     streaming for a while (default 60 s; first argument overrides, in seconds).
// The simulated Instruments run in a child process (instrument-sim) so that their work
// does not count.

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "platform/ScriptedDialogs.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A main panel that shows nothing.
class NullView final : public tvx::MainView {
public:
    void appendEventLog(const std::string&) override {}
    void setStatusLine(const std::string&) override {}
    void setLogTargetDisplay(const std::string&) override {}
    void setLogInterval(double) override {}
    void setRecordsLogged(double) override {}
    void setStateControls(bool, bool, bool) override {}
    void setModeControls(const tvx::ModeControls&) override {}
    void setSpreadsheetSwitches(int) override {}
    void refreshSetupPanel() override {}
    void quitEventLoop() override {}
    void setAcquisitionFrame(int) override {}
    void setLoggingActivity(int) override {}
    void setLoggingSetupEnabled(bool) override {}
    void openPortExclusionPanel() override {}
    void closePortExclusionPanel() override {}
};

// The system clock, adding up the fixed waits it was asked for.
class CountingClock final : public tvx::Clock {
public:
    TimePoint now() const override { return m_clock.now(); }
    void delay(Duration d) override {
        m_waits += d;
        m_clock.delay(d);
    }
    std::optional<tvx::CalendarTime> localTime() const override { return m_clock.localTime(); }
    Duration m_waits{0};

private:
    tvx::SystemClock m_clock;
};

pid_t startSimulator(const std::string& exe, const std::string& folder, const std::vector<std::string>& profiles) {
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
    for (int i = 0; i < 100 && !std::filesystem::exists(folder + "ports.conf"); ++i) std::this_thread::sleep_for(50ms);
    return pid;
}

void stopSimulator(pid_t pid, const std::string& folder) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove(folder + "ports.conf");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string sim = (std::filesystem::path(argv[0]).parent_path() / ".." / "instrument-sim").string();
    char templ[] = "/tmp/termivox-run.XXXXXX";
    const std::string folder = std::string(mkdtemp(templ)) + "/";

    CountingClock clock;
    tvx::TermiosPortProvider ports{tvx::PortMap{}};
    ports.setDataFolderSource([folder] { return folder; });
    tvx::ScriptedDialogs dialogs;
    tvx::NoBusyCursor cursor;
    NullView view;

    // The acquisition timer thread's CPU clock, taken at its first tick.
    std::atomic<clockid_t> timerCpu{0};
    std::atomic<bool> haveCpu{false};
    tvx::TimerFactory real = tvx::asyncTimerFactory();
    tvx::TimerFactory measured = [&](tvx::TimerCallback cb) {
        return real([&, cb](bool discard, double t) {
            if (!haveCpu.exchange(true)) {
                clockid_t id;
                pthread_getcpuclockid(pthread_self(), &id);
                timerCpu = id;
            }
            cb(discard, t);
        });
    };

    // 1. Scan of two Instruments.
    {
        pid_t pid = startSimulator(sim, folder, {"type=17,channels=4,serial=SCAN-1", "type=5,channels=2,serial=SCAN-2"});
        tvx::Application app(tvx::Platform{clock, ports, dialogs, cursor, [folder] { return std::optional(folder); }},
                             view);
        app.InitApplication();
        const auto start = std::chrono::steady_clock::now();
        const int found = app.ScanComPorts();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const double waits = std::chrono::duration<double>(clock.m_waits).count();
        std::printf("scan: %d Instruments in %.3f s; fixed waits %.3f s; overhead %.1f %%\n", found, took.count(),
                    waits, 100.0 * (took.count() - waits) / waits);
        app.DisconnectAll();
        stopSimulator(pid, folder);
    }

    // 2. Acquisition with 4 x 16 channels.
    {
        std::vector<std::string> four;
        for (int i = 1; i <= 4; ++i) four.push_back("type=17,channels=16,period=1.0,serial=CPU-" + std::to_string(i));
        pid_t pid = startSimulator(sim, folder, four);
        tvx::Application app(
            tvx::Platform{clock, ports, dialogs, cursor, [folder] { return std::optional(folder); }, measured}, view);
        app.InitApplication();
        app.Timer100msTick();  // scan and start
        std::printf("acquisition: %d Instruments, %d channels, running %.0f s\n", app.records.table.InstrumentCount,
                    app.records.table.TotalChannels, seconds);
        const auto start = std::chrono::steady_clock::now();
        timespec cpu0{};
        while (!haveCpu) std::this_thread::sleep_for(10ms);
        clock_gettime(timerCpu, &cpu0);
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            app.Timer100msTick();
            std::this_thread::sleep_for(100ms);
        }
        timespec cpu1{};
        clock_gettime(timerCpu, &cpu1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
        int live = 0;
        for (float v : app.DisplayReadings.values) live += v > -999.0f ? 1 : 0;
        std::printf("acquisition thread: %.3f s CPU in %.1f s = %.3f %% of one core; %d channels reading\n", cpu, wall,
                    100.0 * cpu / wall, live);
        app.ChangeDevice(0);
        app.DisconnectAll();
        stopSimulator(pid, folder);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
