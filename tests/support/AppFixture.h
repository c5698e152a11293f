#pragma once
// An Application on scripted seams: virtual clock, scripted ports and dialogs, a fake
// main panel and a temporary data folder, with the views' feed (no view windows), the
// data log on a scripted spreadsheet conversation that runs at once on the test's thread,
// and the serial console, as the program adds them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "FakeMainView.h"
#include "ManualWorkers.h"
#include "SimulatedPort.h"
#include "TempDir.h"
#include "app/Application.h"
#include "console/SerialConsole.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "testkit/ManualTimers.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/ScriptedSpreadsheetClient.h"
#include "testkit/VirtualClock.h"

namespace tvx::test {

// A record with `values` at their global channel indexes, no reading yet elsewhere.
ReadingsRecord readings(std::initializer_list<std::pair<int, float>> values);

class AppFixture : public ::testing::Test {
  protected:
    AppFixture()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return locateFolder(); },
                       timers.factory(), workers.factory()},
              view),
          dataLog(app, app.station(), view, dialogs, clock, cursor, &sheet,
                  SheetWorker::Mode::Inline) {
        app.setViews(&feed);
        app.portUsers().add(console);
    }

    std::optional<std::string> locateFolder() {
        if (!folderAvailable) return std::nullopt;
        return dataDir.folder();
    }

    // Puts an identified Instrument in `slot` as a scan would.
    void placeInstrument(int slot, int typeCode, int channels, const std::string& serial);
    // Attaches a simulated Instrument to COM `com`.
    SimulatedPort& attach(int com, std::string_view profile);
    // Lets the simulated Instruments stream for `ticks` acquisition ticks, ticking the
    // acquisition timer after each 0.1 s and then running the jobs the tick handed to a
    // worker.
    void stream(int ticks);
    // The event lines shown so far that contain `part`.
    [[nodiscard]] int eventLines(const std::string& part) const;

    // The data logs' worked example: Instrument 1 A1234, 4 channels, channels 1 and 2
    // logged (Winding A, Winding B); Instrument 2 B5678, 4 channels from global channel 5,
    // channel 3 logged (Top oil).
    void workedExampleInstruments();
    // A file in the data folder.
    [[nodiscard]] std::string path(const std::string& name) const {
        return (dataDir.path() / name).string();
    }

    TempDir dataDir;
    ManualTimers timers;
    ManualWorkers workers;
    std::vector<std::unique_ptr<SimulatedPort>> sims;
    bool folderAvailable = true;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    ScriptedSpreadsheetClient sheet;
    FakeMainView view;
    Application app;
    DataLogRun dataLog;
    ViewFeed feed{app.station(), clock, app};
    // Goes before the core: it ends its exchange before the ports close.
    SerialConsole console{app.station(), app, app.comPorts(), clock, dialogs};
};

}  // namespace tvx::test
