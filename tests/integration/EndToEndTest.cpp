// The program's logic against simulated Instruments on real pseudo-terminals, through
// the termios layer, with the real waits and the real acquisition timer thread.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "FakeMainView.h"
#include "PtyAppFixture.h"
#include "platform/PortMap.h"
#include "platform/TermiosPortProvider.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

class EndToEndTest : public test::PtyAppFixture {
  protected:
    Application& makeApp() {
        buildApp(view);
        app->InitApplication();
        app->SetupMainPanel();
        return *app;
    }

    // Runs the user-interface tick every 100 ms until `done` holds. The limit only keeps a
    // broken run from hanging; nothing is measured.
    template <typename Done>
    [[nodiscard]] bool runUntil(Done done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            app->Timer100msTick();
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    float reading(int slot, int ch) const {
        return app->station().display.DisplayReadings.values[slot * 16 + ch];
    }

    test::FakeMainView view;
};

TEST_F(EndToEndTest, blocksReadOverAPseudoTerminalMatchTheInstrument) {
    startInstruments({"type=17,channels=3,serial=PTY-1,calib=24/05/17"});
    provider = std::make_unique<TermiosPortProvider>(PortMap::load(dataDir.folder()));
    ComPorts ports(*provider);
    ASSERT_EQ(ports.OpenComConfig(1, PortSettings{}), 0);
    ASSERT_EQ(ports.SetComTime(1, seconds(0.2)), 0);
    ComPort& port = *ports.port(1);

    std::array<std::uint8_t, 128> conf{};
    ASSERT_EQ(ReadConfInfo(port, clock, conf), 0);
    std::array<std::uint8_t, 128> expected{};
    instruments[0].withEngine(
        [&](SimInstrument& s) { std::copy_n(s.memory().config().begin(), 128, expected.begin()); });
    EXPECT_EQ(conf, expected);
    EXPECT_STREQ(reinterpret_cast<const char*>(conf.data() + 96), "PTY-1");

    for (int ch = 0; ch < 3; ++ch) {
        std::array<std::uint8_t, 116> block{}, want{};
        ASSERT_EQ(ReadCHInfo(port, clock, ch, block), 0) << ch;
        instruments[0].withEngine([&](SimInstrument& s) {
            std::copy_n(s.memory().channel(ch).begin(), 116, want.begin());
        });
        EXPECT_EQ(block, want) << ch;
        const std::uint16_t crc = static_cast<std::uint16_t>(block[4] | block[5] << 8);
        EXPECT_EQ(EEPROM_CalcCrc(block), crc) << ch;
    }
}

TEST_F(EndToEndTest, startUpFindsAcquiresLogsAndSurvivesAnUnpluggedInstrument) {
    startInstruments({"type=17,channels=2,serial=E2E-A,temp=21.5,period=0.2",
                      "type=7,channels=2,serial=E2E-B,temp=63.25,period=0.2"});
    Application& a = makeApp();
    dataLog->set_acqui_speed(0.2);

    a.Timer100msTick();  // the start-up scan, then Acquisition
    a.waitForScan();
    ASSERT_EQ(a.operatingMode(), OperatingMode::Acquisition);
    EXPECT_EQ(a.station().records.table.InstrumentCount, 2);
    EXPECT_EQ(a.station().records.devFile[1].FirstChannel, 2);
    EXPECT_NE(view.eventLogBox.find("COM2:Found Wendal serial E2E-B (Instrument 2)"),
              std::string::npos);

    ASSERT_TRUE(runUntil([&] {
        return reading(0, 0) != kNoReadingYet && reading(0, 1) != kNoReadingYet &&
               reading(1, 1) != kNoReadingYet;
    }));
    EXPECT_FLOAT_EQ(reading(0, 0), 21.5f);
    EXPECT_FLOAT_EQ(reading(0, 1), 21.5f);
    EXPECT_FLOAT_EQ(reading(1, 1), 63.25f);

    // A logging run of at least seven records, 0.2 s apart.
    a.station().settings.setLogTargetPath((dataDir.path() / "e2e.tem").string());
    dataLog->StartLogging(false);
    ASSERT_TRUE(runUntil([&] { return dataLog->recordsLogged() >= 7; }));
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([&] { return dataLog->state() == LogState::Idle; }));
    std::ifstream in(dataDir.path() / "e2e.tem");
    std::string line;
    int data = 0;
    while (std::getline(in, line)) {
        if (line.size() > 20 && line[2] == '/' && line[5] == '/' && line[0] != 'd') {
            ++data;
            EXPECT_NE(line.find("\t21.50\t21.50\t63.25\t63.25\r"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(data, static_cast<int>(dataLog->recordsLogged()));
    EXPECT_GE(data, 7);

    // The second Instrument's cable is pulled: the first one goes on.
    instruments[1].unplug();
    EXPECT_TRUE(runUntil([&] {
        return view.eventLogBox.find("Instrument 2 (COM2) stopped answering") != std::string::npos;
    }));
    EXPECT_EQ(a.operatingMode(), OperatingMode::Acquisition);
    instruments[0].withEngine(
        [](SimInstrument& s) { s.setTemperature(0, TemperatureSource::constant(30.0)); });
    EXPECT_TRUE(runUntil([&] { return reading(0, 0) != 21.5f; }));
    EXPECT_FLOAT_EQ(reading(0, 0), 30.0f);

    // Back to configuration: the remaining Instrument is told to stop.
    a.ChangeDevice(0);
    EXPECT_EQ(a.operatingMode(), OperatingMode::Configuration);
    bool streaming = true;
    instruments[0].withEngine([&](SimInstrument& s) { streaming = s.streaming(); });
    EXPECT_FALSE(streaming);
    EXPECT_NE(view.eventLogBox.find("Acquisition stopped, for Instrument 1"), std::string::npos);
}

TEST_F(EndToEndTest,
       anInstrumentThatIsUnpluggedAndComesBackIsReadAgainWhileTheOtherOneIsLoggedWithoutAGap) {
    // The second Instrument's line is cut after 2 s of streaming and comes back 1 s later,
    // again and again, under the same device path.
    startInstruments({"type=17,channels=2,serial=E2E-A,temp=21.5,period=0.2",
                      "type=7,channels=2,serial=E2E-R,temp=40.5,period=0.2,fault=unplug:2:1"},
                     true);
    Application& a = makeApp();
    dataLog->set_acqui_speed(0.2);
    a.Timer100msTick();
    a.waitForScan();
    ASSERT_EQ(a.operatingMode(), OperatingMode::Acquisition);
    ASSERT_EQ(a.station().records.table.InstrumentCount, 2);
    ASSERT_TRUE(runUntil([&] {  // the first readings
        return reading(0, 0) != kNoReadingYet && reading(1, 0) != kNoReadingYet;
    }));
    a.station().settings.setLogTargetPath((dataDir.path() / "replug.tem").string());
    dataLog->StartLogging(false);

    // Until the second Instrument has been cut and taken back twice.
    const auto count = [&](const std::string& part) {
        int n = 0;
        for (auto at = view.eventLogBox.find(part); at != std::string::npos;
             at = view.eventLogBox.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(runUntil([&] { return count("Instrument 2 (COM2) is back after") >= 2; }, 30s));
    EXPECT_EQ(count("Instrument 2 (COM2) is back after"), 2);
    EXPECT_GE(instruments[1].plugBacks(), 2);
    // Its readings come again (it is cut again 2 s after it came back); silent until then.
    EXPECT_TRUE(runUntil(
        [&] { return reading(1, 0) != kNoReadingYet && reading(1, 0) != kChannelSilent; }));
    EXPECT_FLOAT_EQ(reading(1, 0), 40.5f);
    EXPECT_FLOAT_EQ(reading(0, 0), 21.5f);
    EXPECT_EQ(count("Instrument 2 (COM2) stopped answering"), 2);
    EXPECT_EQ(count("Instrument 1 (COM1)"), 0) << "nothing happened to the first one";
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([&] { return dataLog->state() == LogState::Idle; }));

    // Every record of the run is there, 0.2 s apart, with the first Instrument's readings;
    // the second one's are its readings or the no-reading marker.
    std::ifstream in(dataDir.path() / "replug.tem");
    std::string line;
    int data = 0, markers = 0;
    bool readSince[2] = {false, false};
    double previous = -0.2;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[2] != '/' || line[0] == 'd') continue;
        std::vector<std::string> cells;
        std::stringstream cut(line);
        for (std::string cell; std::getline(cut, cell, '\t');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 7u) << line;
        ++data;
        const double at = std::stod(cells[2]);
        EXPECT_NEAR(at - previous, 0.2, 0.051) << line;
        previous = at;
        EXPECT_EQ(cells[3], "21.50") << line;
        for (std::size_t col : {5u, 6u}) {
            const std::string v = cells[col].substr(0, cells[col].find('\r'));
            // Away, its channels are silent; "no reading yet" only before their first value.
            if (v == "40.50") readSince[col - 5] = true;
            EXPECT_TRUE(v == "40.50" || v == "-999.22" || (v == "-999.66" && !readSince[col - 5]))
                << line;
            if (v == "-999.22") ++markers;
        }
    }
    EXPECT_EQ(data, static_cast<int>(dataLog->recordsLogged()));
    EXPECT_GT(markers, 2 * 2 * 5) << "at least a second away, twice";
}

// The acquisition thread sets each channel's alarm state as its reading arrives; the user
// interface shows it from the records of DisplayQueue, never from the thread's own table,
// so the state shown is the one of the reading shown (and ThreadSanitizer sees no race).
TEST_F(EndToEndTest, alarmStatesReachTheUserInterfaceWithTheirReadings) {
    startInstruments({"type=17,channels=3,serial=E2E-AL,temp1=80,temp2=-20,temp3=25,period=0.2"});
    Application& a = makeApp();
    a.Timer100msTick();  // the start-up scan, then Acquisition
    a.waitForScan();
    ASSERT_EQ(a.operatingMode(), OperatingMode::Acquisition);

    // The limits are set in the setup view, as the user does, then Acquisition again.
    a.ChangeDevice(0);
    ASSERT_EQ(a.operatingMode(), OperatingMode::Configuration);
    for (int ch = 0; ch < 3; ++ch) {
        a.edits().Modif_DevFile_Alarm(ch, InstrumentEdits::Threshold::Low, 0.0);
        a.edits().Modif_DevFile_Alarm(ch, InstrumentEdits::Threshold::High, 50.0);
    }
    a.ChangeDevice(kAcquisitionView);
    ASSERT_EQ(a.operatingMode(), OperatingMode::Acquisition);
    // Waits for the readings and the status line the views show for them (refreshed once a
    // second).
    const auto shown = [&](float v0, float v1, const char* status) {
        return runUntil([&] {
            return reading(0, 0) == v0 && reading(0, 1) == v1 && view.statusLine == status;
        });
    };
    ASSERT_TRUE(shown(80.0f, -20.0f, "Reading temperatures: Some alarms are active ..."))
        << view.statusLine;
    EXPECT_EQ(a.station().display.DisplayAlarmStates[0], 1);
    EXPECT_EQ(a.station().display.DisplayAlarmStates[1], -1);
    EXPECT_EQ(a.station().display.DisplayAlarmStates[2], 0);

    // Back inside the limits: the alarms clear with the new readings.
    instruments[0].withEngine([](SimInstrument& s) {
        s.setTemperature(0, TemperatureSource::constant(30.0));
        s.setTemperature(1, TemperatureSource::constant(10.0));
    });
    ASSERT_TRUE(shown(30.0f, 10.0f, "Reading temperatures ...")) << view.statusLine;
    EXPECT_EQ(a.station().display.DisplayAlarmStates[0], 0);
    EXPECT_EQ(a.station().display.DisplayAlarmStates[1], 0);
}

}  // namespace
}  // namespace tvx
