// The setup area of the main window on the real core: simulated Instruments behind scripted
// ports on a virtual clock, scripted dialogs and a temporary data folder. Filling from the
// records, the type-dependent controls, the committed edits and what the Instrument made of
// them, the offset calibration panel and the acquisition table.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSpinBox>
#include <cstring>
#include <memory>
#include <vector>

#include "SimulatedPort.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/Application.h"
#include "app/widgets/AcquisitionButton.h"
#include "app/widgets/AcquisitionTable.h"
#include "app/widgets/ChannelRow.h"
#include "app/widgets/ColorButton.h"
#include "app/widgets/FormatCalibDate.h"
#include "app/widgets/InstrumentButton.h"
#include "app/widgets/InstrumentPictureView.h"
#include "app/widgets/MainWindow.h"
#include "graph/ViewFeed.h"
#include "app/widgets/OffsetCalibrationPanel.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/SetupPanel.h"
#include "instrument-sim/InstrumentMemory.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"
#include "serialcmd/SettingCommands.h"

namespace tvx {
namespace {

using Memory = InstrumentMemory;

// Runs the real application core and main window against simulated Instruments. A test either
// scans them in with attach() and scanAndShow(), or writes records directly with place() and
// show() when no traffic is needed. It then works the controls by their object names and compares
// three places: the records, the simulated Instrument's memory and what the widgets show. sent()
// gives the bytes that went out since the scan, which is how the tests prove that an action sent a
// command or nothing at all.
class SetupPanelTest : public ::testing::Test {
  protected:
    // The window and the application need each other, so the application is built with the window
    // first and the window is given the application and the feed in the body, when all members
    // exist.
    SetupPanelTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); }}, window) {
        app.setViews(&feed);
        window.setApplication(app, feed);
    }

    void SetUp() override { ASSERT_EQ(app.InitApplication(), 0); }

    // A simulated Instrument on COM `com`.
    test::SimulatedPort& attach(int com, std::string_view profile) {
        // The vector holds pointers, so the reference returned here stays valid when a later
        // attach() makes the vector grow.
        sims.push_back(std::make_unique<test::SimulatedPort>(clock, test::simProfile(profile)));
        ports.addPort(com, sims.back()->port());
        return *sims.back();
    }
    // The user's scan, then the setup view of `slot`; what the scan sent is forgotten.
    void scanAndShow(int slot) {
        app.MenuFndInst();
        app.waitForScan();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Configuration);
        // Slot 0 is the view the scan leaves, which the next line confirms, so a change is asked
        // for on other slots only.
        if (slot != 0) app.ChangeDevice(slot);
        ASSERT_EQ(app.station().records.table.SelectedInstrument, slot);
        // Without this, sent() would return the scan's traffic along with what the test itself
        // caused.
        for (auto& s : sims) s->port()->clearWritten();
    }
    static std::string sent(test::SimulatedPort& sim) {
        const auto w = sim.port()->written();
        return std::string(w.begin(), w.end());
    }

    // An Instrument in the records only, as a scan leaves it.
    void place(int slot, int type, int channels) {
        ResetDeviceRecords(app.station().records, slot);
        ResetDevFile(app.station().records, slot);
        app.station().records.eeprom[slot].TypeCode = std::int8_t(type);
        app.station().records.eeprom[slot].ChannelCount = std::int8_t(channels);
        // The maximum keeps the count right when a slot below the highest one is filled again.
        app.station().records.table.InstrumentCount = std::max(app.station().records.table.InstrumentCount, slot + 1);
        // The first channel is the sum of the channel counts of the slots before it, so slots must
        // be placed in ascending order. Counts of 4, 3 and 2 give first channels 0, 4 and 7.
        int first = 0;
        for (int q = 0; q < slot; ++q) first += app.station().records.eeprom[q].ChannelCount;
        app.station().records.devFile[slot].FirstChannel = std::uint16_t(first);
    }
    void show(int view) {
        // Writes the selection straight into the records and rebuilds the area, without going
        // through ChangeDevice().
        app.station().records.table.SelectedInstrument = view;
        window.refreshSetupPanel();
    }

    template <typename T = QWidget>
    T* find(const QString& name) {
        // Reports a missing control by name. An ASSERT can't be used in a function that returns a
        // value, so the null pointer is passed on.
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Control `base` of channel row `channel` (1-based, as labelled).
    template <typename T = QWidget>
    T* rowControl(const char* base, int channel) {
        return find<T>(QString::fromLatin1(base) + QString::number(channel));
    }
    // The options are numbered from 0 in the order of the selector's child buttons. value() gives
    // a null pointer for an index beyond the last.
    QRadioButton* option(const char* selector, int index) {
        return find<RadioGroup>(QString::fromLatin1(selector))
            ->findChildren<QRadioButton*>()
            .value(index);
    }
    // The option the selector itself reports as marked, for comparison with the record behind it.
    int marked(const char* selector) {
        return find<RadioGroup>(QString::fromLatin1(selector))->markedOption();
    }
    // Counts the save messages in the event log since the window was built. The number keeps
    // growing, so a test that wants one action's saves takes the difference.
    int saves() const {
        return int(window.findChild<QWidget*>(QStringLiteral("eventLogBox"))
                       ->property("plainText")
                       .toString()
                       .count(QStringLiteral("successfully saved")));
    }

    // The user's keys.
    static void key(QWidget* w, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }
    // Selecting the old content first makes the first character replace it. The characters are
    // sent with key code 0, since the edit fields insert the event's text.
    static void typeOver(QWidget* w, const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
        if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) box->selectAll();
        for (const QChar c : text) key(w, 0, QString(c));
    }
    static void enter(QWidget* w) { key(w, Qt::Key_Return, QStringLiteral("\r")); }
    // A widget gets keyboard focus only in an active window, and activation may need some turns of
    // the event loop.
    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(test::waitFor([&] { return window.isActiveWindow(); }));
    }
    // The panel is a window of its own, so it is looked for among the top-level widgets. A hidden
    // one counts as closed.
    OffsetCalibrationPanel* offsetPanel() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<OffsetCalibrationPanel*>(w);
            if (panel != nullptr && panel->isVisible()) return panel;
        }
        return nullptr;
    }

    // The order of these members matters. The application is built from the clock, ports, dialogs,
    // cursor and window, and the feed from the application; destruction runs the other way, so
    // each is gone before what it was built from.
    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    std::vector<std::unique_ptr<test::SimulatedPort>> sims;
    MainWindow window;
    Application app;
    ViewFeed feed{app.station(), clock, app};
};

// ---- filling from the records ----------------------------------------------------------

TEST_F(SetupPanelTest, fillingShowsTheRecordsAndSendsNothing) {
    test::SimulatedPort& first = attach(1, "type=8,channels=9,serial=KPX-1,calib=15/07/03");
    test::SimulatedPort& second = attach(2, "type=17,channels=4,serial=M871-2");
    scanAndShow(0);

    DeviceEEprom& e = app.station().records.eeprom[0];
    e.Unit = 1;
    e.Speed = 0;
    e.KbdMode = 1;
    // Calibration mode is bit 0x08 and W-tune is bit 0x02. The extra bit 0x01 must not influence
    // either selector.
    e.ModeFlags = 0x01 | 0x08;  // calibration mode on, W-tune off
    e.AoutMode = 2;
    e.Gskip = 7;
    DevFile& f = app.station().records.devFile[0];
    std::strcpy(f.Name[4], "HV winding");
    f.AlarmLow[4] = -12.5f;
    f.AlarmHigh[4] = 98.25f;
    f.LogEnable[4] = 0;
    f.GraphEnable[4] = 0;
    // The colour is kept as 0xRRGGBB, so this must show as red 0x12, green 0x34, blue 0x56.
    f.Color[4] = 0x123456;
    // Channel records are indexed by channel first and Instrument second, the other way round from
    // the device files. This is channel 5 of the first Instrument.
    EEpromCh& ch = app.station().records.channels[4][0];
    ch.Enable = 0;
    // Zero, span and offset are whole hundredths: -1234 is shown as -12.34, 40050 as 400.50 and
    // -75 as -0.75.
    ch.Zero = -1234;
    ch.Span = 40050;
    ch.Offset = -75;

    // Every way the area is rebuilt, in both views and on both Instruments.
    window.refreshSetupPanel();
    show(1);
    show(kAcquisitionView);
    show(0);
    window.refreshSetupPanel();
    // Putting values into the controls raises the same change signals as a user's edit. If the
    // panel took them for edits, commands would appear here.
    EXPECT_EQ(sent(first), "");
    EXPECT_EQ(sent(second), "");
    EXPECT_TRUE(dialogs.calls.empty());

    const struct {
        const char* selector;
        int option;
    } selectors[] = {{"unitSelector", 1},         {"speedSelector", 0},
                     {"keypadSelector", 1},       {"calibrationModeSelector", 1},
                     {"analogOutputSelector", 2}, {"wtuneSelector", 0}};
    for (const auto& s : selectors) EXPECT_EQ(marked(s.selector), s.option) << s.selector;
    EXPECT_EQ(find<QSpinBox>("gskipNumber")->value(), 7);
    EXPECT_EQ(find<QLabel>("infoPort")->text(), "COM Port: 1");
    EXPECT_EQ(find<QLabel>("infoSerialNumber")->text(), "Serial Number: KPX-1");
    // The day is padded to two places, hence the two blanks before the 3.
    EXPECT_EQ(find<QLabel>("infoCalibrationDate")->text(), "Last Calibration:  3-Jul-2015");

    EXPECT_FALSE(rowControl<QCheckBox>("channelEnable", 5)->isChecked());
    EXPECT_EQ(rowControl<QLineEdit>("channelName", 5)->text(), "HV winding");
    EXPECT_EQ(rowControl<QDoubleSpinBox>("channelZero", 5)->text(), "-12.34");
    EXPECT_EQ(rowControl<QDoubleSpinBox>("channelSpan", 5)->text(), "400.50");
    EXPECT_EQ(rowControl<QLineEdit>("channelOffset", 5)->text(), "-0.75");
    // Both alarm values are exact in binary, so going from float to double leaves them equal.
    EXPECT_EQ(rowControl<QDoubleSpinBox>("channelLowAlarm", 5)->value(), -12.5);
    EXPECT_EQ(rowControl<QDoubleSpinBox>("channelHighAlarm", 5)->value(), 98.25);
    EXPECT_FALSE(rowControl<QCheckBox>("channelLog", 5)->isChecked());
    EXPECT_FALSE(rowControl<QCheckBox>("channelGraph", 5)->isChecked());
    EXPECT_EQ(rowControl<ColorButton>("channelColour", 5)->color(), QColor(0x12, 0x34, 0x56));
    // A channel the scan read as the Instrument keeps it.
    EXPECT_EQ(rowControl<QDoubleSpinBox>("channelZero", 2)->value(),
              first.instrument().memory().channelInt32(1, Memory::kZero) / 100.0);
}

TEST_F(SetupPanelTest, instrumentButtonsAndPicturesFollowTheView) {
    // The fourth slot is not placed, so type 0 stands for an empty one.
    const int types[4] = {17, 7, 3, 0};
    for (int slot = 0; slot < 3; ++slot) place(slot, types[slot], 4);
    for (int view = 0; view <= kAcquisitionView; ++view) {
        SCOPED_TRACE(view);
        show(view);
        for (int slot = 0; slot < 4; ++slot) {
            auto* button =
                find<InstrumentButton>(QStringLiteral("instrumentButton%1").arg(slot + 1));
            // The selected button uses the type as its picture number, the others the type plus
            // 100. With slot 1 in view the four buttons have 117, 7, 103 and 100.
            EXPECT_EQ(button->pictureNumber(), slot == view ? types[slot] : types[slot] + 100);
            EXPECT_EQ(button->modelName(), SetupPanel::modelName(types[slot]));
        }
        const bool acquisition = view == kAcquisitionView;
        // In the acquisition view no Instrument is selected, so the large picture falls back to
        // 100.
        EXPECT_EQ(find<InstrumentPictureView>("instrumentPicture")->pictureNumber(),
                  acquisition ? 100 : types[view]);
        EXPECT_EQ(find<AcquisitionButton>("acquisitionButton")->frame(), acquisition ? 1 : 0);
        EXPECT_EQ(find<QLabel>("statusLine")->text(),
                  acquisition ? QStringLiteral("Reading temperatures ...")
                              : QStringLiteral("Setup Instrument %1").arg(view + 1));
    }
}

TEST_F(SetupPanelTest, typeDecidesWhichSettingsAndChannelFieldsAreThere) {
    // The columns vary independently, so no column can be worked out from another. Type 16 has a
    // model group but no keypad, type 20 has zero and span without speed, and type 7 has speed
    // without zero and span.
    const struct {
        int type;
        bool speed, keypad, modelGroup, zeroSpan;
    } cases[] = {
        {1, true, true, false, true},    {8, true, true, false, true},
        {5, true, false, false, true},   {2, true, false, true, true},
        {16, true, false, true, true},   {7, true, false, false, false},
        {10, true, false, false, false}, {13, true, false, false, false},
        {17, false, false, true, true},  {18, false, false, true, true},
        {20, false, false, false, true}, {25, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        place(0, c.type, 3);
        show(0);
        // The window is not shown in this test, so isVisible() would be false for everything.
        // isHidden() tells whether the panel itself hid the control.
        EXPECT_EQ(!find("speedSelector")->isHidden(), c.speed);
        EXPECT_EQ(!find("keypadSelector")->isHidden(), c.keypad);
        EXPECT_EQ(!find("modelGroup")->isHidden(), c.modelGroup);
        for (int ch = 1; ch <= 3; ++ch) {
            EXPECT_EQ(!rowControl("channelZero", ch)->isHidden(), c.zeroSpan);
            EXPECT_EQ(!rowControl("channelSpan", ch)->isHidden(), c.zeroSpan);
        }
        for (const char* always : {"unitSelector", "calibrationModeSelector",
                                   "analogOutputSelector", "wtuneSelector", "gskipNumber"}) {
            EXPECT_FALSE(find(always)->isHidden()) << always;
            EXPECT_TRUE(find(always)->isEnabled()) << always;
        }
    }
}

TEST_F(SetupPanelTest, emptySlotShowsDimmedSettingsWithoutIdentityOrChannels) {
    place(0, 17, 8);
    // Only slot 0 is filled, so the third slot is selected without an Instrument in it.
    show(2);
    EXPECT_EQ(find<QLabel>("statusLine")->text(), "Setup Instrument 3");
    for (const char* identity : {"infoPort", "infoSerialNumber", "infoCalibrationDate"}) {
        EXPECT_TRUE(find(identity)->isHidden()) << identity;
    }
    for (const char* setting : {"unitSelector", "speedSelector", "calibrationModeSelector",
                                "analogOutputSelector", "wtuneSelector", "gskipNumber"}) {
        // The settings stay in place and are only disabled, while the labels with the Instrument's
        // identity are hidden.
        EXPECT_FALSE(find(setting)->isHidden()) << setting;
        EXPECT_FALSE(find(setting)->isEnabled()) << setting;
    }
    EXPECT_TRUE(find("setupChildPanel")->isHidden());
    EXPECT_TRUE(find("acquisitionTable")->isHidden());

    show(kAcquisitionView);
    EXPECT_FALSE(find("acquisitionTable")->isHidden());
    EXPECT_TRUE(find("setupChildPanel")->isHidden());
    EXPECT_TRUE(find("instrumentSettings")->isHidden()) << "no setting takes input there";
}

TEST_F(SetupPanelTest, rowsBeyondTheChannelCountAreHiddenAndNineNeedTheScrollBar) {
    // 8 and 9 are the two sides of the limit for the scroll bar; 1 and 16 are the ends of the
    // range.
    for (const int count : {1, 8, 9, 16}) {
        SCOPED_TRACE(count);
        place(0, 3, count);
        show(0);
        for (int ch = 1; ch <= 16; ++ch) {
            EXPECT_EQ(rowControl("channelRow", ch)->isHidden(), ch > count) << ch;
        }
        // The policy is fixed one way or the other and not left to Qt, so it can be checked
        // without showing the window.
        EXPECT_EQ(find<QScrollArea>("channelRows")->verticalScrollBarPolicy(),
                  count >= 9 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(find("setupChildPanel")->isHidden());
    }
}

TEST_F(SetupPanelTest, disabledChannelIsDimmedButItsSwitchAndGraphOffDimsOnlyTheColour) {
    place(0, 3, 6);
    app.station().records.channels[2][0].Enable = 0;      // channel 3 disabled
    app.station().records.devFile[0].GraphEnable[4] = 0;  // channel 5 not drawn
    show(0);
    const char* dimmable[] = {"channelName",      "channelZero",         "channelSpan",
                              "channelOffset",    "channelOffsetButton", "channelLowAlarm",
                              "channelHighAlarm", "channelLog",          "channelGraph",
                              "channelColour"};
    for (const char* control : dimmable) {
        EXPECT_FALSE(rowControl(control, 3)->isEnabled()) << control;
        // Channel 5 is enabled but not drawn, so its colour button is the one control that is
        // dimmed.
        EXPECT_EQ(rowControl(control, 5)->isEnabled(), std::string(control) != "channelColour")
            << control;
    }
    // The switch has to stay usable, or a disabled channel could not be enabled again.
    EXPECT_TRUE(rowControl("channelEnable", 3)->isEnabled());
    EXPECT_TRUE(rowControl("channelLabel", 3)->isEnabled());
}

// ---- the user's edits ------------------------------------------------------------------

TEST_F(SetupPanelTest, everyCommittedSettingIsSentAndShownAsAcknowledged) {
    // Type 8 has both the speed and the keypad selector, so every setting can be tried on one
    // Instrument.
    test::SimulatedPort& sim = attach(1, "type=8,channels=2,serial=SET-1");
    scanAndShow(0);
    const Memory& memory = sim.instrument().memory();
    const struct {
        const char* selector;
        int option;
        std::size_t offset;
    } cases[] = {{"unitSelector", 1, Memory::kUnit},
                 {"speedSelector", 0, Memory::kSpeed},
                 {"keypadSelector", 1, 7},
                 {"analogOutputSelector", 2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // The option must not be marked yet. Otherwise the checks after the click would pass
        // without anything having changed.
        ASSERT_NE(marked(c.selector), c.option);
        option(c.selector, c.option)->click();
        // First the simulated Instrument's own memory, then the selector, so both ends of the
        // exchange are checked.
        EXPECT_EQ(memory.config()[c.offset], c.option);
        EXPECT_EQ(marked(c.selector), c.option);
    }
    option("calibrationModeSelector", 1)->click();
    option("wtuneSelector", 1)->click();
    // Both switches share one byte. 0x0A is 0x08 for calibration mode and 0x02 for W-tune, so
    // setting the second must not clear the first.
    EXPECT_EQ(memory.config()[Memory::kModeFlags] & 0x0A, 0x0A);
    EXPECT_EQ(app.station().records.eeprom[0].ModeFlags & 0x0A, 0x0A);

    auto* gskip = find<QSpinBox>("gskipNumber");
    typeOver(gskip, QStringLiteral("6"));
    enter(gskip);
    EXPECT_EQ(memory.config()[9], 6);
    EXPECT_EQ(app.station().records.eeprom[0].Gskip, 6);
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(SetupPanelTest, markingTheMarkedUnitSaysSoAndSendsNothing) {
    test::SimulatedPort& sim = attach(1, "type=5,channels=2,serial=SAME");
    scanAndShow(0);
    // Choosing the unit already in use brings up a message; choosing the speed already in use is
    // passed over silently. That is why exactly one dialog is expected from two clicks.
    option("unitSelector", 0)->click();
    option("speedSelector", marked("speedSelector"))->click();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "VAL IS SAME");
    EXPECT_EQ(sent(sim), "");
}

TEST_F(SetupPanelTest, refusedUnitChangePutsTheSelectorBack) {
    test::SimulatedPort& sim = attach(1, "type=17,channels=2,serial=REF,fault=refuse");
    scanAndShow(0);
    // The click itself moves the mark to option 1. When the Instrument refuses, the panel has to
    // move it back to what the record still says.
    option("unitSelector", 1)->click();
    EXPECT_NE(sent(sim), "") << "the change was asked for";
    EXPECT_EQ(app.station().records.eeprom[0].Unit, 0);
    EXPECT_EQ(marked("unitSelector"), 0);
    // The group's own idea of the marked option and the checked state of the button are separate
    // things, and both must have gone back.
    EXPECT_TRUE(option("unitSelector", 0)->isChecked());
}

TEST_F(SetupPanelTest, enableSwitchChangesTheInstrumentAndDimsOnlyItsRow) {
    test::SimulatedPort& sim = attach(1, "type=5,channels=4,serial=EN-1");
    scanAndShow(0);
    // Changed in the records after the scan, so the area is rebuilt to take it in. It matters at
    // the end, when the channel is enabled again.
    app.station().records.devFile[0].GraphEnable[2] = 0;
    window.refreshSetupPanel();
    auto* enable = rowControl<QCheckBox>("channelEnable", 3);

    enable->click();
    // Commands count channels from 1, and the minus sign stands for switching off.
    EXPECT_EQ(sent(sim), "e-3\r");
    // Bit 0 of the field holds the switch, so the other bits are masked out.
    EXPECT_EQ(app.station().records.channels[2][0].Enable & 1, 0);
    EXPECT_EQ(sim.instrument().memory().channel(2)[Memory::kEnable] & 1, 0);
    EXPECT_FALSE(rowControl("channelName", 3)->isEnabled());
    EXPECT_TRUE(enable->isEnabled());
    EXPECT_TRUE(rowControl("channelName", 4)->isEnabled());

    enable->click();
    EXPECT_EQ(app.station().records.channels[2][0].Enable & 1, 1);
    EXPECT_TRUE(rowControl("channelName", 3)->isEnabled());
    // The colour button needs two conditions, an enabled channel and its graph switch on. Enabling
    // the channel brings back the name field but not the colour.
    EXPECT_FALSE(rowControl("channelColour", 3)->isEnabled()) << "its graph switch is off";
}

TEST_F(SetupPanelTest, zeroAndSpanAreSentOnEnterAndANegativeSpanIsKeptUnsent) {
    test::SimulatedPort& sim = attach(1, "type=5,channels=4,serial=ZS-1");
    scanAndShow(0);
    auto* zero = rowControl<QDoubleSpinBox>("channelZero", 2);
    typeOver(zero, QStringLiteral("1.5"));
    enter(zero);
    // The typed 1.5 goes out with two decimals and is kept as 150 hundredths, in the records and
    // in the Instrument alike.
    EXPECT_EQ(sent(sim), "z2;1.50\r");
    EXPECT_EQ(app.station().records.channels[1][0].Zero, 150);
    EXPECT_EQ(sim.instrument().memory().channelInt32(1, Memory::kZero), 150);

    // From here on nothing may be sent: neither by Enter on an unchanged zero nor by the negative
    // span. One check after both covers them.
    sim.port()->clearWritten();
    enter(zero);  // nothing changed since
    auto* span = rowControl<QDoubleSpinBox>("channelSpan", 2);
    const std::int32_t spanBefore = app.station().records.channels[1][0].Span;
    typeOver(span, QStringLiteral("-1"));
    enter(span);
    EXPECT_EQ(sent(sim), "");
    EXPECT_EQ(app.station().records.channels[1][0].Span, spanBefore);
    EXPECT_EQ(span->value(), -1.0) << "the refused value stays until the next refresh";
}

TEST_F(SetupPanelTest, nameCommitsOnEnterOrLeavingOnlyWhenChanged) {
    attach(1, "type=5,channels=4,serial=NAME-1");
    scanAndShow(0);
    // The cases below depend on real focus changes, which need an active window.
    showActive();
    auto* name = rowControl<QLineEdit>("channelName", 2);
    // The field that takes the focus when a case ends by leaving.
    auto* elsewhere = rowControl<QLineEdit>("channelName", 3);
    enum class Finish { Enter, FocusOut };
    const struct {
        const char* text;  // nullptr: the user types nothing
        Finish finish;
        bool saved;
    } cases[] = {
        {"Core top", Finish::Enter, true},  {nullptr, Finish::Enter, false},
        {"Core top", Finish::Enter, false}, {"LV bushing", Finish::FocusOut, true},
        {nullptr, Finish::FocusOut, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(unchanged)") +
                     (c.finish == Finish::Enter ? " + Enter" : " + leave"));
        name->setFocus();
        ASSERT_TRUE(test::waitFor([&] { return name->hasFocus(); }));
        const int before = saves();
        // Copied before the edit, because the record is overwritten in place.
        const std::string stored = app.station().records.devFile[0].Name[1];
        if (c.text != nullptr) typeOver(name, QString::fromLatin1(c.text));
        if (c.finish == Finish::Enter) {
            enter(name);
        } else {
            elsewhere->setFocus();
            ASSERT_TRUE(test::waitFor([&] { return elsewhere->hasFocus(); }));
        }
        // The event log is cumulative, so each case checks the difference: one save for a changed
        // name, none otherwise.
        EXPECT_EQ(saves(), before + (c.saved ? 1 : 0));
        EXPECT_EQ(app.station().records.devFile[0].Name[1], c.text != nullptr ? c.text : stored);
    }
}

TEST_F(SetupPanelTest, nameFieldHoldsNoMoreThanTheRecordDoes) {
    attach(1, "type=5,channels=2,serial=NAME-2");
    scanAndShow(0);
    auto* name = rowControl<QLineEdit>("channelName", 1);
    typeOver(name, QString::fromUtf8("Température côté BT"));  // 19 characters, 22 bytes
    enter(name);
    // The limit is in UTF-8 bytes and not in characters. "Température cô" is 14 characters but
    // already 16 bytes.
    EXPECT_LE(name->text().toUtf8().size(), 16);
    // A name cut in the middle of a two-byte character would not decode to the text in the field.
    EXPECT_EQ(QString::fromUtf8(app.station().records.devFile[0].Name[0]), name->text());
}

TEST_F(SetupPanelTest, displaySettingsAreStoredAndTheGraphSwitchDimsTheColour) {
    attach(1, "type=5,channels=4,serial=DISP-1");
    scanAndShow(0);
    // A reference to the live record, so the checks below see each edit without fetching it again.
    const DevFile& f = app.station().records.devFile[0];

    auto* low = rowControl<QDoubleSpinBox>("channelLowAlarm", 4);
    typeOver(low, QStringLiteral("-20.5"));
    enter(low);
    auto* high = rowControl<QDoubleSpinBox>("channelHighAlarm", 4);
    typeOver(high, QStringLiteral("-30"));  // below the low one: taken as it is
    enter(high);
    // Both numbers are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(f.AlarmLow[3], -20.5f);
    EXPECT_EQ(f.AlarmHigh[3], -30.0f);

    rowControl<QCheckBox>("channelLog", 4)->click();
    EXPECT_EQ(f.LogEnable[3], 0);
    rowControl<QCheckBox>("channelGraph", 4)->click();
    EXPECT_EQ(f.GraphEnable[3], 0);
    EXPECT_FALSE(rowControl("channelColour", 4)->isEnabled());
    rowControl<QCheckBox>("channelGraph", 4)->click();
    EXPECT_TRUE(rowControl("channelColour", 4)->isEnabled());

    auto* colour = rowControl<ColorButton>("channelColour", 4);
    colour->click();
    QAction* blue = nullptr;
    // The menu entries carry their colour as data, so the entry is found without depending on its
    // text or place.
    for (QAction* a : colour->menu()->actions()) {
        if (a->data().value<QColor>() == QColor(0, 0, 0xFF)) blue = a;
    }
    ASSERT_NE(blue, nullptr);
    blue->trigger();
    // The click opened the menu as a popup; triggering the action from code does not close it.
    colour->menu()->hide();
    EXPECT_EQ(f.Color[3], 0x0000FF);
    // One save for each edit: low alarm, high alarm, log, graph off, graph on and colour.
    EXPECT_EQ(saves(), 6);
}

// ---- the offset calibration panel ------------------------------------------------------

TEST_F(SetupPanelTest, offsetPanelSetsTheChannelAndTheRowShowsWhatTheInstrumentKeeps) {
    test::SimulatedPort& sim = attach(1, "type=17,channels=8,serial=OFS-1");
    scanAndShow(0);
    const QColor grey(0xC0C0C0);
    const QColor red(0xFF0000);

    rowControl<QAbstractButton>("channelOffsetButton", 3)->click();
    OffsetCalibrationPanel* panel = offsetPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->channel(), 3);
    // The red mark shows which row the panel belongs to; the other rows stay grey.
    EXPECT_EQ(window.findChild<ChannelRow*>("channelRow3")->offsetMark(), red);

    rowControl<QAbstractButton>("channelOffsetButton", 5)->click();  // only raises it
    EXPECT_EQ(offsetPanel(), panel);
    EXPECT_EQ(panel->channel(), 3);
    EXPECT_EQ(window.findChild<ChannelRow*>("channelRow5")->offsetMark(), grey);
    EXPECT_EQ(window.findChild<ChannelRow*>("channelRow3")->offsetMark(), red);

    auto* value = panel->findChild<QDoubleSpinBox*>("offsetValue");
    typeOver(value, QStringLiteral("1.5"));
    panel->findChild<QAbstractButton*>("offsetSet")->click();
    // "f3;1.50" and its carriage return are 8 characters. What goes out after the command is left
    // unchecked.
    EXPECT_EQ(sent(sim).substr(0, 8), "f3;1.50\r");
    EXPECT_EQ(offsetPanel(), nullptr);
    // Setting the offset closes the panel, and with it every row's mark must be grey again.
    for (int ch = 1; ch <= 8; ++ch) {
        EXPECT_EQ(
            window.findChild<ChannelRow*>(QStringLiteral("channelRow%1").arg(ch))->offsetMark(),
            grey);
    }
    // The expected value is read from the Instrument and not assumed to be 150, since the row must
    // show what the Instrument kept and not what was typed.
    const std::int32_t kept = sim.instrument().memory().channelInt32(2, Memory::kOffset);
    EXPECT_EQ(app.station().records.channels[2][0].Offset, kept);
    EXPECT_EQ(rowControl<QLineEdit>("channelOffset", 3)->text(),
              QString::fromStdString(fixedDecimal(kept / 100.0, 2)));
}

TEST_F(SetupPanelTest, offsetPanelCancelAndAcquisitionCloseItWithoutSending) {
    test::SimulatedPort& sim = attach(1, "type=5,channels=4,serial=OFS-2");
    scanAndShow(0);
    const std::int32_t before = app.station().records.channels[1][0].Offset;
    rowControl<QAbstractButton>("channelOffsetButton", 2)->click();
    ASSERT_NE(offsetPanel(), nullptr);
    // Cancel has to leave three things as they were: nothing sent, the record unchanged and the
    // mark grey.
    offsetPanel()->findChild<QAbstractButton*>("offsetCancel")->click();
    EXPECT_EQ(offsetPanel(), nullptr);
    EXPECT_EQ(sent(sim), "");
    EXPECT_EQ(app.station().records.channels[1][0].Offset, before);
    EXPECT_EQ(window.findChild<ChannelRow*>("channelRow2")->offsetMark(), QColor(0xC0C0C0));

    rowControl<QAbstractButton>("channelOffsetButton", 2)->click();
    auto* all = offsetPanel()->findChild<QCheckBox*>("offsetAllChannels");
    all->click();
    // With all channels chosen, a single channel number has no meaning, so its field is disabled.
    EXPECT_FALSE(offsetPanel()->findChild<QWidget*>("offsetChannel")->isEnabled());
    EXPECT_TRUE(app.edits().offsetCalibration().allChannels);
    // Changing the view must close the panel and also clear the open state kept by the edits,
    // which is checked separately.
    app.ChangeDevice(kAcquisitionView);
    EXPECT_EQ(offsetPanel(), nullptr);
    EXPECT_FALSE(app.edits().offsetCalibration().open);
}

// ---- the acquisition table -------------------------------------------------------------

TEST_F(SetupPanelTest, acquisitionTableListsExactlyTheEnabledChannelsOfAllInstruments) {
    place(0, 17, 4);
    place(1, 7, 3);  // no zero and span
    place(2, 3, 2);
    // Channel 2 of the first Instrument and channel 1 of the third are switched off, one inside a
    // block and one at its start.
    app.station().records.channels[1][0].Enable = 0;
    app.station().records.channels[0][2].Enable = 0;
    app.station().records.channels[5][0].Enable = 1;  // beyond the channel count: not a channel
    app.station().records.devFile[1].GraphEnable[2] = 0;
    app.station().records.devFile[1].LogEnable[0] = 0;
    std::strcpy(app.station().records.devFile[2].Name[1], "Oil top");
    // 85.125 is exact in binary and lies halfway between two values with two decimals. The
    // expected text uses the same fixedDecimal(), so the test does not fix which way it is
    // rounded.
    app.station().records.devFile[0].AlarmHigh[0] = 85.125f;
    // Shown as -0.05: the sign must survive although the whole part is zero.
    app.station().records.channels[2][1].Offset = -5;
    show(kAcquisitionView);

    auto* table = find<AcquisitionTable>("acquisitionTable");
    // The row runs on across the Instruments and is not advanced for a disabled channel, so the
    // table must be packed without gaps.
    int row = 0;
    for (int q = 0; q < 3; ++q) {
        const DevFile& f = app.station().records.devFile[q];
        const bool zeroSpan = app.station().records.eeprom[q].TypeCode != 7;
        for (int ch = 0; ch < app.station().records.eeprom[q].ChannelCount; ++ch) {
            const EEpromCh& b = app.station().records.channels[ch][q];
            if ((b.Enable & 1) == 0) continue;
            SCOPED_TRACE("Instrument " + std::to_string(q + 1) + " channel " +
                         std::to_string(ch + 1));
            const auto text = [&](int column) { return table->item(row, column)->text(); };
            const auto two = [](double v) { return QString::fromStdString(fixedDecimal(v, 2)); };
            // The channel number counts disabled channels too. Channel 1 of the second Instrument
            // is 4 + 0 + 1 = 5, although it is on the fourth row.
            EXPECT_EQ(text(0), QString::number(f.FirstChannel + ch + 1));
            EXPECT_EQ(text(1), QStringLiteral("%1  CH:%2").arg(q + 1).arg(ch + 1));
            EXPECT_EQ(text(2), QString::fromUtf8(f.Name[ch]));
            EXPECT_EQ(text(3), f.LogEnable[ch] ? "Y" : "N");
            EXPECT_EQ(text(4), f.GraphEnable[ch] ? "Y" : "N");
            // A channel that is not drawn says "None" on grey, whatever colour its record holds.
            EXPECT_EQ(text(5), f.GraphEnable[ch] ? "" : "None");
            EXPECT_EQ(table->item(row, 5)->background().color(),
                      QColor(QRgb(f.GraphEnable[ch] ? f.Color[ch] : 0xC0C0C0)));
            EXPECT_EQ(text(6), two(f.AlarmLow[ch]));
            EXPECT_EQ(text(7), two(f.AlarmHigh[ch]));
            // An Instrument without zero and span gets a single blank here, the same text as in an
            // unused row.
            EXPECT_EQ(text(8), zeroSpan ? two(b.Zero / 100.0) : " ");
            EXPECT_EQ(text(9), zeroSpan ? two(b.Span / 100.0) : " ");
            EXPECT_EQ(text(10), two(b.Offset / 100.0));
            ++row;
        }
    }
    // 4 - 1, 3 and 2 - 1 enabled channels make 7 rows. This also proves that the loop above
    // compared something.
    EXPECT_EQ(row, 3 + 3 + 1);
    // The remaining rows must be blank in every column, with the colour cell back to grey.
    for (; row < AcquisitionTable::kRows; ++row) {
        for (int c = 0; c < AcquisitionTable::kColumns; ++c) {
            EXPECT_EQ(table->item(row, c)->text(), " ") << row << "," << c;
        }
        EXPECT_EQ(table->item(row, 5)->background().color(), QColor(0xC0C0C0));
    }
}

TEST_F(SetupPanelTest, fourFullInstrumentsFillEveryRowAndNoneEnabledLeavesThemBlank) {
    // 4 × 16 = 64 channels, all enabled and numbered without a gap, so row r shows r + 1.
    for (int slot = 0; slot < 4; ++slot) place(slot, 17, 16);
    show(kAcquisitionView);
    auto* table = find<AcquisitionTable>("acquisitionTable");
    for (int row = 0; row < AcquisitionTable::kRows; ++row) {
        EXPECT_EQ(table->item(row, 0)->text(), QString::number(row + 1));
    }
    for (int slot = 0; slot < 4; ++slot) {
        for (int ch = 0; ch < 16; ++ch) app.station().records.channels[ch][slot].Enable = 0;
    }
    // Rebuilding must wipe the rows filled before, not just stop writing new ones.
    window.refreshSetupPanel();
    for (int row = 0; row < AcquisitionTable::kRows; ++row) {
        EXPECT_EQ(table->item(row, 0)->text(), " ");
        EXPECT_EQ(table->item(row, 5)->background().color(), QColor(0xC0C0C0));
    }
}

// ---- keyboard --------------------------------------------------------------------------

TEST_F(SetupPanelTest, everySetupControlIsNamedAndReachedByTab) {
    place(0, 8, 16);
    place(1, 17, 2);
    app.station().records.channels[3][0].Enable = 0;  // a dimmed row is skipped, its switch is not
    show(0);
    showActive();
    QWidget* area = find("setupPanel");
    QList<QWidget*> controls;
    for (QWidget* w : area->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w);
        // The line edit inside a spin box is part of that box and not a control of its own. Hidden
        // and disabled controls can't be reached by Tab and are left out.
        if (control && w->parentWidget() && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
            w->isVisibleTo(&window) && w->isEnabled()) {
            controls << w;
        }
    }
    // Guards against a filter that lets nothing through. 15 enabled rows with 11 controls each and
    // the one switch of the dimmed row make 166, before any of the settings.
    ASSERT_GT(controls.size(), 16 * 10);

    QSet<QWidget*> visited;
    find("unitSelector")->findChild<QRadioButton*>()->setFocus(Qt::TabFocusReason);
    // Tab goes round in a circle, so the loop has no natural end. 600 steps are more than enough
    // to pass every control.
    for (int i = 0; i < 600 && QApplication::focusWidget() != nullptr; ++i) {
        QWidget* focus = QApplication::focusWidget();
        visited.insert(focus);
        // The focus may be on the line edit inside a spin box, in which case the box counts as
        // reached.
        if (auto* box = qobject_cast<QAbstractSpinBox*>(focus->parentWidget())) visited.insert(box);
        key(focus, Qt::Key_Tab);
    }
    for (QWidget* w : controls) {
        SCOPED_TRACE(
            (w->objectName().isEmpty() ? w->accessibleName() : w->objectName()).toStdString());
        EXPECT_FALSE(w->accessibleName().isEmpty());
        if (qobject_cast<QRadioButton*>(w) != nullptr) {
            // The options of one selector share a Tab stop; the arrows move between them.
            const auto options = w->parentWidget()->findChildren<QRadioButton*>();
            EXPECT_TRUE(std::any_of(options.begin(), options.end(),
                                    [&](QRadioButton* b) { return visited.contains(b); }));
        } else {
            EXPECT_TRUE(visited.contains(w));
        }
    }
}

// The animation steps for as long as Acquisition runs: each frame keeps one icon, drawn once
// (a new icon per step fills the style's pixmap cache), and the frames still differ.
TEST(AcquisitionButtonTest, eachFrameReusesItsOwnIcon) {
    AcquisitionButton button(QStringLiteral("Acquisition"));
    std::vector<qint64> keys;
    std::vector<QImage> pictures;
    // The upper bound is included: frame 0 and frames 1 to kFrameCount.
    for (int frame = 0; frame <= AcquisitionButton::kFrameCount; ++frame) {
        button.setFrame(frame);
        keys.push_back(button.frameIcon().cacheKey());
        pictures.push_back(button.frameIcon().pixmap(QSize(32, 32)).toImage());
    }
    for (int round = 0; round < 3; ++round) {
        for (int frame = 0; frame <= AcquisitionButton::kFrameCount; ++frame) {
            button.setFrame(frame);
            // An equal cache key means the same icon and not merely an equal picture. A newly
            // drawn one would have another key.
            EXPECT_EQ(button.frameIcon().cacheKey(), keys[static_cast<std::size_t>(frame)]) << frame;
        }
    }
    // Compares each pair once, so no two frames may look alike, including ones that are far apart.
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        for (std::size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
    }
}

// ---- the calibration text --------------------------------------------------------------

TEST(FormatCalibDateTest, decodesTheDateOrShowsTheRawField) {
    // The field is year/month/day. Of the two-digit years, 81 and 99 belong to the 1900s and 00
    // and 79 to the 2000s, while 80 is refused. A refused date gives -2 and the raw text.
    const struct {
        const char* field;
        int status;
        const char* text;
    } cases[] = {
        {"15/07/03", 0, "Last Calibration:  3-Jul-2015"},
        {"99/12/31", 0, "Last Calibration: 31-Dec-1999"},
        {"81/01/01", 0, "Last Calibration:  1-Jan-1981"},
        {"00/06/15", 0, "Last Calibration: 15-Jun-2000"},
        {"79/02/31", 0, "Last Calibration: 31-Feb-2079"},  // not checked against the month
        {"24/5x/7z", 0, "Last Calibration:  7-May-2024"},  // a number ends at a non-digit
        {"80/01/15", -2, "Last Calibration: 80/01/15"},
        {"--/--/--", -2, "Last Calibration: --/--/--"},
        {"24/13/01", -2, "Last Calibration: 24/13/01"},
        {"24/00/01", -2, "Last Calibration: 24/00/01"},
        {"24/01/00", -2, "Last Calibration: 24/01/00"},
        {"24/01/32", -2, "Last Calibration: 24/01/32"},
        {"-1/01/01", -2, "Last Calibration: -1/01/01"},
        {"15/07/30ABCDEFGH", 0, "Last Calibration: 30-Jul-2015"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        char field[16] = {};
        // Copies at most 16 characters into a zeroed field. The shorter dates end in a NUL;
        // "15/07/30ABCDEFGH" fills all 16 and has none, and the letters after the day are ignored.
        std::memcpy(field, c.field, std::min<std::size_t>(std::strlen(c.field), sizeof field));
        std::string text;
        EXPECT_EQ(FormatCalibDate(field, text), c.status);
        EXPECT_EQ(text, c.text);
    }
    // A field without its NUL shows its 16 characters and nothing beyond.
    const char full[17] = "99/99/99ABCDEFGH";
    char field[16];
    // Leaves out the terminator of the 17-byte array, so reading past the field would show up in
    // the text. Month 99 is out of range, which makes the function show the raw field.
    std::memcpy(field, full, 16);
    std::string text;
    EXPECT_EQ(FormatCalibDate(field, text), -2);
    EXPECT_EQ(text, "Last Calibration: 99/99/99ABCDEFGH");
}

}  // namespace
}  // namespace tvx
