// The main window on the real core, with a virtual clock, no serial devices, scripted
// dialogs and a temporary data folder.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <vector>

#include "MainWindowRig.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/Application.h"
#include "app/widgets/LedButton.h"
#include "app/widgets/MainWindow.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "model/ViewHost.h"
#include "testkit/ManualTimers.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

// Records which views the feed opens.
class RecordingViewHost final : public ViewHost {
  public:
    void openView(ViewKind kind) override { opened.push_back(kind); }
    void rebuildOpenViews() override {}
    void refreshValueViews() override {}
    void plotTrendPoint(const TrendPoint&) override {}
    void closeAllViews() override {}
    void setTrendRange(float, float) override {}
    void setThermometerScale(float, float) override {}
    void setAnalogScale(float, float) override {}

    std::vector<ViewKind> opened;
};

class MainWindowTest : public ::testing::Test {
  protected:
    // Core and window need each other, so they are joined in two steps: the core takes the window
    // when it is built, and the window gets the core, the feed and the data log here. The core is
    // not started; a test that needs its settings or event log calls InitApplication() itself.
    MainWindowTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); }}, window) {
        app.setViews(&feed);
        window.setApplication(app, feed);
        window.setDataLog(dataLog);
    }

    template <typename T = QWidget>
    T* find(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) { return find<QAction>(name); }
    bool lampOn(const char* name) { return find<LedButton>(name)->isOn(); }

    // The order of the members matters. The core is built from everything above it, and the feed
    // and the data log from the core, so each comes after what it uses and is destroyed before it.
    // The folder callback reads data, which therefore has to outlive the core.
    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;  // no port set up: every COM port has no device
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    MainWindow window;
    Application app;
    ViewFeed feed{app.station(), clock, app};
    DataLogRun dataLog{app, app.station(), window, dialogs, clock, cursor};
};

// The controls of the main panel.
constexpr const char* kControls[] = {
    "instrumentButton1",       "instrumentButton2", "instrumentButton3",
    "instrumentButton4",       "acquisitionButton", "scanButton",
    "consoleButton",           "quitButton",        "statusLine",
    "infoInstrument",          "infoModel",         "infoSerialNumber",
    "infoCalibrationDate",     "infoPort",          "infoChannels",
    "configurationState",      "acquisitionState",  "loggingState",
    "logTargetDisplay",        "logTargetButton",   "logIntervalSpin",
    "recordsLoggedDisplay",    "loggingActivity",   "spreadsheetLogSwitch",
    "spreadsheetFormatSwitch", "trendButton",       "thermometerButton",
    "digitalButton",           "analogButton",      "eventLogBox",
};

TEST_F(MainWindowTest, everyControlIsNamedAndReachedByTab) {
    ModeControls all;
    all.viewsEnabled = all.scanEnabled = all.instrumentFileEnabled = true;
    window.setModeControls(all);
    // The format switch is hidden while the log is a text file, and Tab cannot reach a hidden
    // control, so a spreadsheet format is set first.
    window.setSpreadsheetSwitches(LogFormat::Xlsx);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus goes to a widget only in the active window, and the activation arrives
    // through the event loop, so the walk waits for it.
    ASSERT_TRUE(test::waitFor([&] { return window.isActiveWindow(); }));

    QSet<QString> visited;
    find("instrumentButton1")->setFocus(Qt::TabFocusReason);
    // A hundred presses are more than three times the 30 controls in kControls, which leaves room
    // for going round the whole window. Each press is sent to the widget that has the focus. One
    // that kept Tab for itself would hold the walk there and leave later controls unvisited.
    for (int i = 0; i < 100; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.insert(focus->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &tab);
    }
    for (const char* name : kControls) {
        SCOPED_TRACE(name);
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->accessibleName().isEmpty());
        // Tab skips a dimmed control.
        EXPECT_EQ(visited.contains(QString::fromLatin1(name)), w->isEnabled());
    }
    // The loop compares being visited with being enabled, which would also hold for a switch that
    // is dimmed and skipped. These two must really have been reached.
    EXPECT_TRUE(visited.contains("spreadsheetLogSwitch"));
    EXPECT_TRUE(visited.contains("spreadsheetFormatSwitch"));
    EXPECT_EQ(find("acquisitionState")->accessibleName(), "Acquisition - Start logging");
    EXPECT_EQ(find("loggingState")->accessibleName(), "Logging - Stop logging");
}

TEST_F(MainWindowTest, mainCommandsHaveDistinctShortcuts) {
    const struct {
        const char* object;
        QKeySequence key;
    } cases[] = {
        {"actionScan", QKeySequence(Qt::Key_F5)},
        {"acquisitionButton", QKeySequence(Qt::Key_F6)},
        {"acquisitionState", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"loggingState", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {"actionTrend", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"actionThermometer", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"actionDigital", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {"actionAnalog", QKeySequence(Qt::CTRL | Qt::Key_4)},
        {"actionConsole", QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"actionQuit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        const QString name = QString::fromLatin1(c.object);
        if (auto* a = window.findChild<QAction*>(name)) {
            EXPECT_EQ(a->shortcut(), c.key);
        } else {
            auto* b = window.findChild<QAbstractButton*>(name);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->shortcut(), c.key);
        }
    }
    // Two commands on one key would make Qt fire neither.
    QList<QKeySequence> keys;
    for (QAction* a : window.findChildren<QAction*>()) {
        // Objects without a shortcut are left out: their empty sequences are all equal and would
        // look like duplicates in the comparison below.
        if (!a->shortcut().isEmpty()) keys << a->shortcut();
    }
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (!b->shortcut().isEmpty()) keys << b->shortcut();
    }
    EXPECT_EQ(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(MainWindowViewsTest, theViewsMenuAndButtonsListTheViewsInOrderAndOpenTheirOwnView) {
    RecordingViewHost host;  // outlives the rig, whose feed knows it
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=4,serial=VIEW-1");
    // The start-up scan has to find the Instrument first, because the views are dimmed without
    // one, and triggering a dimmed action or clicking a dimmed button does nothing in Qt.
    rig.startUp();
    rig.feed.setViewHost(&host);
    const struct {
        const char* action;
        const char* button;
        const char* text;
        const char* toolTip;
        ViewKind kind;
    } cases[] = {
        {"actionTrend", "trendButton", "Trend", "Open the trend view (Ctrl+1)", ViewKind::Trend},
        {"actionThermometer", "thermometerButton", "Thermometer",
         "Open the thermometer view (Ctrl+2)", ViewKind::Thermometer},
        {"actionDigital", "digitalButton", "Digital", "Open the digital view (Ctrl+3)",
         ViewKind::Digital},
        {"actionAnalog", "analogButton", "Analog", "Open the analog view (Ctrl+4)",
         ViewKind::Analog},
    };
    QMenu* views = nullptr;
    for (QAction* entry : rig.window.menuBar()->actions()) {
        if (entry->text() == "&Views") views = entry->menu();
    }
    ASSERT_NE(views, nullptr);
    // The views, then, after a separator, what the window shows besides them.
    QList<QAction*> entries = views->actions();
    const auto separator = std::find_if(entries.begin(), entries.end(),
                                        [](const QAction* a) { return a->isSeparator(); });
    // Without a separator the search gives the end of the list and nothing is erased. The count
    // below would then catch entries that are not views.
    entries.erase(separator, entries.end());
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.action);
        EXPECT_EQ(entries[i]->objectName(), c.action);
        EXPECT_EQ(entries[i]->text(), c.text);
        auto* button = rig.find<QAbstractButton>(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->accessibleName(), c.text);
        EXPECT_EQ(button->toolTip(), c.toolTip);
        // The tool tip names the entry's own shortcut.
        EXPECT_TRUE(button->toolTip().contains(entries[i]->shortcut().toString()));

        // Cleared for each case, so the list must hold exactly two entries afterwards: one from
        // the menu entry and one from the button, both of the same kind.
        host.opened.clear();
        entries[i]->trigger();
        button->click();
        EXPECT_EQ(host.opened, (std::vector<ViewKind>{c.kind, c.kind}));
    }
}

TEST_F(MainWindowTest, exactlyTheAskedStateControlIsOnAndAClickDoesNotSwitchIt) {
    const struct {
        bool configuration, acquisition, logging;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        window.setStateControls(c.configuration, c.acquisition, c.logging);
        EXPECT_EQ(lampOn("configurationState"), c.configuration);
        EXPECT_EQ(lampOn("acquisitionState"), c.acquisition);
        EXPECT_EQ(lampOn("loggingState"), c.logging);
    }
    // The last case has left acquisitionState off and loggingState on. An ordinary checkable
    // button would flip with its click, and both would be the wrong way round afterwards. Here a
    // click leaves the lamps as setStateControls() set them.
    find<LedButton>("acquisitionState")->click();
    find<LedButton>("loggingState")->click();
    EXPECT_FALSE(lampOn("acquisitionState"));
    EXPECT_TRUE(lampOn("loggingState"));
}

TEST_F(MainWindowTest, modeControlsDimTheirButtonsAndEntries) {
    // What modes 1, 2 and 3 allow.
    const ModeControls cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
    // Each of the three flags is off in at least one case and on in another, so both dimming and
    // enabling are seen.
    for (const ModeControls& c : cases) {
        window.setModeControls(c);
        for (const char* name :
             {"trendButton", "thermometerButton", "digitalButton", "analogButton"}) {
            EXPECT_EQ(find(name)->isEnabled(), c.viewsEnabled) << name;
        }
        for (const char* name :
             {"actionTrend", "actionThermometer", "actionDigital", "actionAnalog"}) {
            EXPECT_EQ(action(name)->isEnabled(), c.viewsEnabled) << name;
        }
        EXPECT_EQ(action("actionScan")->isEnabled(), c.scanEnabled);
        EXPECT_EQ(action("actionExcludePorts")->isEnabled(), c.scanEnabled);
        EXPECT_EQ(action("actionSaveConfiguration")->isEnabled(), c.instrumentFileEnabled);
        EXPECT_EQ(action("actionResetConfiguration")->isEnabled(), c.instrumentFileEnabled);
        // Never dimmed by a mode.
        EXPECT_TRUE(action("actionQuit")->isEnabled());
        // Unlike actionScan, the button stays enabled where scanEnabled is false. A running scan
        // does dim it, as the test of the scan further down shows.
        EXPECT_TRUE(find("scanButton")->isEnabled());
    }
}

TEST_F(MainWindowTest, spreadsheetSwitchesFollowTheLogFormat) {
    const struct {
        LogFormat format;
        bool sheetOn, formatShown, formatOn;
    } cases[] = {{LogFormat::Xlsx, true, true, true},
                 {LogFormat::Text, false, false, false},
                 {LogFormat::Xls, true, true, false},
                 // A stored number of no format shows as the text log.
                 {static_cast<LogFormat>(3), false, false, false}};
    auto* sheet = find<QCheckBox>("spreadsheetLogSwitch");
    auto* format = find<QCheckBox>("spreadsheetFormatSwitch");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        window.setSpreadsheetSwitches(c.format);
        EXPECT_FALSE(sheet->isHidden());
        EXPECT_EQ(sheet->isChecked(), c.sheetOn);
        // isHidden() tells whether the widget itself has been hidden. isVisible() would be no
        // help, because the window is not shown in this test and none of its children counts as
        // visible.
        EXPECT_EQ(!format->isHidden(), c.formatShown);
        EXPECT_EQ(format->isChecked(), c.formatOn);
    }
}

TEST_F(MainWindowTest, spreadsheetSwitchesChooseTheFormatAndAreDimmedDuringARun) {
    ASSERT_EQ(app.InitApplication(), 0);
    app.station().settings.setLogTargetPath("/logs/plant.tem");
    auto* sheet = find<QCheckBox>("spreadsheetLogSwitch");
    auto* format = find<QCheckBox>("spreadsheetFormatSwitch");
    window.show();
    // The answer is queued before the click, because the question comes up while the click is
    // handled. The count of calls further down shows that it is asked once for all three clicks.
    dialogs.answerNext(1);  // the language question: English
    sheet->click();
    EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Xls);
    EXPECT_TRUE(format->isVisible());
    EXPECT_FALSE(format->isChecked());
    // The extension of the target follows the format: plant.tem becomes plant.xls, then plant.xlsx
    // with the next click. The folder and the base name stay as they were.
    EXPECT_EQ(find<QLineEdit>("logTargetDisplay")->text(), "/logs/plant.xls");
    format->click();
    EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Xlsx);
    EXPECT_EQ(app.station().settings.LogTargetPath, "/logs/plant.xlsx");
    sheet->click();
    EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Text);
    EXPECT_FALSE(format->isVisible());
    EXPECT_EQ(dialogs.calls.size(), 1u);

    window.setLoggingSetupEnabled(false);
    EXPECT_FALSE(sheet->isEnabled());
    EXPECT_FALSE(format->isEnabled());
    window.setLoggingSetupEnabled(true);
    EXPECT_TRUE(sheet->isEnabled());
}

TEST_F(MainWindowTest, eventLogShowsTheHeaderThenAppendsAtTheEndAndFollowsIt) {
    ASSERT_EQ(app.InitApplication(), 0);
    auto* box = find<QPlainTextEdit>("eventLogBox");
    ASSERT_TRUE(box->toPlainText().startsWith("Termivox - Q7053\n"));

    window.show();
    box->moveCursor(QTextCursor::Start);  // the user clicked into the top of the box
    const QString before = box->toPlainText();
    QString appended;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "09:30:00=> line " + std::to_string(i) + "\n";
        window.appendEventLog(line);
        appended += QString::fromStdString(line);
    }
    EXPECT_EQ(box->toPlainText(), before + appended);
    QScrollBar* bar = box->verticalScrollBar();
    // A maximum above 0 means that the text is longer than the box. Without this check the next
    // one would also pass in a box that does not scroll, with 0 equal to 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainWindowTest, setupInformationShowsTheSelectedInstrument) {
    // Slots count from 0 and the window from 1, so slot 1 is shown as Instrument 2. The records
    // are filled directly here, and refreshSetupPanel() is then called to bring them into the
    // panel.
    DeviceEEprom& e = app.station().records.eeprom[1];
    e.TypeCode = 5;
    e.ChannelCount = 8;
    std::strcpy(e.SerialNumber, "TX-4411");
    std::memcpy(e.CalibDate, "15/07/30ABCDEFGH", 16);  // a full field, no terminating zero
    app.station().records.table.ComPort[1] = 3;
    app.station().records.table.SelectedInstrument = 1;
    window.refreshSetupPanel();

    EXPECT_EQ(find<QLabel>("infoInstrument")->text(), "Instrument 2");
    EXPECT_EQ(find<QLabel>("infoModel")->text().toStdString(), std::string(TypeName(5)));
    EXPECT_EQ(find<QLabel>("infoSerialNumber")->text(), "Serial Number: TX-4411");
    // The field fills its 16 bytes without a terminating zero, so it cannot be read as an ordinary
    // C string. Its first eight characters are year, month and day: 15/07/30 gives 30-Jul-2015,
    // and the letters behind them must not show.
    EXPECT_EQ(find<QLabel>("infoCalibrationDate")->text(), "Last Calibration: 30-Jul-2015");
    EXPECT_EQ(find<QLabel>("infoPort")->text(), "COM Port: 3");
    EXPECT_EQ(find<QLabel>("infoChannels")->text(), "Channels: 8");
    EXPECT_EQ(find<QLabel>("statusLine")->text(), "Setup Instrument 2");

    // A type code of 0 marks an empty slot. The serial number is then hidden, while the status
    // line still names the selected slot, because the selection has not changed.
    e.TypeCode = 0;  // the slot emptied (disconnect)
    window.refreshSetupPanel();
    EXPECT_TRUE(find<QLabel>("infoSerialNumber")->isHidden());
    EXPECT_EQ(find<QLabel>("statusLine")->text(), "Setup Instrument 2");

    app.station().records.table.SelectedInstrument = kAcquisitionView;
    window.refreshSetupPanel();
    EXPECT_EQ(find<QLabel>("statusLine")->text(), "Reading temperatures ...");
}

TEST_F(MainWindowTest, menuEntriesReachTheCore) {
    ASSERT_EQ(app.InitApplication(), 0);
    window.setModeControls({true, true, true});
    const struct {
        const char* action;
        const char* dialogTitle;
    } cases[] = {
        {"actionAbout", "About"},
        {"actionSaveConfiguration", "Configuration file"},
        {"actionResetConfiguration", "Configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::size_t before = dialogs.calls.size();
        action(c.action)->trigger();
        ASSERT_EQ(dialogs.calls.size(), before + 1);
        EXPECT_EQ(dialogs.calls.back().title, c.dialogTitle);
    }
    EXPECT_EQ(dialogs.calls.front().text, Application::aboutText());
}

TEST_F(MainWindowTest, closingTheWindowQuitsInOrder) {
    ASSERT_EQ(app.InitApplication(), 0);
    ASSERT_EQ(app.SetupMainPanel(), 0);
    bool quitRequested = false;
    QObject::connect(&window, &MainWindow::eventLoopQuitRequested, [&] { quitRequested = true; });
    window.show();

    // close() returns true when the window accepts it. No event is processed between this call and
    // the checks below, so the settings file has to be written and the event log closed before
    // close() returns.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(quitRequested);
    EXPECT_TRUE(window.isQuitting());
    EXPECT_TRUE(std::filesystem::exists(data.path() / kSettingsFileName));
    EXPECT_FALSE(app.station().eventLog.isOpen());
}

TEST_F(MainWindowTest, aScanDimsWhatWouldDisturbItAndAClosedWindowQuitsAfterIt) {
    ASSERT_EQ(app.InitApplication(), 0);
    ASSERT_EQ(app.SetupMainPanel(), 0);
    window.setModeControls({true, true, true, true, true});
    window.show();

    find<QAbstractButton>("scanButton")->click();
    // No event is processed between the click and the wait below, and the end of a scan is taken
    // over by the event loop. So the scan counts as running for all of these checks, however
    // quickly the ports are searched.
    ASSERT_TRUE(app.scanInProgress());
    for (const char* name : {"scanButton", "acquisitionButton", "instrumentButton1",
                             "instrumentButton4", "consoleButton", "trendButton", "setupPanel"}) {
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    }
    for (const char* name :
         {"actionScan", "actionDisconnectAll", "actionConsole", "actionAnalog",
          "actionSaveConfiguration", "actionResetConfiguration", "actionUploadRelayConditions",
          "actionDownloadRelayConditions", "actionDownloadTemperatureLog"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
    // Quitting stays possible during a scan: the window puts it off until the scan is over, as the
    // last part of the test shows.
    EXPECT_TRUE(find("quitButton")->isEnabled());
    EXPECT_TRUE(action("actionQuit")->isEnabled());
    EXPECT_TRUE(find("eventLogBox")->isEnabled()) << "the events stay readable";
    EXPECT_TRUE(find<QLabel>("statusLine")->text().startsWith("Scanning COM"));

    // The event loop takes the end of the scan over: nothing found, mode 1.
    ASSERT_TRUE(test::waitFor([&] { return !app.scanInProgress(); }));
    EXPECT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    EXPECT_TRUE(dialogs.saw("No Instrument found"));
    EXPECT_TRUE(find("scanButton")->isEnabled());
    EXPECT_TRUE(find("setupPanel")->isEnabled());
    EXPECT_FALSE(find("trendButton")->isEnabled()) << "as mode 1 wants it";

    // Closing the window during a scan: it stays open until the scan has ended, then quits.
    find<QAbstractButton>("scanButton")->click();
    // The refusal does not drop the request: isQuitting() becomes true after the scan without a
    // second close(). False here means put off, so a caller must not take it for a cancelled quit.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isQuitting());
    ASSERT_TRUE(test::waitFor([&] { return window.isQuitting(); }));
    EXPECT_FALSE(app.scanInProgress());
    EXPECT_FALSE(app.station().eventLog.isOpen());
}

// The data-log controls on a core in Acquisition with one known Instrument. Its port is
// not there, so every channel logs "no reading yet"; the run goes on all the same.
class MainWindowDataLogTest : public ::testing::Test {
  protected:
    // Unlike in MainWindowTest, the core gets hand-ticked timers. The acquisition timer moves when
    // run() ticks it, so the state of the data log can be checked between ticks.
    MainWindowDataLogTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); },
                       timers.factory()},
              window) {
        app.setViews(&feed);
        window.setApplication(app, feed);
        window.setDataLog(dataLog);
    }

    // The ASSERT macros return from the function they stand in and cannot be used in a
    // constructor, so the steps that can fail are done here.
    void SetUp() override {
        ASSERT_EQ(app.InitApplication(), 0);
        ASSERT_EQ(app.SetupMainPanel(), 0);
        // The Instrument as a scan leaves it.
        ResetDeviceRecords(app.station().records, 0);
        ResetDevFile(app.station().records, 0);
        app.station().records.eeprom[0].TypeCode = 17;
        app.station().records.eeprom[0].ChannelCount = 2;
        setFixedText(app.station().records.eeprom[0].SerialNumber,
                     sizeof app.station().records.eeprom[0].SerialNumber, "LOG-1");
        app.station().records.table.InstrumentCount = 1;
        find<QAbstractButton>("acquisitionButton")->click();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    }

    template <typename T = QWidget>
    T* find(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    bool lampOn(const char* name) { return find<LedButton>(name)->isOn(); }
    void press(const char* lamp) { find<LedButton>(lamp)->click(); }
    // Time passes: the acquisition timer and the main tick run.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // The clock moves first, so that the acquisition timer and the main tick both see the
            // new time. Ten rounds are one second.
            clock.advance(std::chrono::milliseconds(100));
            timers.tick();
            app.Timer100msTick();
        }
    }
    // The target button, the interval and the two spreadsheet switches.
    std::array<bool, 4> setupEnabled() {
        return {find("logTargetButton")->isEnabled(), find("logIntervalSpin")->isEnabled(),
                find("spreadsheetLogSwitch")->isEnabled(),
                find("spreadsheetFormatSwitch")->isEnabled()};
    }

    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    ManualTimers timers;
    MainWindow window;
    Application app;
    ViewFeed feed{app.station(), clock, app};
    DataLogRun dataLog{app, app.station(), window, dialogs, clock, cursor};
};

TEST_F(MainWindowDataLogTest, selectFileSetsTheTargetThatStartingNeeds) {
    // No target has been chosen yet, so the request is turned down with a dialog and the data log
    // stays Idle.
    press("acquisitionState");
    EXPECT_EQ(dialogs.calls.back().title, "Cannot Start");
    EXPECT_EQ(dataLog.state(), LogState::Idle);

    const std::string target = (data.path() / "chosen.tem").string();
    dialogs.answerFile(target);
    find<QAbstractButton>("logTargetButton")->click();
    EXPECT_EQ(dialogs.calls.back().title, "Select logging file");
    EXPECT_EQ(app.station().settings.LogTargetPath, target);
    EXPECT_EQ(find<QLineEdit>("logTargetDisplay")->text().toStdString(), logTargetDisplay(target));

    press("acquisitionState");
    // A press only files a request. The run itself begins on a later tick, and this test lets none
    // pass.
    EXPECT_EQ(dataLog.state(), LogState::StartRequested);
}

TEST_F(MainWindowDataLogTest, lampPressesStartAndStopARunAndOnlyTheCoreSwitchesTheLamps) {
    app.station().settings.setLogTargetPath((data.path() / "run.tem").string());
    // A record every tick or two.
    find<QDoubleSpinBox>("logIntervalSpin")->setValue(0.2);
    const std::array<bool, 4> idleSetup{true, true, true, true};
    EXPECT_EQ(setupEnabled(), idleSetup);

    press("loggingState");  // no run to stop
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    press("acquisitionState");
    EXPECT_EQ(dataLog.state(), LogState::StartRequested);
    EXPECT_TRUE(lampOn("acquisitionState"));
    EXPECT_FALSE(lampOn("loggingState"));

    // Twelve ticks are 1.2 s, enough for the requested start to take effect and for several
    // records at an interval of 0.2 s.
    run(12);
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_FALSE(lampOn("acquisitionState"));
    EXPECT_TRUE(lampOn("loggingState"));
    EXPECT_EQ((setupEnabled()), (std::array<bool, 4>{false, false, false, false}));
    const int activity = find<QProgressBar>("loggingActivity")->value();
    // The exact position of the bar depends on the tick on which the run began, so bounds are
    // checked: at least 1, as the bar has moved, and at most the 12 ticks that have passed.
    EXPECT_GE(activity, 1);
    EXPECT_LE(activity, 12);
    EXPECT_GT(find<QLineEdit>("recordsLoggedDisplay")->text().toInt(), 0);

    press("acquisitionState");  // a second start while running
    EXPECT_EQ(dataLog.state(), LogState::Running);
    press("loggingState");
    // Stopping is a request too. The run ends on the next tick, and the lamps, the setup controls
    // and the activity bar go back with it.
    EXPECT_EQ(dataLog.state(), LogState::StopRequested);
    run(1);
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_TRUE(lampOn("acquisitionState"));
    EXPECT_FALSE(lampOn("loggingState"));
    EXPECT_EQ(setupEnabled(), idleSetup);
    EXPECT_EQ(find<QProgressBar>("loggingActivity")->value(), 0);
    EXPECT_NE(data.read("run.tem").find("1(LOG-1)"), std::string::npos);
}

// A settings file left by another program or damaged: the logging interval the control
// shows is the interval the data log keeps, and an interval the control can hold is kept
// and shown exactly as stored, also when it is finer than the control's tenths.
TEST(StoredLogIntervalTest, theIntervalShownIsTheIntervalLogged) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float stored;
        float kept;  // what the settings hold afterwards (and the next save writes)
        double shown;
        std::uint32_t ticks;  // acquisition ticks from one record to the next
    };
    // The interval is divided by the 0.1 s tick and rounded down, with one tick as the least: 5.0
    // gives 50, 0.25 gives 2 and not 2.5, and 0.05 gives 1 and not 0. Infinities and numbers out
    // of range go to the nearer end, 0 or 3600, whereas NaN has no nearer end and takes the
    // default of 5.
    const Case cases[] = {
        {kNaN, 5.0f, 5.0, 50},
        {kInf, 3600.0f, 3600.0, 36000},
        {-kInf, 0.0f, 0.0, 1},
        {-2.5f, 0.0f, 0.0, 1},
        {0.0f, 0.0f, 0.0, 1},
        {0.05f, 0.05f, 0.05, 1},  // finer than a tick: every tick
        {0.25f, 0.25f, 0.25, 2},  // written by another program: shown as stored
        {0.4f, 0.4f, 0.4, 4},
        {5.0f, 5.0f, 5.0, 50},
        {3600.0f, 3600.0f, 3600.0, 36000},
        {7200.0f, 3600.0f, 3600.0, 36000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored));
        // The rig calls this once the data folder exists and before the core starts, so the core
        // finds the file at its start. The defaults are set first, which leaves the interval as
        // the one odd value. Each case gets a new rig, hence a new folder and a new core.
        test::MainWindowRig rig([&c](const test::TempDir& data) {
            ScriptedDialogs dialogs;
            Settings file(dialogs, [&data] { return std::optional(data.folder()); });
            file.applyDefaults();
            file.record.LogInterval = c.stored;
            file.setLogTargetPath((data.path() / "run.tem").string());
            ASSERT_EQ(file.SaveSettings(), 0);
        });
        rig.attach(1, "type=17,channels=1,serial=IVL,temp=20");
        rig.startUp();
        ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
        // The comparison is exact. A spin box rounds its value to the decimals it shows, so 0.05
        // and 0.25 come back whole only if it has at least two decimals.
        EXPECT_EQ(rig.find<QDoubleSpinBox>("logIntervalSpin")->value(), c.shown);
        EXPECT_EQ(rig.app.station().settings.record.LogInterval, c.kept);
        // A changed interval is told in the event log; a kept one is not mentioned.
        const bool changed = !(c.stored == c.kept);
        EXPECT_EQ(rig.data.read("system.log").find("Settings file: logging interval") !=
                      std::string::npos,
                  changed);
        if (c.ticks > 50) {
            // Too long to wait for here; the count the timer thread uses is what the control
            // shows.
            EXPECT_EQ(rig.dataLog.ticksPerRecord(), c.ticks);
            continue;
        }
        rig.find<LedButton>("acquisitionState")->click();  // start logging
        // Three intervals and five spare ticks, so that at least three records are written
        // although the start takes effect some time after the request: 155 ticks for an interval
        // of 50, 8 for an interval of 1.
        rig.run(static_cast<int>(3 * c.ticks) + 5);
        ASSERT_EQ(rig.dataLog.state(), LogState::Running);
        // The seconds column of the data lines (they start with the date's digits).
        std::vector<double> seconds;
        std::istringstream lines(rig.data.read("run.tem"));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || std::isdigit(static_cast<unsigned char>(line[0])) == 0) continue;
            std::istringstream cells(line);
            std::string cell;
            // Each pass overwrites cell, so the third of the tab-separated columns is what
            // remains.
            for (int i = 0; i < 3; ++i) std::getline(cells, cell, '\t');
            seconds.push_back(std::stod(cell));
        }
        // Three records give two gaps. Without this check a file with no data would pass, since an
        // empty list of gaps equals an empty expected one.
        ASSERT_GE(seconds.size(), 3u);
        // The difference of two decimal fractions is seldom exact, so it is rounded to the nearest
        // tick: 1.9999 counts as 2, whereas cutting off the fraction would give 1.
        std::vector<long> gaps;  // in ticks
        for (std::size_t i = 1; i < seconds.size(); ++i)
            gaps.push_back(std::lround((seconds[i] - seconds[i - 1]) / 0.1));
        EXPECT_EQ(gaps, std::vector<long>(gaps.size(), static_cast<long>(c.ticks)));
    }
}

// The same for the trend rate: a stored rate the trend-rate control cannot hold is brought
// to what it can (the default for no number, else the nearest end), said once in the event
// log; a rate it can hold is kept and shown as stored.
TEST(StoredTrendRateTest, theRateShownIsTheRateTheTrendUses) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float stored;
        float kept;
        double shown;
        std::uint32_t ticks;  // 0.1 s ticks from one trend point to the next
    };
    // The lowest rate is 0.1 s, so 0 and 0.05 are raised to 0.1 here, whereas the logging interval
    // keeps them. Both infinities count as no number and take the default of 1.0, unlike an
    // infinite logging interval, which goes to an end of its range. Ticks are rounded down as
    // there: 0.25 gives 2.
    const Case cases[] = {
        {kNaN, 1.0f, 1.0, 10},
        {kInf, 1.0f, 1.0, 10},
        {-kInf, 1.0f, 1.0, 10},
        {-3.0f, 0.1f, 0.1, 1},
        {0.0f, 0.1f, 0.1, 1},
        {0.05f, 0.1f, 0.1, 1},
        {0.25f, 0.25f, 0.25, 2},
        {2.0f, 2.0f, 2.0, 20},
        {3600.0f, 3600.0f, 3600.0, 36000},
        {5000.0f, 3600.0f, 3600.0, 36000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored));
        test::MainWindowRig rig([&c](const test::TempDir& data) {
            ScriptedDialogs dialogs;
            Settings file(dialogs, [&data] { return std::optional(data.folder()); });
            file.applyDefaults();
            file.record.TrendRate = c.stored;
            ASSERT_EQ(file.SaveSettings(), 0);
        });
        rig.attach(1, "type=17,channels=1,serial=RATE,temp=20");
        rig.startUp();
        EXPECT_EQ(rig.app.station().settings.record.TrendRate, c.kept);
        EXPECT_EQ(rig.feed.trendTickCount(), c.ticks);
        const std::string log = rig.data.read("system.log");
        int lines = 0;
        // The occurrences are counted, because finding one would not tell whether the message came
        // twice.
        for (std::size_t at = log.find("Settings file: trend rate"); at != std::string::npos;
             at = log.find("Settings file: trend rate", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.stored == c.kept ? 0 : 1) << log;

        rig.click("trendButton");
        QDoubleSpinBox* rate = nullptr;
        // The trend view is a window of its own, so it is looked for by name among the
        // application's top-level widgets. The check for visibility passes over one that is not on
        // screen.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "trendView" && w->isVisible()) {
                rate = w->findChild<QDoubleSpinBox*>("trendRate");
            }
        }
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->value(), c.shown);
    }
}

}  // namespace
}  // namespace tvx
