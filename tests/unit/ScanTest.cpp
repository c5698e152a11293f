// The COM port scan against simulated Instruments on scripted ports.

#include <gtest/gtest.h>

#include <cstring>

#include "AppFixture.h"

namespace tvx {
namespace {

class ScanTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }
};

TEST_F(ScanTest, excludedPortsAreNeverOpened) {
    attach(5, "type=17,channels=4,serial=EX-5");
    app.settings.record.ExcludedPorts[2] = 1;
    app.settings.record.ExcludedPorts[4] = 1;
    EXPECT_EQ(app.ScanComPorts(), 0);
    EXPECT_EQ(ports.openCount(3), 0);
    EXPECT_EQ(ports.openCount(5), 0);
    EXPECT_EQ(ports.openCount(4), 1);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Warning");
    EXPECT_EQ(dialogs.calls[0].text, "No Instrument found");
    EXPECT_EQ(eventLines("=> END OF SCAN: No Instrument found\n"), 1);
    EXPECT_FALSE(cursor.busy());
}

TEST_F(ScanTest, fiveInstrumentsGiveFourSlotsAndTheFifthPortIsNeverOpened) {
    for (int com = 1; com <= 5; ++com)
        attach(com, "type=5,channels=2,serial=FIVE-" + std::to_string(com));
    EXPECT_EQ(app.ScanComPorts(), 4);
    EXPECT_EQ(ports.openCount(5), 0);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(app.records.table.ComPort[slot], slot + 1);
        EXPECT_EQ(serialText(app.records.eeprom[slot].SerialNumber),
                  "FIVE-" + std::to_string(slot + 1));
        EXPECT_EQ(ports.openHandles(slot + 1), 1) << "the port stays open";
    }
    EXPECT_EQ(eventLines("=> COM2:Found Tolvane serial FIVE-2 (Instrument 2)\n"), 1);
    EXPECT_EQ(eventLines("=> END OF SCAN: Found 4 Instruments\n"), 1);
}

TEST_F(ScanTest, instrumentSilentAtFirstReadIsFoundAtTheSecondAfterOneSecond) {
    attach(2, "type=17,channels=1,serial=LATE,fault=no-first-echo");
    EXPECT_EQ(app.ScanComPorts(), 1);
    EXPECT_EQ(app.records.table.ComPort[0], 2);
    // Two configuration reads (0.81 s each), the 1.0 s wait, one channel read, and the
    // 0.1 s pause before COM7 as the scan goes on.
    EXPECT_EQ(clock.totalDelayed(), seconds(0.81 * 3 + 1.0 + 0.1));
    EXPECT_EQ(eventLines("=> END OF SCAN: Found 1 Instrument\n"), 1);
}

TEST_F(ScanTest, channelBlockThatNeverAnswersGetsSixAttemptsAndOneLine) {
    attach(1, "type=5,channels=4,serial=DEAD,fault=dead-channel:2");
    EXPECT_EQ(app.ScanComPorts(), 1);
    const auto sent = sims[0]->port()->written();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '~'), 4 - 1 + 6);
    EXPECT_EQ(eventLines("=>   ERR:-101 while loading ch1 parameters for Instrument 1\n"), 1);
    EXPECT_EQ(app.records.table.TotalChannels, 4);
}

TEST_F(ScanTest, channelBlocksAndFirstChannelsOfTwoInstruments) {
    attach(3, "type=17,channels=8,serial=EIGHT");
    test::SimulatedPort& wendal = attach(6, "type=7,channels=4,serial=WENDAL");
    app.settings.record.PortFlags[5] = 1;
    EXPECT_EQ(app.ScanComPorts(), 2);
    EXPECT_EQ(app.records.devFile[0].FirstChannel, 0);
    EXPECT_EQ(app.records.devFile[1].FirstChannel, 8);
    EXPECT_EQ(app.records.devFile[0].PortFlag, 0);
    EXPECT_EQ(app.records.devFile[1].PortFlag, 1);
    EXPECT_EQ(app.records.table.TotalChannels, 12);
    EXPECT_EQ(
        std::memcmp(&app.records.eeprom[1], wendal.instrument().memory().config().data(), 128), 0);
    for (int ch = 0; ch < 4; ++ch) {
        const auto& block = wendal.instrument().memory().channel(ch);
        EXPECT_EQ(std::memcmp(&app.records.channels[ch][1], block.data(), 116), 0) << ch;
    }
    // A Wendal also gives its local channel info after each channel block.
    const auto sent = wendal.port()->written();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'z'), 4);
    EXPECT_EQ(eventLines("Creating configuration file for EIGHT"), 1);
    EXPECT_EQ(app.records.table.SelectedInstrument, 0);
}

TEST_F(ScanTest, busyAndFailingPortsAreLoggedAndClosed) {
    ports.setOpenError(2, kComInUse);
    ports.setOpenError(3, kComBadSettings);
    EXPECT_EQ(app.ScanComPorts(), 0);
    EXPECT_EQ(eventLines("=> COM2:Busy\n"), 1);
    EXPECT_EQ(eventLines("=> COM3:Error:-8\n"), 1);
    EXPECT_EQ(eventLines("=> COM1:"), 0) << "a port without a device is skipped silently";
}

TEST_F(ScanTest, scanButtonRefusesWhileTheAcquisitionViewIsShown) {
    attach(1, "type=17,channels=2,serial=ACQ");
    app.records.table.SelectedInstrument = kAcquisitionView;
    app.FindDevice();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              "You must return in System Configuration mode to scan COM Ports.");
    EXPECT_EQ(ports.openCount(1), 0);

    app.records.table.SelectedInstrument = 0;
    app.FindDevice();
    app.waitForScan();
    EXPECT_EQ(app.OperatingMode, kModeConfiguration);
    EXPECT_EQ(app.records.table.InstrumentCount, 1);
}

TEST_F(ScanTest, rescanClosesThePortsOfThePreviousScanFirst) {
    attach(1, "type=17,channels=2,serial=AGAIN");
    app.MenuFndInst();
    app.waitForScan();
    EXPECT_EQ(ports.openHandles(1), 1);
    app.MenuFndInst();
    app.waitForScan();
    EXPECT_EQ(ports.openHandles(1), 1);
    EXPECT_EQ(ports.openCount(1), 2);
}

TEST_F(ScanTest, exclusionPanelStoresOnlyWhenAccepted) {
    app.MenuExcludePort();
    EXPECT_TRUE(view.portPanelOpen);
    std::array<int, 32> excluded{}, flags{};
    excluded[6] = 1;
    flags[1] = 1;
    app.close_adv_port(false, excluded, flags);
    EXPECT_EQ(app.settings.record.ExcludedPorts[6], 0);
    EXPECT_FALSE(view.portPanelOpen);

    app.MenuExcludePort();
    app.close_adv_port(true, excluded, flags);
    EXPECT_EQ(app.settings.record.ExcludedPorts[6], 1);
    EXPECT_EQ(app.settings.record.PortFlags[1], 1);
}

}  // namespace
}  // namespace tvx
