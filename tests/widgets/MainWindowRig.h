#pragma once
// The real main window on the real core and the serial console, with simulated Instruments
// behind scripted ports, a virtual clock, a hand-ticked acquisition timer, scripted dialogs
// and a temporary data folder. A plain object rather than a test fixture, so one test can
// build several.

#include <QAbstractButton>
#include <QAction>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "SimulatedPort.h"
#include "TempDir.h"
#include "app/Application.h"
#include "app/widgets/MainWindow.h"
#include "console/SerialConsole.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "testkit/ManualTimers.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace tvx::test {

class MainWindowRig {
  public:
    // `beforeStart` may leave files in the data folder (a settings file of an earlier run)
    // before the core starts.
    explicit MainWindowRig(const std::function<void(const TempDir&)>& beforeStart = {})
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); },
                       timers.factory()},
              window) {
        app.setViews(&feed);
        window.setApplication(app, feed);
        window.setDataLog(dataLog);
        app.portUsers().add(console);
        window.setConsole(console);
        if (beforeStart) beforeStart(data);
        app.InitApplication();
        app.SetupMainPanel();
    }

    // A simulated Instrument on COM `com`.
    SimulatedPort& attach(int com, std::string_view profile) {
        sims.push_back(std::make_unique<SimulatedPort>(clock, simProfile(profile)));
        ports.addPort(com, sims.back()->port());
        return *sims.back();
    }

    // Shows the window and runs the first tick: the start-up scan, then Acquisition when
    // it found an Instrument.
    void startUp() {
        window.show();
        app.Timer100msTick();
        app.waitForScan();
    }

    // Lets the Instruments stream and the user interface tick, 0.1 s at a time.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.advance(std::chrono::milliseconds(100));
            for (auto& s : sims) s->run(std::chrono::milliseconds(100));
            timers.tick();
            app.Timer100msTick();
        }
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* button) const { find<QAbstractButton>(button)->click(); }
    void trigger(const char* action) const { find<QAction>(action)->trigger(); }

    TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    ManualTimers timers;
    std::vector<std::unique_ptr<SimulatedPort>> sims;
    MainWindow window;
    Application app;
    ViewFeed feed{app.station(), clock, app};
    DataLogRun dataLog{app, app.station(), window, dialogs, clock, cursor};
    // Goes before the core: it ends its exchange before the ports close.
    SerialConsole console{app.station(), app, app.comPorts(), clock, dialogs};
};

}  // namespace tvx::test
