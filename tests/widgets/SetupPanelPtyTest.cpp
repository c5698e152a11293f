// The setup panel against a simulated Instrument on a real pseudo-terminal, through the
// termios layer and the system clock, as the program runs it.

#include <gtest/gtest.h>

#include <QRadioButton>

#include "PtyWindowFixture.h"
#include "app/widgets/RadioGroup.h"
#include "instrument-sim/InstrumentMemory.h"

namespace tvx {
namespace {

class SetupPanelPtyTest : public test::PtyWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startWith({"type=5,channels=2,serial=PTY-SET"}));
    }

    RadioGroup* unitSelector() { return window->findChild<RadioGroup*>("unitSelector"); }
};

TEST_F(SetupPanelPtyTest, unitChangeIsSentAcknowledgedAndShown) {
    app->MenuFndInst();
    app->waitForScan();
    ASSERT_EQ(app->station().records.table.InstrumentCount, 1);
    ASSERT_EQ(app->operatingMode(), OperatingMode::Configuration);
    ASSERT_EQ(unitSelector()->markedOption(), 0);

    // The click returns once the Instrument has answered.
    unitSelector()->findChildren<QRadioButton*>().value(1)->click();

    EXPECT_EQ(app->station().records.eeprom[0].Unit, 1);
    EXPECT_EQ(unitSelector()->markedOption(), 1);
    int instrumentUnit = -1;
    instruments[0].withEngine([&](SimInstrument& engine) {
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
