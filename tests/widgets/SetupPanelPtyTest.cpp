// The setup panel against a simulated Instrument on a real pseudo-terminal, through the
// termios layer and the system clock, as the program runs it.

#include <gtest/gtest.h>

#include <QRadioButton>
#include <fstream>
#include <memory>

#include "TempDir.h"
#include "app/Application.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RadioGroup.h"
#include "instrument-sim/InstrumentMemory.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/PtyInstrument.h"
#include "platform/PortMap.h"
#include "platform/ScriptedDialogs.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

namespace tvx {
namespace {

class SetupPanelPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const auto profile = InstrumentProfile::parse("type=5,channels=2,serial=PTY-SET", error);
        ASSERT_TRUE(profile) << error;
        sim = std::make_unique<PtyInstrument>(*profile);
        ASSERT_TRUE(sim->open(error)) << error;
        sim->start();
        std::ofstream(data.path() / "ports.conf") << "COM1=" << sim->slavePath() << "\n";

        ports = std::make_unique<TermiosPortProvider>(PortMap::load(data.folder()));
        window = std::make_unique<MainWindow>();
        app =
            std::make_unique<Application>(Platform{clock, *ports, dialogs, cursor,
                                                   [this] { return std::optional(data.folder()); }},
                                          *window);
        window->setApplication(*app);
        ASSERT_EQ(app->InitApplication(), 0);
    }

    void TearDown() override {
        app.reset();
        window.reset();
        if (sim) sim->stop();
    }

    RadioGroup* unitSelector() { return window->findChild<RadioGroup*>("unitSelector"); }

    test::TempDir data;
    SystemClock clock;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    std::unique_ptr<PtyInstrument> sim;
    std::unique_ptr<TermiosPortProvider> ports;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Application> app;
};

TEST_F(SetupPanelPtyTest, unitChangeIsSentAcknowledgedAndShown) {
    app->MenuFndInst();
    app->waitForScan();
    ASSERT_EQ(app->records.table.InstrumentCount, 1);
    ASSERT_EQ(app->OperatingMode, kModeConfiguration);
    ASSERT_EQ(unitSelector()->markedOption(), 0);

    // The click returns once the Instrument has answered.
    unitSelector()->findChildren<QRadioButton*>().value(1)->click();

    EXPECT_EQ(app->records.eeprom[0].Unit, 1);
    EXPECT_EQ(unitSelector()->markedOption(), 1);
    int instrumentUnit = -1;
    sim->withEngine([&](SimInstrument& engine) {
        instrumentUnit = engine.memory().config()[InstrumentMemory::kUnit];
    });
    EXPECT_EQ(instrumentUnit, 1);
    EXPECT_TRUE(dialogs.calls.empty());

    // What the panel shows after a rebuild is what the Instrument kept.
    window->refreshSetupPanel();
    EXPECT_EQ(unitSelector()->markedOption(), 1);
}

}  // namespace
}  // namespace tvx
