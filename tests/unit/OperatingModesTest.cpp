// Mode switches, the start-up scan and the acquisition loop, with simulated Instruments
// on scripted ports and an acquisition timer ticked by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AppFixture.h"
#include "model/DataLogWriter.h"

namespace tvx {
namespace {

using test::SimulatedPort;

// A data-log target that keeps what it receives.
class RecordingWriter : public DataLogWriter {
  public:
    // Counts each attempt, also one made to fail through `openResult`, so a test can tell a
    // refused open from one that was never tried.
    int open() override {
        ++opens;
        return openResult;
    }
    // Keeps copies, so a test can look at the records after the run has ended.
    int writeRecord(const TimeRecord& t, const ReadingsRecord& r) override {
        times.push_back(t);
        rows.push_back(r);
        return 0;
    }
    int endOfTick() override { return 0; }
    void close() override { ++closes; }

    void setTargetPath(std::string path) override { target = std::move(path); }

    std::string target;
    int openResult = 0;
    int opens = 0, closes = 0;
    std::vector<TimeRecord> times;
    std::vector<ReadingsRecord> rows;
};

// Joins the application to simulated Instruments and a writer that only records. Nothing moves by
// itself: stream() advances the acquisition and uiTick() the user interface, so a test decides how
// the two interleave and what has happened before each check.
class OperatingModesTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
        // Only the first writer is given; the second stays null.
        dataLog.setDataLogWriters(&writer, nullptr);
    }
    float reading(int slot, int ch) const {
        // The readings lie in one flat array with 16 places per Instrument: slot 1, channel 1 is
        // index 17. Both numbers count from 0.
        return app.station().display.DisplayReadings.values[slot * 16 + ch];
    }
    // The start press with a target chosen: the run opens on the next tick.
    void startLog() {
        app.station().settings.setLogTargetPath(path("modes.tem"));
        dataLog.StartLogging(false);
        // The press only asks for a run. A failed ASSERT here leaves this helper but not the test
        // that called it.
        ASSERT_EQ(dataLog.state(), LogState::StartRequested);
    }
    // Runs the user-interface tick once; a scan it starts is waited for.
    void uiTick() {
        app.Timer100msTick();
        // Without the wait, a check after the tick could run while the scan is still going on.
        app.waitForScan();
    }

    RecordingWriter writer;
};

TEST_F(OperatingModesTest,
       instrumentThatAcknowledgesNeitherStartNorStopIsLoggedAndTheSwitchGoesOn) {
    // An Instrument of type 17 on a port that never answers: the start command gets no
    // acknowledgement (1), the insistent stop none after ten attempts (-1).
    placeInstrument(0, 17, 2, "MUTE");
    app.station().records.table.ComPort[0] = 4;
    auto mute = std::make_shared<ScriptedPort>(clock);
    ports.addPort(4, mute);
    ASSERT_EQ(app.OpenInstrumentPort(4), 0);

    // The switch returns 0 although the start failed: the error appears in the event log and does
    // not keep the application out of Acquisition.
    EXPECT_EQ(app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView), 0);
    EXPECT_EQ(eventLines("=> Acquisition started, error 1 for Instrument 1\n"), 1);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_TRUE(app.acquisitionTimerExists());
    EXPECT_TRUE(view.acquisitionOn);

    EXPECT_EQ(app.SetOperatingMode(OperatingMode::Configuration, 0), 0);
    EXPECT_EQ(eventLines("=> Acquisition stopped, error -1 for Instrument 1\n"), 1);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
    EXPECT_FALSE(app.acquisitionTimerExists());
    const auto sent = mute->written();
    // Counts every '-' sent since the port was opened, so the ten also show that the start command
    // sent none.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '-'), 10) << "ten stop attempts";
}

// The first tick runs the start-up scan, which finds both Instruments and goes on to Acquisition
// without a button press.
TEST_F(OperatingModesTest, startUpWithInstrumentsEndsInAcquisitionWithTheirTemperatures) {
    attach(1, "type=17,channels=4,serial=A,temp=21.5,period=0.4");
    attach(2, "type=5,channels=2,serial=B,temp2=80.25,period=0.2");
    uiTick();
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_EQ(app.station().records.table.SelectedInstrument, kAcquisitionView);
    EXPECT_TRUE(view.acquisitionOn);
    EXPECT_FALSE(view.configurationOn);
    EXPECT_FALSE(view.modeControls.scanEnabled);
    EXPECT_FALSE(view.modeControls.instrumentFileEnabled);
    EXPECT_EQ(eventLines("=> Acquisition started, for Instrument 1\n"), 1);
    EXPECT_EQ(eventLines("=> Acquisition started, for Instrument 2\n"), 1);
    EXPECT_TRUE(app.acquisitionTimerExists());

    uiTick();
    EXPECT_EQ(reading(0, 0), kNoReadingYet) << "nothing has arrived yet";
    // A tick of the acquisition is 0.1 s, so 20 ticks are 2 s, several times the 0.4 s and 0.2 s
    // periods of the two Instruments.
    stream(20);
    uiTick();
    EXPECT_FLOAT_EQ(reading(0, 0), 21.5f);
    // Index 3 is the last of this Instrument's four channels; index 4, checked below, must stay
    // without a reading.
    EXPECT_FLOAT_EQ(reading(0, 3), 21.5f);
    EXPECT_FLOAT_EQ(reading(1, 1), 80.25f);
    EXPECT_EQ(reading(0, 4), kNoReadingYet) << "beyond the channel count";
    EXPECT_EQ(view.statusLine, "Reading temperatures ...");
    EXPECT_GE(view.acquisitionFrame, 1);
}

TEST_F(OperatingModesTest, alarmsShowOnTheStatusLine) {
    attach(1, "type=17,channels=2,serial=HOT,temp=300,period=0.2");
    uiTick();
    stream(10);
    // Ten ticks make up one second, so at least one change of the line falls within the loop.
    for (int i = 0; i < 10; ++i) uiTick();  // the status line changes once a second
    EXPECT_EQ(view.statusLine, "Reading temperatures: Some alarms are active ...");
}

TEST_F(OperatingModesTest, readingsOnTheMainPanelRefreshOnceASecondInAcquisitionOnly) {
    attach(1, "type=17,channels=2,serial=ONCE,temp=20,period=0.2");
    uiTick();  // the start-up scan
    ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    for (int i = 0; i < 25; ++i) {
        stream(1);
        uiTick();
    }
    // In 25 ticks the panel is refreshed three times and not 25, although new readings may arrive
    // on each tick. Twenty more ticks outside Acquisition must then add nothing.
    EXPECT_EQ(view.readingRefreshes, 3);  // ticks 1, 11 and 21 of Acquisition
    app.SetOperatingMode(OperatingMode::Configuration, 0);
    for (int i = 0; i < 20; ++i) uiTick();
    EXPECT_EQ(view.readingRefreshes, 3);
}

TEST_F(OperatingModesTest, silentChannelShowsTheMarkerAfterItsLimit) {
    // The fault names channel 2 counted from 1, which is index 1 in reading().
    attach(1, "type=17,channels=4,serial=S,temp=30,period=0.4,fault=silent:2");
    uiTick();
    // The limit is 160 ticks. The test fixes the exact change: after 161 ticks the channel still
    // counts as not yet read, and the 162nd turns it silent.
    stream(161);
    uiTick();
    EXPECT_EQ(reading(0, 1), kNoReadingYet);
    stream(1);  // the limit of 4 channels x 40 ticks is now exceeded
    uiTick();
    EXPECT_EQ(reading(0, 1), kChannelSilent);
    EXPECT_FLOAT_EQ(reading(0, 0), 30.0f);
}

TEST_F(OperatingModesTest, leavingAcquisitionStopsEveryInstrumentAfterTheTimer) {
    SimulatedPort& a = attach(1, "type=17,channels=2,serial=A");
    // Instruments are numbered in the order found and not by port: the one on port 3 is Instrument
    // 2 in the event lines below.
    SimulatedPort& b = attach(3, "type=20,channels=2,serial=B");
    uiTick();
    EXPECT_TRUE(a.instrument().streaming());
    app.ChangeDevice(1);
    EXPECT_EQ(timers.discarded(), 1);
    EXPECT_FALSE(app.acquisitionTimerExists());
    EXPECT_FALSE(a.instrument().streaming());
    EXPECT_FALSE(b.instrument().streaming());
    EXPECT_EQ(eventLines("=> Acquisition stopped, for Instrument 1\n"), 1);
    EXPECT_EQ(eventLines("=> Acquisition stopped, for Instrument 2\n"), 1);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
    // ChangeDevice counts from 0, so 1 selects the second Instrument's view.
    EXPECT_EQ(app.station().records.table.SelectedInstrument, 1);
    EXPECT_TRUE(view.modeControls.instrumentFileEnabled);
    EXPECT_TRUE(view.modeControls.viewsEnabled);
}

TEST_F(OperatingModesTest, acquisitionAskedAgainChangesNothing) {
    attach(1, "type=17,channels=2,serial=A");
    uiTick();
    const int created = timers.created();
    EXPECT_EQ(app.SetOperatingMode(OperatingMode::Acquisition, 2), 0);
    EXPECT_EQ(timers.created(), created);
    // The view passed along with the repeated request is ignored: 2 was asked for, yet the
    // Acquisition view stays selected.
    EXPECT_EQ(app.station().records.table.SelectedInstrument, kAcquisitionView);
}

TEST_F(OperatingModesTest, withoutInstrumentsStartUpEndsInModeOneAndTheAcquisitionButtonRefuses) {
    uiTick();
    EXPECT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    EXPECT_FALSE(view.modeControls.viewsEnabled);
    EXPECT_TRUE(view.modeControls.scanEnabled);
    app.ChangeDevice(2);
    // The Instrument views can be chosen with no Instrument present; only Acquisition is refused.
    EXPECT_EQ(app.station().records.table.SelectedInstrument, 2);
    // Cleared so that the count below covers this button press alone.
    dialogs.calls.clear();
    app.ChangeDevice(kAcquisitionView);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              "No Instruments found. COM port busy?\nCheck connection and click on <Refresh>");
    EXPECT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    EXPECT_EQ(app.station().records.table.SelectedInstrument, 2) << "the view does not change";
}

TEST_F(OperatingModesTest, type18IsStartedWithoutWaitingForAnAcknowledgement) {
    SimulatedPort& s = attach(1, "type=18,channels=2,serial=T18");
    uiTick();
    EXPECT_TRUE(s.instrument().streaming());
    const auto sent = s.port()->written();
    // The start command is five bytes long, with CR and LF. Since it is the very end of what was
    // sent, nothing followed it on the port.
    const std::string tail(sent.end() - 5, sent.end());
    EXPECT_EQ(tail, "ta+\r\n");
}

TEST_F(OperatingModesTest, logRecordsFollowTheIntervalAndAllQueuedRecordsAreWritten) {
    attach(1, "type=17,channels=2,serial=L,temp=40,period=0.2");
    dataLog.set_acqui_speed(0.5);  // truncated to 0.4 s
    EXPECT_FLOAT_EQ(view.logInterval, 0.4f);
    // 0.4 s at 0.1 s per tick is a record on every fourth tick.
    EXPECT_EQ(dataLog.ticksPerRecord(), 4u);
    uiTick();
    startLog();
    // This tick carries out the request: it opens the writer and locks the logging setup.
    uiTick();
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_EQ(writer.opens, 1);
    EXPECT_TRUE(view.loggingOn);
    EXPECT_FALSE(view.loggingSetupEnabled);
    stream(40);  // the user-interface thread was held up meanwhile
    uiTick();
    // 40 ticks at 4 ticks per record queue 10 records. A single user-interface tick must write
    // them all, not just the newest.
    EXPECT_EQ(writer.rows.size(), 10u);
    EXPECT_EQ(dataLog.recordsLogged(), 10.0);
    for (std::size_t i = 1; i < writer.times.size(); ++i) {
        // The times belong to the moment of acquisition. Times taken while writing would be nearly
        // equal, since all records are written in one tick.
        EXPECT_NEAR(writer.times[i].timestamp - writer.times[i - 1].timestamp, 0.4, 1e-9);
    }
    EXPECT_EQ(writer.times[0].year, 2026);
}

TEST_F(OperatingModesTest, instrumentButtonDuringALogRunAsksAndCancelKeepsEverythingRunning) {
    SimulatedPort& s = attach(1, "type=17,channels=2,serial=Q");
    uiTick();
    startLog();
    uiTick();
    // Answer 2 is cancel and answer 1, used further down, confirms. The answer must be queued
    // before the press that opens the question.
    dialogs.answerNext(2);
    app.ChangeDevice(0);
    EXPECT_EQ(dialogs.calls.back().title, "Logging to file");
    EXPECT_EQ(dialogs.calls.back().text, "Stop logging and return to configuration ?");
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_TRUE(s.instrument().streaming());

    dialogs.answerNext(1);
    app.ChangeDevice(0);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_EQ(writer.closes, 1);
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
    // The log has to be closed before the Instruments stop. If "Logging stopped" were missing,
    // find would give the largest possible position and the check would fail.
    EXPECT_LT(view.eventLogBox.find("Logging stopped"),
              view.eventLogBox.find("Acquisition stopped"));
    EXPECT_FALSE(s.instrument().streaming());
}

TEST_F(OperatingModesTest, disconnectAllDuringAcquisitionStopsTheTimerAndTheLogBeforeThePorts) {
    attach(1, "type=17,channels=2,serial=D1");
    attach(2, "type=17,channels=2,serial=D2");
    uiTick();
    startLog();
    uiTick();
    // Opens the port panel, so the last check can show that disconnecting closes it.
    app.MenuExcludePort();
    app.DisconnectAll();
    EXPECT_EQ(timers.discarded(), 1);
    EXPECT_EQ(writer.closes, 1);
    const std::string& log = view.eventLogBox;
    EXPECT_LT(log.find("Logging stopped"), log.find("Acquisition stopped, for Instrument 2"));
    EXPECT_LT(log.find("Instrument 2"), log.find("Acquisition stopped, for Instrument 1"));
    EXPECT_EQ(ports.openHandles(1), 0);
    EXPECT_EQ(ports.openHandles(2), 0);
    EXPECT_EQ(app.station().records.table.InstrumentCount, 0);
    EXPECT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    // The Instrument's record is reset as well, not just the count, so no old serial number stays
    // behind.
    EXPECT_STREQ(app.station().records.eeprom[0].SerialNumber, "No SN");
    EXPECT_FALSE(view.portPanelOpen);
}

TEST_F(OperatingModesTest, disconnectAllWithoutInstrumentsWritesOneLine) {
    uiTick();
    // Start-up has written lines of its own, which would otherwise be counted.
    view.eventLogBox.clear();
    app.DisconnectAll();
    EXPECT_EQ(eventLines("=> "), 1);
    EXPECT_EQ(eventLines("DISCONNECT ALL INSTRUMENTS"), 1);
    EXPECT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
}

TEST_F(OperatingModesTest, anInstrumentThatFailsShowsTheSilentMarkerWithOneLineAndTheOthersGoOn) {
    SimulatedPort& a = attach(1, "type=17,channels=2,serial=U1,temp=11,period=0.2");
    attach(2, "type=17,channels=2,serial=U2,temp=22,period=0.2");
    uiTick();
    // Lets readings arrive first, so the marker has to replace a real temperature and not just an
    // empty place.
    stream(5);
    a.port()->failWith(kComIoError);
    // The port fails on each of these 100 ticks, yet the event log may get only one line. The
    // count is also above the silence limit for two channels, 2 x 40 = 80 ticks.
    for (int i = 0; i < 100; ++i) {
        stream(1);
        uiTick();
    }
    EXPECT_EQ(eventLines("Instrument 1 (COM1) stopped answering"), 1);
    EXPECT_EQ(reading(0, 0), kChannelSilent);
    EXPECT_FLOAT_EQ(reading(1, 0), 22.0f);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
}

// Covers rounding down to 0.2 s steps, the 1 s minimum of the two spreadsheet formats, and the
// number of ticks that follows from the stored value.
TEST_F(OperatingModesTest, loggingIntervalsAreTruncatedToMultiplesOfTwoTenths) {
    struct Case {
        double entered;
        LogFormat format;
        float stored;
        std::uint32_t ticks;
    };
    // 1.5 is cut to 1.4. The float nearest to 1.4 lies just below it, about 1.39999998, so ten
    // times that cut to a whole number is 13 and not 14. The float for 0.6 lies just above and
    // gives 6.
    const Case cases[] = {{1.5, LogFormat::Text, 1.4f, 13},
                          {0.6, LogFormat::Text, 0.6f, 6},
                          {0.1, LogFormat::Text, 0.0f, 0},
                          {0.1, LogFormat::Xls, 1.0f, 10},
                          {5.0, LogFormat::Text, 5.0f, 50},
                          {10.0, LogFormat::Xlsx, 10.0f, 100},
                          {0.4, LogFormat::Xlsx, 1.0f, 10},
                          // A stored number of no format is held to no minimum.
                          {0.4, static_cast<LogFormat>(3), 0.4f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        // The format has to be set first, because the minimum applied by set_acqui_speed depends
        // on it: 0.1 becomes 0 for text and 1 for a spreadsheet.
        app.station().settings.record.LogFormat = c.format;
        dataLog.set_acqui_speed(c.entered);
        // Compared exactly, so the stored value must be the very float of the literal in the
        // table.
        EXPECT_EQ(app.station().settings.record.LogInterval, c.stored);
        EXPECT_FLOAT_EQ(view.logInterval, c.stored);
        EXPECT_EQ(dataLog.ticksPerRecord(), c.ticks);
    }
}

}  // namespace
}  // namespace tvx
