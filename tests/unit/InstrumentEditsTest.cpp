// The setup panel's edits on simulated Instruments: the Instrument's settings and channel
// parameters, the channel display settings and their file, and the offset calibration.

#include <gtest/gtest.h>

#include <cstring>

#include "AppFixture.h"
#include "app/InstrumentEdits.h"
#include "instrument-sim/InstrumentMemory.h"

namespace tvx {
namespace {

using Setting = InstrumentEdits::Setting;

// Makes edits through InstrumentEdits on simulated Instruments and compares the bytes sent on the
// port, the simulator's own memory and the program's records. A test first calls connect, which
// attaches a simulator on COM1, scans it into slot 0 and takes the baselines, so later checks see
// just the effect of the edits. Dialogs, cursor, panel refreshes and the event log are observed
// through the fixture. The offset tests also follow the panel from SetOffset, which has to come
// first, to its end by CO_Set, CO_Cancel or closeOffsetCalibration.
class InstrumentEditsTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }

    // Scans one simulated Instrument on COM1 into slot 0 and forgets what the scan sent.
    test::SimulatedPort& connect(const std::string& profile) {
        test::SimulatedPort& sim = attach(1, profile);
        EXPECT_EQ(app.ScanComPorts(), 1);
        sim.port()->clearWritten();
        // Taken after the scan, so that refreshes() leaves out whatever the scan caused. Tests
        // that loop over types call connect again and get a new baseline each time.
        refreshesBefore = view.setupRefreshes;
        return sim;
    }
    std::string sent(test::SimulatedPort& sim) const {
        const auto w = sim.port()->written();
        // Building from the iterator pair keeps zero bytes, which binary commands may contain. The
        // text covers everything written since the last clearWritten.
        return std::string(w.begin(), w.end());
    }
    int refreshes() const { return view.setupRefreshes - refreshesBefore; }
    DeviceEEprom& eeprom() { return app.station().records.eeprom[0]; }
    // The channel index comes first and the slot second here, the reverse of
    // devFile[slot].Name[ch]. ch counts from 0, while commands and the offset panel count from 1,
    // so SetOffset(3) concerns channel(2).
    EEpromCh& channel(int ch) { return app.station().records.channels[ch][0]; }
    static std::int32_t simChannel(test::SimulatedPort& sim, int ch, std::size_t offset) {
        return sim.instrument().memory().channelInt32(ch, offset);
    }

    InstrumentEdits edits{app};
    int refreshesBefore = 0;
};

// ---- the Instrument's settings ---------------------------------------------------------

TEST_F(InstrumentEditsTest, acknowledgedSettingsAreStoredAndOnlyTheirBitOfModeFlagsChanges) {
    struct Case {
        Setting which;
        int value;
        std::size_t configOffset;  // where the Instrument keeps it
        std::function<int(const DeviceEEprom&)> recorded;
    };
    // Each value has to differ from the one already recorded, because an equal value sends
    // nothing. That is why Speed is set to 0 and the others to something above 0.
    const Case cases[] = {
        {Setting::Unit, 1, 6, [](const DeviceEEprom& e) { return e.Unit; }},
        {Setting::Speed, 0, 11, [](const DeviceEEprom& e) { return e.Speed; }},
        {Setting::Kbd, 1, 7, [](const DeviceEEprom& e) { return e.KbdMode; }},
        {Setting::Aout, 2, 5, [](const DeviceEEprom& e) { return e.AoutMode; }},
        {Setting::Gskip, 7, 9, [](const DeviceEEprom& e) { return e.Gskip; }},
    };
    for (const int type : {8, 17}) {
        SCOPED_TRACE("type " + std::to_string(type));
        test::SimulatedPort& sim =
            connect("type=" + std::to_string(type) + ",channels=2,serial=SET");
        for (const Case& c : cases) {
            edits.Modif_EEprom(c.which, c.value);
            EXPECT_EQ(c.recorded(eeprom()), c.value);
            EXPECT_EQ(sim.instrument().memory().config()[c.configOffset], c.value);
        }
        // Bit 0x01 belongs to neither setting and must survive both. The flags go from 0x01 to
        // 0x09 with Calib, to 0x0B with Wtune, and back to 0x03 when Calib is cleared.
        ASSERT_EQ(eeprom().ModeFlags, 0x01);
        edits.Modif_EEprom(Setting::Calib, 1);
        edits.Modif_EEprom(Setting::Wtune, 1);
        EXPECT_EQ(eeprom().ModeFlags, 0x01 | 0x08 | 0x02);
        edits.Modif_EEprom(Setting::Calib, 0);
        EXPECT_EQ(eeprom().ModeFlags, 0x01 | 0x02);
        // Byte 3 of the configuration is the Instrument's copy of ModeFlags, so the neighbouring
        // bits must be preserved there as well as in the record.
        EXPECT_EQ(sim.instrument().memory().config()[3], 0x01 | 0x02);
        EXPECT_EQ(refreshes(), 0);
        EXPECT_TRUE(dialogs.calls.empty());
        EXPECT_FALSE(cursor.busy());
    }
}

TEST_F(InstrumentEditsTest, unacknowledgedUnitChangeKeepsTheRecordAndRefreshesThePanel) {
    test::SimulatedPort& sim = connect("type=17,channels=4,serial=REF,fault=refuse");
    edits.Modif_EEprom(Setting::Unit, 1);
    EXPECT_EQ(sent(sim), "uf\r\n\n");
    // The command did go out, but the record changes only on an acknowledgement, so Unit stays 0.
    // The single refresh lets the panel show the recorded value again.
    EXPECT_EQ(eeprom().Unit, 0);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(dialogs.calls.empty()) << "a refusal shows no message";
    EXPECT_FALSE(cursor.busy());
}

TEST_F(InstrumentEditsTest, unchangedValuesSendNothingAndOnlyTheUnitSaysSo) {
    test::SimulatedPort& sim = connect("type=5,channels=2,serial=SAME");
    // These are the values the record already holds after the scan of a type 5, so each call must
    // end before anything is sent.
    for (const auto& [which, value] : {std::pair{Setting::Speed, 1},
                                       {Setting::Kbd, 0},
                                       {Setting::Calib, 0},
                                       {Setting::Aout, 0},
                                       {Setting::Wtune, 0},
                                       {Setting::Gskip, 0}}) {
        edits.Modif_EEprom(which, value);
    }
    // Checked before the Unit edit, so the one dialog counted afterwards can come from nothing but
    // the Unit.
    EXPECT_TRUE(dialogs.calls.empty());
    edits.Modif_EEprom(Setting::Unit, 0);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "VAL IS SAME");
    EXPECT_EQ(dialogs.calls[0].text, "UNIT HAS NOT CHANGED.");
    EXPECT_EQ(sent(sim), "");
    EXPECT_EQ(refreshes(), 0);
}

TEST_F(InstrumentEditsTest, theCursorIsBusyWhileTheInstrumentIsAsked) {
    test::SimulatedPort& sim = connect("type=5,channels=2,serial=BUSY");
    bool busyDuringCommand = false;
    // Takes over the simulator's handling of "q" to sample the cursor at the moment the command
    // arrives. The handler must still answer '*', otherwise the edit would count as unacknowledged
    // and Speed would stay 1.
    sim.instrument().addCommand("q", 0, [&](auto) {
        busyDuringCommand = cursor.busy();
        sim.instrument().reply(std::uint8_t{'*'});
    });
    edits.Modif_EEprom(Setting::Speed, 0);
    EXPECT_TRUE(busyDuringCommand);
    EXPECT_FALSE(cursor.busy());
    EXPECT_EQ(eeprom().Speed, 0);
}

TEST_F(InstrumentEditsTest, nothingIsSentInTheAcquisitionViewOrForAnEmptySlot) {
    test::SimulatedPort& sim = connect("type=5,channels=4,serial=VIEW");
    // SelectedInstrument decides which slot an edit addresses. The connected Instrument in slot 0
    // must stay untouched when the acquisition view is selected, and equally when the selection
    // points to the empty slot 1.
    app.station().records.table.SelectedInstrument = kAcquisitionView;
    edits.Modif_EEprom(Setting::Unit, 1);
    edits.Modif_EEpromCH_EN(0, false);
    edits.Modif_EEpromCH_Z(0, 1.0);
    edits.SetOffset(1);
    app.station().records.table.SelectedInstrument = 1;  // no Instrument there
    edits.Modif_EEpromCH_S(0, 1.0);
    edits.Modif_DevFile_LogEn(0, false);
    EXPECT_EQ(sent(sim), "");
    EXPECT_EQ(eeprom().Unit, 0);
    EXPECT_FALSE(edits.offsetCalibration().open);
    // Display settings send nothing anyway, so for them the proof is that slot 1 still has its
    // logging flag set.
    EXPECT_EQ(app.station().records.devFile[1].LogEnable[0], 1);
    EXPECT_TRUE(dialogs.calls.empty());
}

// ---- channel enable, zero and span -------------------------------------------------------

TEST_F(InstrumentEditsTest, zeroIsStoredTruncatedWhileTheInstrumentGetsTheTwoDecimalText) {
    // The control holds single precision; the hundredths are truncated toward zero. The
    // Instrument rounds the text it gets: "%.2f" below type 17, "%f" from 17 on.
    struct Case {
        double typed;
        std::int32_t stored;
        std::int32_t olderInstrument;
        std::int32_t newerInstrument;
    };
    // In single precision 0.29 lies just below 0.29, so times 100 it truncates to 28, while the
    // text "0.29" gives the Instrument 29. For -0.005 the record truncates -0.5 to 0; "%.2f" sends
    // a zero, but "%f" sends -0.005000, which the Instrument rounds to -1.
    const Case cases[] = {
        {1.5, 150, 150, 150}, {-0.005, 0, 0, -1}, {0.29, 28, 29, 29}, {-2.57, -256, -257, -257}};
    for (const int type : {5, 17}) {
        test::SimulatedPort& sim =
            connect("type=" + std::to_string(type) + ",channels=4,serial=ZERO");
        for (const Case& c : cases) {
            SCOPED_TRACE("type " + std::to_string(type) + ", zero " + std::to_string(c.typed));
            edits.Modif_EEpromCH_Z(2, c.typed);
            EXPECT_EQ(channel(2).Zero, c.stored);
            EXPECT_EQ(simChannel(sim, 2, InstrumentMemory::kZero),
                      type < 17 ? c.olderInstrument : c.newerInstrument);
        }
        // No refresh is made even where the record and the Instrument end up one hundredth apart.
        EXPECT_EQ(refreshes(), 0);
    }
}

TEST_F(InstrumentEditsTest, negativeSpanIsRefusedWithoutSendingAndZeroSpanIsSent) {
    test::SimulatedPort& sim = connect("type=17,channels=4,serial=SPAN");
    const std::int32_t before = channel(1).Span;
    // The return value 1 reports a span rejected before sending. Unlike a refusal by the
    // Instrument, this leaves the panel without a refresh.
    EXPECT_EQ(edits.Modif_EEpromCH_S(1, -1.0), 1);
    EXPECT_EQ(sent(sim), "");
    EXPECT_EQ(channel(1).Span, before);
    EXPECT_EQ(refreshes(), 0);

    EXPECT_EQ(edits.Modif_EEpromCH_S(1, 0.0), 0);
    // Index 1 becomes channel 2 in the command. The span goes out with two decimals even on type
    // 17, where the zero is sent as "%f".
    EXPECT_EQ(sent(sim), "s2;0.00\r");
    EXPECT_EQ(channel(1).Span, 0);
    EXPECT_EQ(simChannel(sim, 1, InstrumentMemory::kSpan), 0);
}

TEST_F(InstrumentEditsTest, refusedChannelCommandsLeaveTheRecordsAndRefreshThePanel) {
    connect("type=5,channels=4,serial=NOCH,fault=refuse");
    // A copy, not a reference: the whole record is compared byte by byte afterwards, so a change
    // to any field would show, not just to the three edited ones.
    const EEpromCh before = channel(3);
    edits.Modif_EEpromCH_EN(3, false);
    edits.Modif_EEpromCH_Z(3, 12.5);
    edits.Modif_EEpromCH_S(3, 300.0);
    EXPECT_EQ(std::memcmp(&before, &channel(3), sizeof before), 0);
    EXPECT_EQ(refreshes(), 3);
}

TEST_F(InstrumentEditsTest, channelEnableFollowsTheSwitchOnlyInBitZero) {
    test::SimulatedPort& sim = connect("type=20,channels=12,serial=EN");
    // Bit 7 is set in the record beforehand to show that it survives: 0x81 becomes 0x80 when
    // disabled and 0x81 again when enabled. The simulator never gets this bit, which is why its
    // byte is masked with 1 below.
    channel(9).Enable = 0x81;
    edits.Modif_EEpromCH_EN(9, false);
    // Index 9 is sent as channel 10, and the minus sign marks switching off.
    EXPECT_EQ(sent(sim), "e-10\r");
    EXPECT_EQ(channel(9).Enable, 0x80);
    edits.Modif_EEpromCH_EN(9, true);
    EXPECT_EQ(channel(9).Enable, 0x81);
    EXPECT_EQ(sim.instrument().memory().channel(9)[0] & 1, 1);
    EXPECT_EQ(refreshes(), 0);
}

// ---- channel display settings ------------------------------------------------------------

TEST_F(InstrumentEditsTest, everyDisplayEditRewritesTheInstrumentFileAtOnce) {
    connect("type=17,channels=8,serial=DISP-1");
    const std::function<void()> editsInTurn[] = {
        [&] { edits.Modif_DevFile_Name(4, "Winding HV-B"); },
        [&] { edits.Modif_DevFile_LogEn(4, false); },
        [&] { edits.Modif_DevFile_Alarm(4, InstrumentEdits::Threshold::Low, 120.5); },
        [&] {
            // The two thresholds are not checked against each other: High 80.0 is stored beside
            // Low 120.5 and neither is adjusted.
            edits.Modif_DevFile_Alarm(4, InstrumentEdits::Threshold::High, 80.0);
        },  // below the low one
        [&] { edits.Modif_DevFile_GraphEn(4, false); },
        [&] { edits.Modif_DevFile_Color(4, 0x7F123456); },
    };
    for (std::size_t i = 0; i < std::size(editsInTurn); ++i) {
        SCOPED_TRACE("edit " + std::to_string(i));
        editsInTurn[i]();
        // Reading the file after every edit ties a missing save to the edit that caused it. The
        // size is asserted first because memcmp would otherwise read past the end of a short file.
        const std::string file = dataDir.read("DISP-1");
        ASSERT_EQ(file.size(), sizeof(DevFile));
        EXPECT_EQ(std::memcmp(file.data(), &app.station().records.devFile[0], sizeof(DevFile)), 0);
    }
    const DevFile& f = app.station().records.devFile[0];
    const std::string file = dataDir.read("DISP-1");
    // The names start at byte 840 of the file and take 17 bytes each, so channel index 4 begins at
    // 840 + 68 = 908.
    EXPECT_EQ(std::string(file.data() + 840 + 17 * 4), "Winding HV-B");
    EXPECT_EQ(f.LogEnable[4], 0);
    EXPECT_EQ(f.AlarmLow[4], 120.5f);
    EXPECT_EQ(f.AlarmHigh[4], 80.0f);
    EXPECT_EQ(f.GraphEnable[4], 0);
    // The top byte of the given colour, 0x7F, is dropped and the lower 24 bits are kept.
    EXPECT_EQ(f.Color[4], 0x123456);
    EXPECT_EQ(f.Name[3][0], '\0') << "other channels keep theirs";
}

TEST_F(InstrumentEditsTest, namesAreCutToSixteenBytesWithoutBreakingACharacter) {
    connect("type=5,channels=2,serial=NAMES");
    // The limit counts bytes, not letters. Nine two-byte letters make 18 bytes and are cut to
    // eight. With a leading "a" the eighth letter would occupy bytes 16 and 17, so it goes
    // entirely and 15 bytes remain. An embedded zero ends the name.
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOP"},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",  // nine
                                                                                      // two-byte
                                                                                      // letters
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
        {"a\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",  // the 16th byte
                                                                               // starts a letter
         "a\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
        {std::string("in\0side", 7), "in"},
        {"", ""},
    };
    for (const auto& [typed, stored] : cases) {
        // A longer name is stored first, so that an empty or short one has something to replace
        // and leftovers would be noticed.
        edits.Modif_DevFile_Name(1, "previous name");
        edits.Modif_DevFile_Name(1, typed);
        // Binding to an array of exactly 17 chars stops the build if the field's size changes: 16
        // bytes of text plus the terminator.
        const char(&field)[17] = app.station().records.devFile[0].Name[1];
        EXPECT_EQ(std::string(field), stored);
        EXPECT_EQ(field[16], '\0');
        EXPECT_EQ(std::string(dataDir.read("NAMES").data() + 840 + 17), stored);
    }
}

TEST_F(InstrumentEditsTest, aFailedSaveKeepsTheEditInMemoryAndIsLogged) {
    connect("type=5,channels=2,serial=RO");
    std::filesystem::create_directory(dataDir.path() / "RO");  // a folder where the file would go
    edits.Modif_DevFile_Alarm(0, InstrumentEdits::Threshold::High, 99.0);
    edits.Modif_DevFile_Color(0, 0x00FF00);
    EXPECT_EQ(app.station().records.devFile[0].AlarmHigh[0], 99.0f);
    EXPECT_EQ(app.station().records.devFile[0].Color[0], 0x00FF00);
    // Two edits give two lines, since each edit tries its own save and an earlier failure does not
    // suppress the next. Slot 0 is called Instrument 1 in the log.
    EXPECT_EQ(eventLines("Error while saving Instrument 1 (RO) configuration file"), 2);
}

// ---- offset calibration ------------------------------------------------------------------

TEST_F(InstrumentEditsTest, offsetSetSendsReadsTheChannelBackAndClosesThePanel) {
    test::SimulatedPort& sim = connect("type=17,channels=8,serial=OFF");
    std::vector<WindowEvent> events;
    // Registered before the first SetOffset, or the Opened event would be missed.
    edits.setOffsetPanelListener([&](WindowEvent e) { events.push_back(e); });

    edits.SetOffset(3);
    EXPECT_TRUE(edits.offsetCalibration().open);
    EXPECT_TRUE(app.openWindows().offsetCalibration);
    EXPECT_EQ(edits.offsetCalibration().channel, 3);
    EXPECT_EQ(edits.offsetCalibration().marks[2], OffsetMark::Red);

    // A second offset button only raises the panel.
    edits.SetOffset(5);
    EXPECT_EQ(edits.offsetCalibration().channel, 3);
    EXPECT_EQ(edits.offsetCalibration().marks[4], OffsetMark::Grey);

    // The Instrument keeps the offset its own way; the record must show what it stores.
    sim.instrument().memory().setChannelInt32(2, InstrumentMemory::kZero, -4321);
    const auto start = clock.totalDelayed();
    edits.CO_Set(3, 1.5);
    const std::string s = sent(sim);
    EXPECT_EQ(s.substr(0, 9), "f3;1.50\r\n");
    // The read-back command carries the channel as a raw byte counted from 0, hence 0x02 here,
    // whereas the offset command before it names channel 3 in digits.
    EXPECT_EQ(s.substr(9), std::string("\r^~\x02\r", 5)) << "then the third channel block only";
    EXPECT_EQ(clock.totalDelayed() - start, seconds(0.2 + 0.81));
    EXPECT_EQ(channel(2).Offset, 150);
    EXPECT_EQ(channel(2).Zero, -4321);
    EXPECT_EQ(
        std::memcmp(&channel(2), sim.instrument().memory().channel(2).data(), sizeof(EEpromCh)), 0);

    EXPECT_FALSE(edits.offsetCalibration().open);
    EXPECT_FALSE(app.openWindows().offsetCalibration);
    for (const OffsetMark m : edits.offsetCalibration().marks) EXPECT_EQ(m, OffsetMark::Grey);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(events, (std::vector{WindowEvent::Opened, WindowEvent::Raised, WindowEvent::Closed}));
    EXPECT_FALSE(cursor.busy());
}

TEST_F(InstrumentEditsTest, offsetOnAWendalAlsoTakesZeroAndSpanFromTheLocalChannelInfo) {
    test::SimulatedPort& sim = connect("type=7,channels=4,serial=WENDAL");
    // This Wendal's live values differ from what its channel block holds.
    sim.instrument().addCommand("^z", 1, [&](auto args) {
        std::array<std::uint8_t, 16> info{};
        InstrumentMemory::writeInt32(info, 0, 275);    // offset
        InstrumentMemory::writeInt32(info, 4, 39000);  // span
        InstrumentMemory::writeInt32(info, 8, -9000);  // zero
        sim.instrument().reply(std::uint8_t{'z'});
        sim.instrument().reply(info);
        EXPECT_EQ(args[0], 2);
    });
    edits.SetOffset(3);
    edits.CO_Set(3, 2.75);
    EXPECT_EQ(channel(2).Offset, 275);
    EXPECT_EQ(channel(2).Span, 39000);
    EXPECT_EQ(channel(2).Zero, -9000);
    // From byte 20 on, the 96 data bytes still come from the channel block, so the record combines
    // two reads: the local info for offset, span and zero, the block for the rest.
    EXPECT_EQ(std::memcmp(channel(2).data, sim.instrument().memory().channel(2).data() + 20, 96),
              0);
}

TEST_F(InstrumentEditsTest, refusedOffsetReadsNothingBackAndCancelSendsNothing) {
    test::SimulatedPort& sim = connect("type=5,channels=4,serial=NOOFF,fault=refuse");
    const EEpromCh before = channel(0);
    edits.SetOffset(1);
    edits.CO_Set(1, 9.0);
    // The text ends after the offset command, which shows that no channel block was requested. The
    // panel still closes and refreshes once, as after a success.
    EXPECT_EQ(sent(sim), "f1;9.00\r");
    EXPECT_EQ(std::memcmp(&before, &channel(0), sizeof before), 0);
    EXPECT_FALSE(edits.offsetCalibration().open);
    EXPECT_EQ(refreshes(), 1);

    sim.port()->clearWritten();
    edits.SetOffset(2);
    edits.CO_Cancel();
    EXPECT_EQ(sent(sim), "");
    EXPECT_FALSE(edits.offsetCalibration().open);
    EXPECT_EQ(edits.offsetCalibration().marks[1], OffsetMark::Grey);
    EXPECT_EQ(refreshes(), 1) << "cancel does not refresh";
}

TEST_F(InstrumentEditsTest, allChannelsSwitchSendsTheOffsetWithoutValue) {
    test::SimulatedPort& sim = connect("type=25,channels=4,serial=ALL");
    edits.SetOffset(2);
    // The switch has to be set after SetOffset, because opening a panel turns it off. With it on,
    // CO_Set leaves out the value: 5.0 does not appear in "f2".
    edits.CO_all_channel(true);
    EXPECT_TRUE(edits.offsetCalibration().allChannels);
    edits.CO_Set(2, 5.0);
    EXPECT_EQ(sent(sim).substr(0, 4), "f2\r\n");
    EXPECT_EQ(channel(1).Offset, 0);
    // The Instrument clears the offset of the other channels too, here index 3, while the
    // program's record for that channel keeps its earlier value.
    EXPECT_EQ(simChannel(sim, 3, InstrumentMemory::kOffset), 0);
    EXPECT_NE(channel(3).Offset, 0) << "only the panel's channel is read back";

    edits.SetOffset(2);
    EXPECT_FALSE(edits.offsetCalibration().allChannels) << "a new panel starts with the switch off";
}

TEST_F(InstrumentEditsTest, closingForAcquisitionLeavesNoRedMark) {
    connect("type=17,channels=8,serial=CLOSE");
    int closed = 0;
    edits.setOffsetPanelListener([&](WindowEvent e) { closed += e == WindowEvent::Closed; });
    edits.SetOffset(6);
    edits.closeOffsetCalibration();
    // Closing an already closed panel does nothing, so the listener hears Closed once. Unlike
    // CO_Set, closing this way causes no refresh.
    edits.closeOffsetCalibration();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(app.openWindows().offsetCalibration);
    EXPECT_EQ(edits.offsetCalibration().marks[5], OffsetMark::Grey);
    EXPECT_EQ(refreshes(), 0);
}

}  // namespace
}  // namespace tvx
