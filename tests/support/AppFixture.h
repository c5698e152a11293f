#pragma once
// An Application on scripted seams: virtual clock, scripted ports and dialogs, a fake
// main panel and a temporary data folder.

#include <gtest/gtest.h>

#include "FakeMainView.h"
#include "ManualTimer.h"
#include "ManualWorkers.h"
#include "SimulatedPort.h"
#include "TempDir.h"
#include "app/Application.h"
#include "platform/ScriptedDialogs.h"
#include "platform/ScriptedPortProvider.h"
#include "platform/ScriptedSpreadsheetClient.h"
#include "platform/VirtualClock.h"

namespace tvx::test {

class AppFixture : public ::testing::Test {
  protected:
    AppFixture()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return locateFolder(); },
                       timers.factory(), workers.factory(), &sheet, SheetWorker::Mode::Inline},
              view) {}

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
};

}  // namespace tvx::test
