// A timed run of the program's logic against simulated Instruments on pseudo-terminals:
//  1. the start-up scan of two Instruments, against the sum of the protocol's fixed waits;
//  2. the CPU share of the acquisition thread with four Instruments of 16 channels each
//     streaming for a while (default 60 s; first argument overrides, in seconds).
// The simulated Instruments run in a child process (instrument-sim) so that their work
// does not count.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "BenchSupport.h"

using namespace tvx::bench;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string sim = simulatorPath(argv[0]);
    RunRig rig("run");
    const std::string& folder = rig.folder;
    CountingClock& clock = rig.clock;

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
        pid_t pid = startSimulator(
            sim, folder, {"type=17,channels=4,serial=SCAN-1", "type=5,channels=2,serial=SCAN-2"});
        tvx::Application app(rig.platform(), rig.view);
        app.InitApplication();
        const auto start = std::chrono::steady_clock::now();
        const int found = app.ScanComPorts();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const double waits = std::chrono::duration<double>(clock.m_waits).count();
        std::printf("scan: %d Instruments in %.3f s; fixed waits %.3f s; overhead %.1f %%\n", found,
                    took.count(), waits, 100.0 * (took.count() - waits) / waits);
        app.DisconnectAll();
        stopSimulator(pid, folder);
    }

    // 2. Acquisition with 4 x 16 channels.
    {
        std::vector<std::string> four;
        for (int i = 1; i <= 4; ++i)
            four.push_back("type=17,channels=16,period=1.0,serial=CPU-" + std::to_string(i));
        pid_t pid = startSimulator(sim, folder, four);
        tvx::Application app(rig.platform(measured), rig.view);
        tvx::ViewFeed views(app.station(), rig.clock, app);
        app.setViews(&views);
        app.InitApplication();
        app.Timer100msTick();  // scan and start
        app.waitForScan();
        std::printf("acquisition: %d Instruments, %d channels, running %.0f s\n",
                    app.station().records.table.InstrumentCount, app.station().records.table.TotalChannels, seconds);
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
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
        int live = 0;
        for (float v : app.station().display.DisplayReadings.values) live += v > -999.0f ? 1 : 0;
        std::printf(
            "acquisition thread: %.3f s CPU in %.1f s = %.3f %% of one core; %d channels reading\n",
            cpu, wall, 100.0 * cpu / wall, live);
        app.ChangeDevice(0);
        app.DisconnectAll();
        stopSimulator(pid, folder);
    }
    return 0;
}
