// The Modbus settings dialog's logic on the real core with simulated Instruments on scripted
// ports: what it shows after the read, what Accept sends and which popups come first, and when
// it closes without writing.

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/ModbusSettings.h"

namespace tvx {
namespace {

// The listener appends each window event to `events`, so a test that compares the whole sequence
// first clears what its own preparation left there.
class ModbusSettingsTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
        modbus.setListener([this](WindowEvent e) { events.push_back(e); });
    }
    // Instruments found by the user's scan; the setup view of `slot`.
    void scanAndShow(std::initializer_list<std::string_view> profiles, int slot = 0) {
        // Ports are numbered from COM1 in the order of the list, so the first profile is
        // `sims[0]`, the one that `sent(0)` and `stored(0)` look at.
        int com = 1;
        for (auto p : profiles) attach(com++, p);
        app.MenuFndInst();
        // The scan runs on after the menu call returns; a slot can be shown only once its
        // Instrument is in the table.
        app.waitForScan();
        app.ChangeDevice(slot);
        // Drops the scan's own traffic, so that `sent()` holds only what the test causes from here
        // on.
        for (auto& s : sims) s->port()->clearWritten();
    }
    std::string sent(int index) const {
        const auto w = sims[std::size_t(index)]->port()->written();
        return std::string(w.begin(), w.end());
    }
    // Asks the simulated Instrument itself, so a test sees what arrived and was understood, not
    // just what was sent.
    SimModbus stored(int index) { return sims[std::size_t(index)]->instrument().modbus(); }

    ModbusSettings& modbus = app.modbus();
    std::vector<WindowEvent> events;
};

TEST_F(ModbusSettingsTest, openingReadsTheSelectedInstrumentIntoTheControls) {
    struct Case {
        const char* profile;
        bool fiveRates;
        std::string status;
        bool enabled;
        int baud, stop, address;  // what the controls show
    };
    // In a profile `mb=` gives rate code, stop code and address: 4:2:200 must show as options 4
    // and 2 with address 200. The failing rows put one value out of range each, and the error
    // tells which: rate 7 gives -4, stop 9 gives -5, address 248 gives -6, while an answer cut
    // short gives -1. The controls then show 0, 0 and 1.
    const Case cases[] = {
        {"type=17,serial=SN17,mb=4:2:200", true, "1:Merrow 871 serial:SN17", true, 4, 2, 200},
        {"type=25,serial=RB,mb=1:1:5", true, "1:Merrow 2 RevB serial:RB", true, 1, 1, 5},
        {"type=5,serial=T5,mb=1:0:17", false, "1:Tolvane serial:T5", true, 1, 0, 17},
        // A two-rate model reporting a five-rate code: the option is marked all the same.
        {"type=5,serial=T5,mb=3:0:17", false, "1:Tolvane serial:T5", true, 3, 0, 17},
        // Failures: the layout's defaults stay, dimmed.
        {"type=17,fault=short-mb", true, "Error -1 while reading Modbus configuration", false, 0, 0,
         1},
        {"type=17,mb=1:0:248", true, "Error -6 while reading Modbus configuration", false, 0, 0, 1},
        {"type=17,mb=7:0:5", true, "Error -4 while reading Modbus configuration", false, 0, 0, 1},
        {"type=18,mb=1:9:5", false, "Error -5 while reading Modbus configuration", false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // The simulators of the previous case must go first, or index 0 would still mean the old
        // Instrument.
        sims.clear();
        scanAndShow({c.profile});
        // Removes the events of the previous case's close, which would otherwise stand before
        // Opened.
        events.clear();
        modbus.MB_Config();
        const ModbusDialogState& s = modbus.state();
        EXPECT_TRUE(s.open);
        EXPECT_TRUE(app.openWindows().modbus);
        EXPECT_EQ(s.fiveRates, c.fiveRates);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.settingsEnabled, c.enabled);
        EXPECT_EQ(s.baudOption, c.baud);
        EXPECT_EQ(s.stopOption, c.stop);
        EXPECT_EQ(s.address, c.address);
        // Filled follows Opened after a failed read too: the status text and the dimmed controls
        // are news for the window as well.
        EXPECT_EQ(events, (std::vector{WindowEvent::Opened, WindowEvent::Filled}));
        modbus.Close_MB(false, 0, 0, 1);
        EXPECT_FALSE(app.openWindows().modbus);
        // Only the write command is looked for, because whatever opening the dialog sent is still
        // in the port's record.
        EXPECT_EQ(sent(0).find("mb:0,"), std::string::npos) << "Cancel sends nothing";
    }
}

TEST_F(ModbusSettingsTest, acceptShowsTheStopBitNoticeThenWrites) {
    struct Case {
        const char* profile;
        int baud, stop, address;
        const char* notice;  // nullptr: no popup
        std::string sent;
    };
    // The three numbers go out in the order rate, stop, address: 4, 2, 9 becomes "mb:0,4,2,9". On
    // type 17 the notice follows the stop option, 2 for option 2 and 1 for option 1. On types 18
    // and 25 it says 1 for whichever option is listed, yet the chosen option is sent unchanged.
    // Type 5 shows no notice.
    const Case cases[] = {
        {"type=17", 4, 2, 9, "Stop bit on the Merrow 871 will be 2.", "mb:0,4,2,9\r"},
        {"type=17", 0, 1, 9, "Stop bit on the Merrow 871 will be 1.", "mb:0,0,1,9\r"},
        {"type=18", 1, 2, 247, "Stop bit on the Merrow 863 will be 1.", "mb:0,1,2,247\r"},
        {"type=25", 2, 0, 1, "Stop bit on the Merrow 2 revB will be 1.", "mb:0,2,0,1\r"},
        {"type=25", 3, 1, 1, "Stop bit on the Merrow 2 revB will be 1.", "mb:0,3,1,1\r"},
        {"type=25", 3, 2, 1, "Stop bit on the Merrow 2 RevB will be 1.", "mb:0,3,2,1\r"},
        {"type=5", 1, 2, 33, nullptr, "mb:0,1,2,33\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.sent);
        sims.clear();
        scanAndShow({c.profile});
        modbus.MB_Config();
        // Without this the read made on opening would be part of `sent(0)`, which is compared as a
        // whole below.
        sims[0]->port()->clearWritten();
        dialogs.calls.clear();
        modbus.Close_MB(true, c.baud, c.stop, c.address);
        if (c.notice != nullptr) {
            ASSERT_EQ(dialogs.calls.size(), 1u);
            EXPECT_EQ(dialogs.calls[0].title, "Information");
            EXPECT_EQ(dialogs.calls[0].text, c.notice);
        } else {
            EXPECT_TRUE(dialogs.calls.empty());
        }
        EXPECT_EQ(sent(0), c.sent);
        EXPECT_FALSE(modbus.state().open);
        // The simulator took the address over, so the command was well formed as well as sent.
        EXPECT_EQ(stored(0).address, c.address);
    }
}

TEST_F(ModbusSettingsTest, refusedWriteShowsTheErrorAndClosesAnyway) {
    // Type 5 gets no stop bit notice, so the single popup counted below can only be the error.
    scanAndShow({"type=5,fault=refuse"});
    modbus.MB_Config();
    modbus.Close_MB(true, 1, 0, 12);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Error");
    EXPECT_EQ(dialogs.calls[0].text, "Error -1 while writing Modbus configuration");
    EXPECT_FALSE(modbus.state().open);
}

TEST_F(ModbusSettingsTest, failedReadStillWritesWhatTheControlsHold) {
    scanAndShow({"type=17,fault=short-mb"});
    modbus.MB_Config();
    ASSERT_FALSE(modbus.state().settingsEnabled);
    modbus.Close_MB(true, 2, 0, 44);
    // A search, not a comparison: the traffic of the failed read has not been cleared and precedes
    // the command.
    EXPECT_NE(sent(0).find("mb:0,2,0,44\r"), std::string::npos);
}

TEST_F(ModbusSettingsTest, dialogKeepsTheInstrumentItWasOpenedFor) {
    scanAndShow({"type=17,serial=A", "type=17,serial=B"});
    modbus.MB_Config();
    // From here the selected slot and the slot the dialog was opened for differ; Accept must go by
    // the latter.
    app.ChangeDevice(1);  // the user shows Instrument 2 meanwhile
    modbus.Close_MB(true, 1, 0, 77);
    EXPECT_EQ(stored(0).address, 77);
    // The second profile names no Modbus settings, so 1 is the simulator's own starting address,
    // left untouched.
    EXPECT_EQ(stored(1).address, 1);
}

TEST_F(ModbusSettingsTest, closesWithoutWritingOnAcquisitionDisconnectAndScan) {
    // Three ways to take the Instrument away from an open dialog. All must close it as Cancel
    // does, without sending the settings.
    const std::function<void()> closers[] = {
        [this] { app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView); },
        [this] { app.DisconnectAll(); },
        [this] { app.MenuFndInst(); },
    };
    for (const auto& close : closers) {
        sims.clear();
        scanAndShow({"type=17"});
        modbus.MB_Config();
        ASSERT_TRUE(modbus.state().open);
        events.clear();
        close();
        // Checked before any wait for the scan: the dialog must be closed by the time the call
        // returns, not when the scan ends.
        EXPECT_FALSE(modbus.state().open);
        EXPECT_FALSE(app.openWindows().modbus);
        EXPECT_EQ(events, std::vector{WindowEvent::Closed});
        EXPECT_EQ(sent(0).find("mb:0,"), std::string::npos);
        // The last closer leaves a scan under way; it has to end before the fixture is taken down.
        app.waitForScan();
    }
}

TEST_F(ModbusSettingsTest, opensOnlyForAnInstrumentOutsideAcquisition) {
    modbus.MB_Config();  // no Instrument at all
    EXPECT_FALSE(modbus.state().open);
    scanAndShow({"type=17"});
    // The one Instrument sits in slot 0, so slot 2 is shown without anything to configure.
    app.ChangeDevice(2);  // an empty slot
    modbus.MB_Config();
    EXPECT_FALSE(modbus.state().open);
    app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
    modbus.MB_Config();
    EXPECT_FALSE(modbus.state().open);
    // `events` was not cleared anywhere in this test, so none of the three refused openings
    // announced anything, not even a close.
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tvx
