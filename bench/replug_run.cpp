// A timed run of an Instrument unplugged and plugged back in during Acquisition, against
// the program's logic with the real acquisition timer, termios ports and the worker that
// reopens the port. Two simulated Instruments on pseudo-terminals (in this process, so the
// moments of the cut and of the return are known exactly); the second one's device path is
// a link that follows its pseudo-terminal, as /dev/serial/by-id does.
//
// For each cycle it prints: how long after the cut the loss shows in the event log, how
// long after the return the event log says the Instrument is back, and how long until its
// first reading is shown. Arguments: cycles (default 10), seconds away (default 2).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "instrument-sim/PtyInstrument.h"

using namespace tvx::bench;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* what) {
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("%-44s no figure\n", what);
            return;
        }
        std::printf("%-44s min %.2f s, median %.2f s, max %.2f s (%zu)\n", what, values.front(),
                    values[values.size() / 2], values.back(), values.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double away = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 2.0;
    RunRig rig("replug");

    std::vector<std::unique_ptr<tvx::PtyInstrument>> sims;
    {
        std::ofstream conf(rig.folder + "ports.conf");
        int com = 1;
        for (const char* text : {"type=17,channels=2,serial=RUN-A,temp=21.5,period=0.2",
                                 "type=7,channels=2,serial=RUN-B,temp=40.5,period=0.2"}) {
            std::string error;
            auto profile = tvx::InstrumentProfile::parse(text, error);
            auto sim = std::make_unique<tvx::PtyInstrument>(*profile);
            sim->setDeviceLink(rig.folder + "COM" + std::to_string(com) + ".link");
            if (!sim->open(error)) {
                std::fprintf(stderr, "replug_run: %s\n", error.c_str());
                return 1;
            }
            sim->start();
            conf << "COM" << com++ << "=" << sim->devicePath() << "\n";
            sims.push_back(std::move(sim));
        }
    }

    tvx::Application app(rig.platform(), rig.view);
    tvx::ViewFeed views(app.station(), rig.clock, app);
    app.setViews(&views);
    std::vector<std::pair<SteadyClock::time_point, std::string>> events;
    app.station().eventLog.setListener(
        [&](const std::string& text) { events.emplace_back(SteadyClock::now(), text); });
    app.InitApplication();
    app.SetupMainPanel();
    app.Timer100msTick();  // the start-up scan, then Acquisition
    app.waitForScan();
    if (app.operatingMode() != tvx::OperatingMode::Acquisition || app.station().records.table.InstrumentCount != 2) {
        std::fprintf(stderr, "replug_run: the scan did not find both Instruments\n");
        return 1;
    }

    // The user-interface tick every 100 ms until `done` or `limit`; returns when it stopped.
    const auto tickUntil = [&](auto done, double limit) {
        const auto end = SteadyClock::now() + Seconds(limit);
        while (!done() && SteadyClock::now() < end) {
            app.Timer100msTick();
            std::this_thread::sleep_for(100ms);
        }
        return SteadyClock::now();
    };
    const auto eventSince = [&](std::size_t from,
                                const std::string& part) -> const SteadyClock::time_point* {
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].second.find(part) != std::string::npos) return &events[i].first;
        return nullptr;
    };
    const auto secondReading = [&] { return app.station().display.DisplayReadings.values[16]; };

    tickUntil([] { return false; }, 3.0);
    Figures noticed, backInLog, backReading;
    std::printf(
        "cycle  loss in log  back in log  first reading  (seconds after the cut / the return)\n");
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        std::size_t mark = events.size();
        const auto cut = SteadyClock::now();
        sims[1]->unplug(1s);
        tickUntil(
            [&] { return eventSince(mark, "Instrument 2 (COM2) stopped answering") != nullptr; },
            10.0);
        const auto* lost = eventSince(mark, "Instrument 2 (COM2) stopped answering");
        tickUntil([] { return false; },
                  std::max(0.0, away - Seconds(SteadyClock::now() - cut).count()));

        mark = events.size();
        std::string error;
        if (!sims[1]->plugBack(error)) {
            std::fprintf(stderr, "replug_run: %s\n", error.c_str());
            return 1;
        }
        const auto back = SteadyClock::now();
        tickUntil([&] { return eventSince(mark, "Instrument 2 (COM2) is back") != nullptr; }, 15.0);
        const auto* resumed = eventSince(mark, "Instrument 2 (COM2) is back");
        const auto shown = tickUntil([&] { return secondReading() == 40.5f; }, 10.0);
        const bool reading = secondReading() == 40.5f;

        const double x = lost ? Seconds(*lost - cut).count() : -1.0;
        const double y = resumed ? Seconds(*resumed - back).count() : -1.0;
        const double z = reading ? Seconds(shown - back).count() : -1.0;
        if (lost) noticed.add(x);
        if (resumed) backInLog.add(y);
        if (reading) backReading.add(z);
        std::printf("%5d  %11.2f  %11.2f  %13.2f\n", cycle, x, y, z);
        tickUntil([] { return false; }, 2.0);
    }
    noticed.print("loss in the event log, after the cut:");
    backInLog.print("\"is back\" in the event log, after the return:");
    backReading.print("first reading shown, after the return:");
    std::printf("first Instrument still read: %s\n",
                app.station().display.DisplayReadings.values[0] == 21.5f ? "yes" : "NO");

    app.SetOperatingMode(tvx::OperatingMode::Configuration, 0);
    for (auto& s : sims) s->stop();
    return 0;
}
