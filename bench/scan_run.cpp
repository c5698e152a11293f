// A timed run of the COM port scan against four simulated Instruments of 16 channels on
// pseudo-terminals (instrument-sim in a child process): how long ScanComPorts takes.

#include <cstdio>

#include "BenchSupport.h"

using namespace tvx::bench;

int main(int argc, char** argv) {
    const std::string sim = simulatorPath(argv[0]);
    RunRig rig("scan");
    std::vector<std::string> four;
    for (int i = 1; i <= 4; ++i)
        four.push_back("type=17,channels=16,serial=SCAN16-" + std::to_string(i));
    const pid_t pid = startSimulator(sim, rig.folder, four);
    tvx::Application app(rig.platform(), rig.view);
    app.InitApplication();
    const auto start = std::chrono::steady_clock::now();
    const int found = app.ScanComPorts();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("scan: %d Instruments, %d channels in %.2f s\n", found,
                app.records.table.TotalChannels, took.count());
    app.DisconnectAll();
    stopSimulator(pid, rig.folder);
    return 0;
}
