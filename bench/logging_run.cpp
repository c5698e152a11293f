// A timed logging run of the program's logic against two simulated Instruments on
// pseudo-terminals: a 1 s logging interval for 600 s (the first argument overrides),
// then a check of the text log: the record count, the seconds column rising by the
// interval, and no missing value.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "BenchSupport.h"

using namespace tvx::bench;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const std::string sim = simulatorPath(argv[0]);
    RunRig rig("log");
    const std::string& folder = rig.folder;

    pid_t pid = startSimulator(sim, folder,
                               {"type=17,channels=8,serial=LOG-1,period=1.0",
                                "type=7,channels=4,serial=LOG-2,period=0.5"});
    tvx::Application app(rig.platform(), rig.view);
    tvx::ViewFeed views(app.station(), rig.clock, app);
    app.setViews(&views);
    app.InitApplication();
    app.set_acqui_speed(1.0);
    app.Timer100msTick();  // scan and start
    app.waitForScan();
    // Let every channel report once before the run starts.
    for (int i = 0; i < 30; ++i) {
        app.Timer100msTick();
        std::this_thread::sleep_for(100ms);
    }
    const std::string target = folder + "run.tem";
    app.station().settings.setLogTargetPath(target);
    app.StartLogging(false);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        app.Timer100msTick();
        std::this_thread::sleep_for(100ms);
    }
    app.StartLogging(true);
    app.Timer100msTick();
    app.ChangeDevice(0);
    stopSimulator(pid, folder);

    std::ifstream in(target);
    std::string line;
    int records = 0, missing = 0, badSteps = 0, cells = -1;
    double previous = -1.0;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[2] != '/' || line[0] == 'd') continue;
        ++records;
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
            parts.push_back(line.substr(at, tab - at));
        }
        parts.push_back(line.substr(at));
        if (cells < 0) cells = static_cast<int>(parts.size());
        const double secs = std::atof(parts[2].c_str());
        if (previous >= 0 && std::abs(secs - previous - 1.0) > 0.05) ++badSteps;
        previous = secs;
        for (std::size_t i = 3; i < parts.size(); ++i) {
            if (parts[i].find("-999") == 0 || parts[i].empty()) ++missing;
        }
    }
    std::printf(
        "logging run of %.0f s at 1.0 s: %d records (expected %.0f +- 1), %d cells per line, "
        "%d seconds steps off the interval, %d missing values, last seconds %.1f\n",
        seconds, records, seconds, cells, badSteps, missing, previous);
    return 0;
}
