// An Instrument whose device goes away during Acquisition and comes back: the channels
// show the no-reading marker meanwhile, the port is tried again about once a second on a
// worker, the same Instrument is read again without a scan, and another one is not.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AppFixture.h"

namespace tvx {
namespace {

using test::SimulatedPort;

constexpr const char* kFirst = "type=17,channels=2,serial=RA,temp=11,period=0.2";
constexpr const char* kSecond = "type=17,channels=2,serial=RB,temp=22,period=0.2";

class InstrumentRecoveryTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
        attach(1, kFirst);
        attach(2, kSecond);
        app.Timer100msTick();  // the start-up scan, then Acquisition
        app.waitForScan();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
        run(10);
    }

    // Acquisition ticks, each followed by the user-interface tick.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            stream(1);
            app.Timer100msTick();
        }
    }
    // Runs until an event line contains `part`; returns the ticks it took, or -1.
    int runUntilEvent(const std::string& part, int limit) {
        for (int i = 1; i <= limit; ++i) {
            run(1);
            if (eventLines(part) > 0) return i;
        }
        return -1;
    }

    // The USB adapter is pulled: the open port fails, the device cannot be opened.
    void unplug(int com) {
        for (auto& s : sims) {
            if (s->port() == current[com]) s->port()->failWith(kComIoError);
        }
        ports.setOpenError(com, kComNoDevice);
    }
    // An Instrument is plugged in where COM `com` was.
    SimulatedPort& plugIn(int com, std::string_view profile) {
        SimulatedPort& s = attach(com, profile);
        current[com] = s.port();
        ports.setOpenError(com, 0);
        return s;
    }

    float reading(int slot, int ch) const {
        return app.station().display.DisplayReadings.values[slot * 16 + ch];
    }
    // How often the program sent `command` on a port.
    static int sent(const ScriptedPort& port, std::string_view command) {
        const auto w = port.written();
        const std::string all(w.begin(), w.end());
        int n = 0;
        for (auto at = all.find(command); at != std::string::npos; at = all.find(command, at + 1))
            ++n;
        return n;
    }

    std::map<int, std::shared_ptr<ScriptedPort>> current;
};

TEST_F(InstrumentRecoveryTest,
       anUnpluggedInstrumentShowsTheSilentMarkerAndIsTriedAboutOnceASecondWithoutHoldingTheOthers) {
    current[2] = sims[1]->port();
    sims[1]->instrument().setTemperature(0, TemperatureSource::constant(90.0));  // above its alarm
    app.station().records.devFile[1].AlarmHigh[0] = 50.0f;
    run(5);
    ASSERT_FLOAT_EQ(reading(1, 0), 90.0f);
    ASSERT_EQ(app.station().records.table.AlarmState[1][0], 1);

    unplug(2);
    run(1);
    // At once, not after the silence limit: no stale value, no stale alarm. The channels
    // were read in this Acquisition and went silent: the silent marker, not "no reading yet".
    EXPECT_EQ(reading(1, 0), kChannelSilent);
    EXPECT_EQ(reading(1, 1), kChannelSilent);
    EXPECT_EQ(app.station().records.table.AlarmState[1][0], 0);
    EXPECT_EQ(eventLines("Instrument 2 (COM2) stopped answering, error -4"), 1);
    EXPECT_EQ(ports.openHandles(2), 0)
        << "the lost port is closed so the device can come back under its name";

    // The tick hands the attempt over and goes on; while it is under way no other starts.
    const int opensBefore = ports.openCount(2);
    for (int i = 0; i < 30; ++i) {
        clock.advance(seconds(0.1));
        for (auto& s : sims) s->run(seconds(0.1));
        timers.tick();
        app.Timer100msTick();
    }
    EXPECT_EQ(workers.pending(), 1);
    EXPECT_EQ(ports.openCount(2), opensBefore);
    workers.runPending();

    sims[0]->instrument().setTemperature(0, TemperatureSource::constant(12.5));
    const int opensAt = ports.openCount(2);
    run(100);  // ten seconds away
    const int attempts = ports.openCount(2) - opensAt;
    EXPECT_GE(attempts, 8);
    EXPECT_LE(attempts, 11);
    EXPECT_FLOAT_EQ(reading(0, 0), 12.5f) << "the other Instrument is read all along";
    EXPECT_EQ(reading(1, 0), kChannelSilent) << "the silent marker all the time it is away";
    EXPECT_EQ(eventLines("stopped answering"), 1);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
}

TEST_F(InstrumentRecoveryTest, theSameInstrumentPluggedBackIsReadAgainWithOneLine) {
    // What the Instrument is doing when it comes back.
    const struct Case {
        const char* name;
        const char* profile;
        bool streaming;  // only the cable was away: the stream never stopped
    } cases[] = {
        {"powered up anew", "type=17,channels=2,serial=RB,temp=23,period=0.2", false},
        {"still streaming", "type=17,channels=2,serial=RB,temp=24,period=0.2", true},
        {"first block read unanswered",
         "type=17,channels=2,serial=RB,temp=25,period=0.2,fault=no-first-echo", false},
    };
    current[2] = sims[1]->port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.eventLogBox.clear();
        unplug(2);
        run(25);
        SimulatedPort& back = plugIn(2, c.profile);
        if (c.streaming) {
            const std::string start = "ta+\r";
            back.instrument().consume(
                std::span(reinterpret_cast<const std::uint8_t*>(start.data()), start.size()));
            (void)back.instrument().takeOutput();
            // It streams on its own time: records arrive while each command travels, so
            // they stand before any answer.
            back.port()->setResponder(
                [&sim = back.instrument()](std::span<const std::uint8_t> written, ScriptedPort& p) {
                    sim.tick(std::chrono::milliseconds(300));
                    p.feed(sim.takeOutput());
                    sim.consume(written);
                    p.feed(sim.takeOutput());
                });
        }
        // Noticed within about a second, plus the block read.
        const int ticks = runUntilEvent("Instrument 2 (COM2) is back after", 15);
        EXPECT_GT(ticks, 0);
        run(10);
        const float expected = static_cast<float>(back.instrument().reportedTemperature(0));
        EXPECT_FLOAT_EQ(reading(1, 0), expected);
        EXPECT_FLOAT_EQ(reading(1, 1), expected);
        EXPECT_FLOAT_EQ(reading(0, 0), 11.0f);
        EXPECT_TRUE(back.instrument().streaming());
        EXPECT_EQ(sent(*back.port(), "ta+\r"), 1);
        EXPECT_EQ(ports.openHandles(2), 1);
        EXPECT_EQ(eventLines("is back after"), 1);
        EXPECT_EQ(eventLines("acquisition resumed\n"), 1) << "the start was acknowledged";
        EXPECT_EQ(eventLines("stopped answering"), 1);
        EXPECT_TRUE(dialogs.calls.empty());
    }
}

TEST_F(InstrumentRecoveryTest, anotherInstrumentWhereTheLostOneWasIsNotReadAndTheUserIsToldToScan) {
    current[2] = sims[1]->port();
    unplug(2);
    run(5);
    SimulatedPort& stranger = plugIn(2, "type=7,channels=4,serial=XX,temp=99,period=0.2");
    EXPECT_GT(runUntilEvent("Instrument 2 (COM2) came back with serial XX instead of RB", 15), 0);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_NE(dialogs.calls[0].text.find("scan the COM ports"), std::string::npos);
    EXPECT_NE(dialogs.calls[0].text.find("serial XX"), std::string::npos);

    const int blockReads = sent(*stranger.port(), "^}\r");
    run(50);
    EXPECT_EQ(reading(1, 0), kChannelSilent);
    EXPECT_FALSE(stranger.instrument().streaming());
    EXPECT_EQ(sent(*stranger.port(), "ta+\r"), 0);
    EXPECT_EQ(sent(*stranger.port(), "^}\r"), blockReads) << "nothing more is asked of it";
    EXPECT_EQ(ports.openHandles(2), 0);
    EXPECT_EQ(eventLines("came back with serial"), 1);
    EXPECT_EQ(dialogs.calls.size(), 1u);

    // Once it is gone, the right Instrument is taken back.
    unplug(2);
    run(15);
    plugIn(2, kSecond);
    EXPECT_GT(runUntilEvent("Instrument 2 (COM2) is back after", 15), 0);
    run(10);
    EXPECT_FLOAT_EQ(reading(1, 0), 22.0f);
}

TEST_F(InstrumentRecoveryTest,
       theDataLogHoldsTheMarkerWhileTheInstrumentIsAwayAndNoRecordIsMissing) {
    current[2] = sims[1]->port();
    dataLog.set_acqui_speed(0.1);  // a record every tick
    const std::string target = (dataDir.path() / "replug.tem").string();
    app.station().settings.setLogTargetPath(target);
    dataLog.StartLogging(false);
    run(1);
    ASSERT_EQ(dataLog.state(), LogState::Running);
    run(20);
    unplug(2);
    run(30);
    plugIn(2, "type=17,channels=2,serial=RB,temp=23,period=0.2");
    ASSERT_GT(runUntilEvent("is back after", 15), 0);
    run(20);
    dataLog.StartLogging(true);
    run(1);
    ASSERT_EQ(dataLog.state(), LogState::Idle);

    std::ifstream in(target);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 3 || line[2] != '/' || line[0] == 'd') continue;
        std::vector<std::string> cells;
        std::stringstream cut(line);
        for (std::string cell; std::getline(cut, cell, '\t');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 7u) << line;
        rows.push_back(cells);
    }
    ASSERT_EQ(static_cast<double>(rows.size()), dataLog.recordsLogged());
    // Phases of the second Instrument's columns: its readings, then only the marker, then
    // the new readings (the marker again until each channel's first record).
    int phase = 0;
    int markers = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][3], "11.00");
        EXPECT_EQ(rows[i][4], "11.00");
        // One record per tick: the seconds column has no gap.
        EXPECT_NEAR(std::stod(rows[i][2]), 0.1 * static_cast<double>(i), 1e-6);
        for (int col : {5, 6}) {
            const std::string& v = rows[i][static_cast<std::size_t>(col)];
            if (phase == 0 && v == "-999.22") phase = 1;
            if (phase == 1 && v == "23.00") phase = 2;
            if (phase == 0) {
                EXPECT_EQ(v, "22.00");
            }
            if (phase == 1) {
                EXPECT_EQ(v, "-999.22") << "never the value from before the loss";
            }
            if (v == "-999.66") ADD_FAILURE() << "the no-reading marker after a loss";
            if (v == "-999.22") ++markers;
        }
    }
    EXPECT_EQ(phase, 2);
    EXPECT_GE(markers, 2 * 30);
    EXPECT_EQ(rows.back()[5], "23.00");
    EXPECT_EQ(rows.back()[6], "23.00");
}

TEST_F(InstrumentRecoveryTest,
       noAttemptOutsideAcquisitionAndTheNextAcquisitionTriesTheInstrumentAgain) {
    current[2] = sims[1]->port();
    unplug(2);
    run(15);
    app.ChangeDevice(0);
    ASSERT_EQ(app.operatingMode(), OperatingMode::Configuration);
    EXPECT_EQ(workers.created(), workers.ended()) << "the worker ends with Acquisition";
    const int opens = ports.openCount(2);
    plugIn(2, kSecond);
    run(30);
    EXPECT_EQ(ports.openCount(2), opens);

    app.ChangeDevice(kAcquisitionView);
    ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_GT(runUntilEvent("Instrument 2 (COM2) is back after", 20), 0);
    run(10);
    EXPECT_FLOAT_EQ(reading(1, 0), 22.0f);
    EXPECT_FLOAT_EQ(reading(0, 0), 11.0f);
}

}  // namespace
}  // namespace tvx
