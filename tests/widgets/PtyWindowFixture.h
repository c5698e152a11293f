#pragma once
// The real main window on the real core and the serial console over simulated Instruments
// on real pseudo-terminals (PtyAppFixture).

#include <initializer_list>
#include <memory>

#include "PtyAppFixture.h"
#include "app/widgets/MainWindow.h"
#include "console/SerialConsole.h"

namespace tvx::test {

class PtyWindowFixture : public PtyAppFixture {
  protected:
    // Starts one Instrument per profile text on COM1, COM2, ... and builds the window and
    // the core over them, up to InitApplication. Call it with ASSERT_NO_FATAL_FAILURE.
    void startWith(std::initializer_list<const char*> profiles) {
        ASSERT_NO_FATAL_FAILURE(startInstruments(profiles));
        window = std::make_unique<MainWindow>();
        buildApp(*window);
        window->setApplication(*app, *feed);
        window->setDataLog(*dataLog);
        console =
            std::make_unique<SerialConsole>(app->station(), *app, app->comPorts(), clock, dialogs);
        app->portUsers().add(*console);
        window->setConsole(*console);
        ASSERT_EQ(app->InitApplication(), 0);
    }

    // The console ends its exchange before the core closes the ports; the outlets of the
    // core's acquisition feed go before it.
    void TearDown() override {
        dataLog.reset();
        console.reset();
        feed.reset();
        app.reset();
        window.reset();
        PtyAppFixture::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SerialConsole> console;
};

}  // namespace tvx::test
