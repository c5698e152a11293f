// The real program as a station without a screen (termivox --headless) against
// instrument-sim and a real Mosquitto broker: what it publishes, what it prints, the text
// log it writes, and what the broker says of it after SIGTERM and after SIGKILL.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "TempDir.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::ReceivedMessage;

// A payload that is not a JSON object gives an empty QJsonObject, and a missing key then reads as
// 0, "" or null. A malformed message therefore fails the comparison that follows instead of ending
// the test program.
QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// Opens the file afresh on each call, so a polling loop sees what has been written up to that
// moment. A file that does not exist yet gives an empty string, which lets callers poll for text
// before the file is there. Binary mode leaves line ends as written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drops one trailing carriage return from each line and keeps blank lines, so that an index such
// as log[3] counts as in the file. A newline at the very end adds no empty item: "a\r\nb\r\n"
// gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Empty cells between tabs are kept, so column numbers stay fixed: "Channel # :\t\t\t1\t2\t3"
// gives six fields, the second and third empty. An empty cell after a last tab is not returned.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
    return out;
}

// The constructor starts no process; a test starts the broker, the simulator and the station as it
// needs them. The write... helpers leave files in the data folder that the station finds when it
// starts, so they are called before startStation(). Tests then watch the station from outside,
// through MQTT messages, its redirected output and its log files.
class HeadlessStationTest : public ::testing::Test {
  protected:
    HeadlessStationTest()
        : dataFolder(home.path() / ".local/share/Termivox"), broker(brokerDir.path()) {
        // The std::ofstream objects in the helpers do not create folders, so the whole path has to
        // exist before the first file is written.
        std::filesystem::create_directories(dataFolder);
    }

    void writePublishingConf(const std::string& station) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any process is started. The text ends inside the [mqtt] section with a newline,
        // which lets a test append one more key to it. Topics then begin with plant/hall-2/, the
        // station name and a slash.
        std::ofstream(dataFolder / "publishing.conf")
            << "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" << broker.port()
            << "\nstation=" << station << "\ninterval=0.5\ntopic_prefix=plant/hall-2\n";
    }

    // The settings file with a text-log target and a 0.4 s logging interval.
    void writeSettings(const std::string& logTarget) {
        // The file is produced by Settings itself rather than written by hand, so it has the form
        // that class saves. Loading first means that only the interval and the log target are
        // changed from what LoadSettings() gives.
        ScriptedDialogs dialogs;
        Settings settings(dialogs, [this] { return std::optional(dataFolder.string() + "/"); });
        settings.LoadSettings();
        settings.record.LogInterval = 0.4f;
        settings.setLogTargetPath(logTarget);
        // A fatal assertion in a helper returns from the helper only. The failure is recorded, but
        // the calling test carries on with its next statement.
        ASSERT_EQ(settings.SaveSettings(), 0);
    }

    // The Instrument file of `serial`: channel names and a high alarm limit on channel 3.
    void writeInstrumentFile(const std::string& serial, float highLimit3) {
        // The records are reset first, so that every field the test does not set has its reset
        // value. Index 0 of the arrays is channel 1 and index 2 is channel 3.
        auto records = std::make_unique<InstrumentRecords>();
        ResetDevFile(*records, 0);
        DevFile& f = records->devFile[0];
        setFixedText(f.Name[0], sizeof f.Name[0], "Winding A");
        setFixedText(f.Name[2], sizeof f.Name[2], "Top oil");
        f.AlarmHigh[2] = highLimit3;
        // The DevFile is written as its bytes in memory, under the serial number as file name.
        // This test and the station must therefore agree on the layout of the structure; a change
        // to DevFile changes this file too.
        std::ofstream(dataFolder / serial, std::ios::binary)
            .write(reinterpret_cast<const char*>(&f), sizeof f);
    }

    void startSimulator(const std::string& profile) {
        ASSERT_TRUE(sim.start(
            {INSTRUMENT_SIM_PATH, "--data-folder", dataFolder.string(), "--instrument", profile},
            {}, (home.path() / "sim.out").string(), (home.path() / "sim.err").string()));
        // The simulator's ports.conf serves as the sign that it is up, waited for at most 5 s (100
        // times 50 ms). The wait means something only if no ports.conf was there before, so tests
        // that call this do not write one themselves.
        for (int i = 0; i < 100 && !std::filesystem::exists(dataFolder / "ports.conf"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(std::filesystem::exists(dataFolder / "ports.conf"));
    }

    // Both variables lead into the temporary home, so the station's data folder is `dataFolder`
    // and not that of the user running the tests. The D-Bus address names a socket that does not
    // exist, which keeps the desktop's session bus out of the run.
    [[nodiscard]] std::vector<std::string> stationEnvironment() const {
        return {"HOME=" + home.path().string(),
                "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    }

    void startStation() {
        // Output goes to files rather than a pipe, so it can be read again and again while the
        // station runs and nothing has to drain it.
        ASSERT_TRUE(station.start({TERMIVOX_PATH, "--headless"}, stationEnvironment(),
                                  stdoutPath().string(), stderrPath().string()));
    }

    [[nodiscard]] std::filesystem::path stdoutPath() const { return home.path() / "station.out"; }
    [[nodiscard]] std::filesystem::path stderrPath() const { return home.path() / "station.err"; }

    // The order of these members matters. `dataFolder` is built from `home` and `broker` from
    // `brokerDir`, so the folders come first; destruction runs the other way, so the process
    // objects go before the folders they use.
    test::TempDir home;
    test::TempDir brokerDir;
    std::filesystem::path dataFolder;
    test::MosquittoBroker broker;
    test::ChildProcess sim;
    test::ChildProcess station;
};

// Keeps the order in which the subscriber lists the messages, which inOrder() depends on.
std::vector<std::string> eventTexts(const test::MqttSubscriber& subscriber,
                                    const std::string& base) {
    std::vector<std::string> out;
    for (const ReceivedMessage& m : subscriber.on(base + "event")) {
        out.push_back(json(m.payload)["text"].toString().toStdString());
    }
    return out;
}

// Whether `wanted` appear in `all` in this order (other items may come between).
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    auto at = all.begin();
    for (const std::string& w : wanted) {
        at = std::find(at, all.end(), w);
        if (at == all.end()) return false;
        // Steps past the match, so a text wanted twice must also occur twice: {A, A} is not found
        // in {A, B}.
        ++at;
    }
    return true;
}

TEST_F(HeadlessStationTest, stationPublishesReadingsAlarmsAndEventsAndWritesItsTextLog) {
    const std::string base = "plant/hall-2/hs1/";
    const std::string logPath = (dataFolder / "station.tem").string();
    ASSERT_TRUE(broker.start()) << broker.log();
    writePublishingConf("hs1");
    writeSettings(logPath);
    writeInstrumentFile("HS-1", 75.0f);
    // By default channels 1 and 2 stay at 45.0, while channel 3 swings 30 degrees either side of
    // 60 every 6 s. It thus moves between 30 and 90 and crosses the limit of 75 set in the
    // Instrument file.
    startSimulator("type=17,channels=3,serial=HS-1,calib=24/05/17,temp=45.0,wave3=60:30:6");
    test::MqttSubscriber subscriber(broker.port(), "plant/hall-2/hs1/#");
    // The subscription must stand before the station starts; otherwise the first "online" and the
    // early events could be missed, and the checks on the first message would not hold.
    ASSERT_TRUE(subscriber.waitSubscribed());
    startStation();

    // Readings of the constant channel at the interval, and the wave crossing 75 degrees.
    const bool ran = subscriber.waitFor(
        [&](const auto& all) {
            int readings = 0;
            bool alarm = false;
            for (const ReceivedMessage& m : all) {
                // Only numeric values count. Messages sent before the first reading carry a null
                // value and would otherwise end the wait too early.
                if (m.topic == base + "channel/1" && json(m.payload)["value"].isDouble())
                    ++readings;
                alarm = alarm || m.topic == base + "alarm";
            }
            return readings >= 8 && alarm;
        },
        60s);
    ASSERT_TRUE(ran) << readFile(stdoutPath());

    station.signal(SIGTERM);
    ASSERT_EQ(station.wait(20s), std::optional(0)) << readFile(home.path() / "station.err");
    // The station has ended by now, but its last message may still be on its way from the broker
    // to the subscriber, so the exit alone is not enough to go on.
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& all) { return !all.empty() && all.back().topic == base + "status"; }, 10s));

    // Status: "online" while it ran, "offline" last, and retained for a newcomer.
    const auto status = subscriber.on(base + "status");
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.front().payload, "online");
    EXPECT_EQ(status.back().payload, "offline");
    // This client subscribes after the station has gone, so what it receives is what the broker
    // has retained.
    test::MqttSubscriber newcomer(broker.port(), base + "#");
    ASSERT_TRUE(newcomer.waitFor([](const auto& all) { return all.size() >= 2; },
                                 10s));  // status, instrument/1

    // Instrument 1 retained as the scan found it; the other slots cleared.
    const auto instrument = newcomer.on(base + "instrument/1");
    ASSERT_EQ(instrument.size(), 1u);
    EXPECT_TRUE(instrument.front().retained);
    const QJsonObject info = json(instrument.front().payload);
    EXPECT_EQ(info["instrument"].toInt(), 1);
    EXPECT_EQ(info["model"].toString(), QString::fromStdString(std::string(TypeName(17))));
    EXPECT_EQ(info["serial"].toString(), "HS-1");
    EXPECT_EQ(info["com_port"].toInt(), 1);
    EXPECT_NE(readFile(dataFolder / "ports.conf").find(info["device"].toString().toStdString()),
              std::string::npos);
    EXPECT_EQ(info["channels"].toInt(), 3);
    EXPECT_EQ(info["first_channel"].toInt(), 1);
    EXPECT_EQ(info["calibration_date"].toString(), "2024-05-17");
    EXPECT_EQ(newcomer.on(base + "instrument/2").size(), 0u);
    // In MQTT an empty retained payload deletes the retained message of its topic. The subscriber
    // that was there during the run sees the empty message, while the newcomer gets nothing for
    // such a slot.
    for (const char* slot : {"2", "3", "4"}) {
        const auto cleared = subscriber.on(base + "instrument/" + slot);
        ASSERT_FALSE(cleared.empty()) << slot;
        EXPECT_EQ(cleared.back().payload, "") << slot;
    }
    EXPECT_EQ(newcomer.on(base + "status").front().payload, "offline");

    // Readings: the simulator's 45.0 degrees, every 0.5 s.
    const auto channel1 = subscriber.on(base + "channel/1");
    std::vector<qint64> gaps;
    QDateTime previous;
    for (const ReceivedMessage& m : channel1) {
        const QJsonObject r = json(m.payload);
        const QDateTime time = QDateTime::fromString(r["time"].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << m.payload;
        // The first message has no predecessor, so n messages give n - 1 gaps; the 8 readings
        // waited for above give at least 7.
        if (previous.isValid()) gaps.push_back(previous.msecsTo(time));
        previous = time;
        EXPECT_EQ(r["unit"].toString(), QString::fromUtf8("\u00b0C"));
        EXPECT_EQ(r["name"].toString(), "Winding A");
        EXPECT_EQ(r["instrument"].toInt(), 1);
        EXPECT_EQ(r["channel"].toInt(), 1);
        EXPECT_EQ(r["alarm"].toInt(), 0);
        // Until the first reading arrives the value is null and the state says so; after that the
        // constant channel must show exactly the simulated temperature.
        if (r["value"].isNull()) {
            EXPECT_EQ(r["state"].toString(), "no reading") << m.payload;
        } else {
            EXPECT_DOUBLE_EQ(r["value"].toDouble(), 45.0);
        }
    }
    ASSERT_GE(gaps.size(), 7u);
    std::sort(gaps.begin(), gaps.end());
    // The median is used so that one late or early message on a busy machine does not fail the
    // test. With 7 gaps it is the fourth smallest, and it may differ from the configured 500 ms by
    // 100 ms.
    const qint64 medianGap = gaps[gaps.size() / 2];
    EXPECT_GE(medianGap, 400);
    EXPECT_LE(medianGap, 600);

    // The alarm: channel 3 rose above its high limit.
    const auto alarms = subscriber.on(base + "alarm");
    ASSERT_FALSE(alarms.empty());
    // The first alarm message is the change from no alarm (0) to the high alarm (1). Later ones
    // are left alone, since how many there are depends on how long the run took.
    const QJsonObject a = json(alarms.front().payload);
    EXPECT_EQ(a["channel"].toInt(), 3);
    EXPECT_EQ(a["name"].toString(), "Top oil");
    EXPECT_EQ(a["state"].toInt(), 1);
    EXPECT_EQ(a["previous"].toInt(), 0);
    EXPECT_EQ(a["limit"].toString(), "high");
    EXPECT_DOUBLE_EQ(a["threshold"].toDouble(), 75.0);
    EXPECT_GT(a["value"].toDouble(), 75.0);
    const auto channel3 = subscriber.on(base + "channel/3");
    EXPECT_TRUE(std::any_of(channel3.begin(), channel3.end(), [](const ReceivedMessage& m) {
        return json(m.payload)["alarm"].toInt() == 1;
    }));

    // Events: published in order, the same lines on standard output.
    const std::vector<std::string> events = eventTexts(subscriber, base);
    EXPECT_TRUE(inOrder(
        events, {"END OF SCAN: Found 1 Instrument", "Acquisition started, for Instrument 1",
                 "Logging started", "Logging stopped", "Acquisition stopped, for Instrument 1"}))
        << ::testing::PrintToString(events);
    // Each published event must also be a whole printed line, with "=> " before it and the line
    // end straight after it.
    const std::string printed = readFile(stdoutPath());
    for (const std::string& e : events)
        EXPECT_NE(printed.find("=> " + e + "\n"), std::string::npos) << e;

    // The text log: its header and lines of the three channels.
    const std::vector<std::string> log = lines(readFile(logPath));
    ASSERT_GE(log.size(), 8u) << readFile(logPath);
    EXPECT_EQ(log[0], "Harrowell Corporation");
    EXPECT_EQ(fields(log[3]), (std::vector<std::string>{"Channel # :", "", "", "1", "2", "3"}));
    const std::vector<std::string> last = fields(log.back());
    // Three leading columns and one for each of the three channels, so index 3 is channel 1.
    // Channel 3 is not compared, because its value depends on where the wave stood at the last
    // record.
    ASSERT_EQ(last.size(), 6u) << log.back();
    EXPECT_EQ(last[3], "45.00");
    EXPECT_EQ(last[4], "45.00");
}

TEST_F(HeadlessStationTest, theLastWillSaysOfflineWhenTheStationIsKilled) {
    const std::string base = "plant/hall-2/lone/";
    ASSERT_TRUE(broker.start()) << broker.log();
    writePublishingConf("lone");
    // A file with only a comment lists no port, so the station can run here without the simulator.
    std::ofstream(dataFolder / "ports.conf") << "# no Instrument\n";
    test::MqttSubscriber subscriber(broker.port(), base + "status");
    ASSERT_TRUE(subscriber.waitSubscribed());
    startStation();
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return !all.empty(); }, 20s));
    EXPECT_EQ(subscriber.messages().front().payload, "online");

    // SIGKILL cannot be caught, so the station has no chance to say anything itself. The "offline"
    // that follows is its last will, which the broker publishes when the connection ends without a
    // proper disconnect.
    station.signal(SIGKILL);
    ASSERT_TRUE(station.wait(10s).has_value());
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return all.size() >= 2; }, 10s));
    EXPECT_EQ(subscriber.messages().back().payload, "offline");
    // The will must be retained as well; otherwise a client that connects later would still be
    // told "online".
    test::MqttSubscriber newcomer(broker.port(), base + "status");
    ASSERT_TRUE(newcomer.waitFor([](const auto& all) { return !all.empty(); }, 10s));
    EXPECT_EQ(newcomer.messages().front().payload, "offline");
    EXPECT_TRUE(newcomer.messages().front().retained);
}

TEST_F(HeadlessStationTest, aStationWhoseOutputReaderWentAwayGoesOnAndQuitsInOrder) {
    // As `termivox --headless | head -n 3` with a data log and no publishing (libmosquitto
    // would ignore SIGPIPE on its own): the reader takes three lines and goes away.
    const std::string logPath = (dataFolder / "piped.tem").string();
    writeSettings(logPath);
    writeInstrumentFile("HS-3", 500.0f);
    startSimulator("type=17,channels=2,serial=HS-3,calib=24/05/17,temp=45.0");
    ASSERT_TRUE(
        station.startPiped({TERMIVOX_PATH, "--headless"}, stationEnvironment(), stderrPath()));
    ASSERT_EQ(station.readLines(3, 30s).size(), 3u) << readFile(stderrPath());
    // From here on a write to standard output has no reader. Such a write raises SIGPIPE, whose
    // default action ends the process, so the station must not leave it at its default.
    station.closeOutputPipe();

    // Lines keep coming after the third (the scan, Acquisition, the data log), each a write
    // to the closed pipe; acquisition and the data log go on regardless.
    const auto systemLog = dataFolder / "system.log";
    // Standard output can no longer be watched, so progress is read from the event log file
    // instead.
    const auto logging = [&] {
        return readFile(systemLog).find("Logging started") != std::string::npos;
    };
    // wait(0ms) only asks whether the process has ended. The loop stops at once if it has, instead
    // of using up its 60 s, and the next assertion then reports the exit status.
    for (int i = 0; i < 600 && !logging() && !station.wait(0ms); ++i)
        std::this_thread::sleep_for(100ms);
    // The text after << is evaluated only when the assertion fails, that is when there is a
    // status, so the optional is not dereferenced while empty.
    ASSERT_FALSE(station.wait(0ms).has_value()) << "ended with " << *station.wait(0ms);
    ASSERT_TRUE(logging()) << readFile(systemLog);
    // The file may already hold a header and some records, so growth is measured from this count.
    // Five more records at 0.4 s take about 2 s; the loop allows 30 s.
    const std::size_t loggedAtStart = lines(readFile(logPath)).size();
    for (int i = 0; i < 300 && lines(readFile(logPath)).size() < loggedAtStart + 5; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_GE(lines(readFile(logPath)).size(), loggedAtStart + 5);
    ASSERT_FALSE(station.wait(0ms).has_value()) << "ended with " << *station.wait(0ms);

    // SIGTERM still quits in order: the data log and the event log are closed as usual.
    station.signal(SIGTERM);
    ASSERT_EQ(station.wait(20s), std::optional(0)) << readFile(stderrPath());
    const std::string events = readFile(systemLog);
    const auto stopped = events.find("Logging stopped");
    ASSERT_NE(stopped, std::string::npos) << events;
    // The search begins at "Logging stopped", so the text is found only if acquisition was stopped
    // after the data log. The assertion before it ensures that the position is valid.
    EXPECT_NE(events.find("Acquisition stopped, for Instrument 1", stopped), std::string::npos)
        << events;
    const std::vector<std::string> log = lines(readFile(logPath));
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(fields(log.back()).at(3), "45.00");
    EXPECT_NE(readFile(stderrPath()).find("standard output cannot be written (Broken pipe)"),
              std::string::npos)
        << readFile(stderrPath());
}

TEST_F(HeadlessStationTest, theBrokerPasswordComesFromAFileOnlyItsOwnerMayRead) {
    const std::string password = "Tr4nsf0rmer!pw";
    test::TempDir secureDir;
    const std::string passwords = (secureDir.path() / "passwords").string();
    ASSERT_TRUE(test::runProgram({"mosquitto_passwd", "-b", "-c", passwords, "station", password}));
    // This test runs a broker of its own that asks for a password; the fixture's broker is not
    // started. For that reason publishing.conf is written here with the other port, and it names a
    // user but no password.
    test::MosquittoBroker secure(secureDir.path(), {.passwordFile = passwords});
    ASSERT_TRUE(secure.start()) << secure.log();
    const std::string endpoint = "127.0.0.1:" + std::to_string(secure.port());
    std::ofstream(dataFolder / "publishing.conf")
        << "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" << secure.port()
        << "\nstation=sealed\nusername=station\n";
    std::ofstream(dataFolder / "ports.conf") << "# no Instrument\n";

    // systemd's LoadCredential= gives a file of mode 0400; a file others may read is refused.
    const auto credentials = home.path() / "credentials";
    std::filesystem::create_directories(credentials);
    std::ofstream(credentials / "mqtt-password") << password;
    // The mode is narrowed after the content has been written and the stream closed, because an
    // ordinary user could not open the file for writing once it is 0400.
    std::filesystem::permissions(credentials / "mqtt-password", std::filesystem::perms::owner_read);
    const auto loose = home.path() / "loose-password";
    std::ofstream(loose) << password << "\n";
    // Owner read and write (6), group read (4) and others read (4) make the mode 0644 that the
    // expected message names. The file holds the right password, so a failed connection shows that
    // the file was refused and not that its content was wrong.
    std::filesystem::permissions(
        loose, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // One run of the station: the variable that names the password's source, and the texts that
    // must all appear on standard output, in whatever order.
    struct Case {
        std::string environment;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"CREDENTIALS_DIRECTORY=" + credentials.string(), {"Publishing: connected to " + endpoint}},
        {"TERMIVOX_MQTT_PASSWORD_FILE=" + loose.string(),
         {"the password file " + loose.string() +
              " is refused: its group or others may use it (mode 0644)",
          "Publishing: cannot connect to " + endpoint, "not authorised"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        std::vector<std::string> environment = stationEnvironment();
        environment.push_back(c.environment);
        test::ChildProcess run;
        ASSERT_TRUE(run.start({TERMIVOX_PATH, "--headless"}, environment, stdoutPath().string(),
                              stderrPath().string()));
        const auto saidAll = [&] {
            const std::string out = readFile(stdoutPath());
            return std::all_of(c.said.begin(), c.said.end(), [&](const std::string& s) {
                return out.find(s) != std::string::npos;
            });
        };
        for (int i = 0; i < 300 && !saidAll(); ++i) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(saidAll()) << readFile(stdoutPath());
        run.signal(SIGTERM);
        ASSERT_EQ(run.wait(20s), std::optional(0)) << readFile(stderrPath());
        // The password is in no output and no file the station wrote.
        for (const auto& file : {stdoutPath(), stderrPath(), dataFolder / "system.log",
                                 dataFolder / "publishing.conf"}) {
            // Checked after the station has ended, so that what it writes while quitting is
            // covered too.
            EXPECT_EQ(readFile(file).find(password), std::string::npos) << file;
        }
    }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Sends one message to the broker on `port` with the mosquitto_pub client.
void publishOnce(int port, const std::string& topic, const std::string& payload) {
    test::ChildProcess pub;
    // With QoS 1 the client waits for the broker's acknowledgement, so exit status 0 means that
    // the broker has the message. The message is not retained: a station that has not subscribed
    // yet does not get it, which is why the tests send it repeatedly.
    ASSERT_TRUE(pub.start({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port),
                           "-q", "1", "-t", topic, "-m", payload}));
    ASSERT_EQ(pub.wait(10s), std::optional(0));
}

TEST_F(HeadlessStationTest, alarmsArePrintedLoggedAndAcknowledgedByThePlantWhenAccepted) {
    const std::string base = "plant/hall-2/al1/";
    ASSERT_TRUE(broker.start()) << broker.log();
    writePublishingConf("al1");
    // Appended to the end of the file, so the key falls into the [mqtt] section that
    // writePublishingConf() opened.
    std::ofstream(dataFolder / "publishing.conf", std::ios::app) << "accept_remote_ack=true\n";
    writeInstrumentFile("AL-1", 62.0f);
    // Channel 3 swings between 40 and 80 degrees every 4 s, crossing 62 both ways.
    startSimulator("type=17,channels=3,serial=AL-1,temp=45.0,wave3=60:20:4");
    test::MqttSubscriber subscriber(broker.port(), base + "#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    startStation();

    const auto printed = [this] { return readFile(stdoutPath()); };
    // An alarm can only be left after it was entered, so waiting for the second message covers
    // both. The wave passes 62 in both directions within each 4 s; the limit of 60 s leaves time
    // for start-up and the scan.
    for (int i = 0; i < 600 && printed().find("High alarm left") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    const std::string out = printed();
    EXPECT_NE(out.find("=> High alarm entered: CH 3 Top oil "), std::string::npos) << out;
    ASSERT_NE(out.find("=> High alarm left (back in range): CH 3 Top oil "), std::string::npos)
        << out;
    const std::string alarmLog = readFile(dataFolder / "alarms.log");
    EXPECT_NE(alarmLog.find("  High alarm entered: CH 3 Top oil "), std::string::npos) << alarmLog;

    // The plant acknowledges channel 3.
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& all) {
            return std::any_of(all.begin(), all.end(), [&](const ReceivedMessage& m) {
                return m.topic == base + "status";
            });
        },
        20s));
    // Sent again until it is taken: the station subscribes right after it says "online".
    const auto acknowledged = [&](const auto& all) {
        return std::any_of(all.begin(), all.end(), [&](const ReceivedMessage& m) {
            // In messages about entering an alarm `state` is a number, for which toString() gives
            // an empty string. Only an acknowledgement carries this text, so the test tells the
            // two kinds apart.
            return m.topic == base + "alarm" &&
                   json(m.payload)["state"].toString() == "acknowledged";
        });
    };
    // Up to ten attempts of 2 s each. The result of waitFor() is dropped because the loop
    // condition and the assertion after it look at the messages again.
    for (int i = 0; i < 10 && !acknowledged(subscriber.messages()); ++i) {
        publishOnce(broker.port(), base + "alarm/ack", R"({"channel":3,"by":"control room"})");
        (void)subscriber.waitFor(acknowledged, 2s);
    }
    ASSERT_TRUE(acknowledged(subscriber.messages())) << printed();
    for (const ReceivedMessage& m : subscriber.on(base + "alarm")) {
        const QJsonObject a = json(m.payload);
        if (a["state"].toString() != "acknowledged") continue;
        EXPECT_EQ(a["channel"].toInt(), 3);
        EXPECT_EQ(a["name"].toString(), "Top oil");
        EXPECT_EQ(a["by"].toString(), "control room");
        EXPECT_EQ(a["limit"].toString(), "high");
        EXPECT_DOUBLE_EQ(a["threshold"].toDouble(), 62.0);
        EXPECT_TRUE(QDateTime::fromString(a["entered"].toString(), Qt::ISODateWithMs).isValid());
    }
    // The printed line and the MQTT message travel separately, so the output file may be behind
    // the subscriber; it gets up to 5 s to catch up.
    for (int i = 0; i < 50 && printed().find("acknowledged by control room") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(printed().find("=> High alarm acknowledged by control room: CH 3 Top oil"),
              std::string::npos);
    EXPECT_NE(readFile(dataFolder / "alarms.log").find("acknowledged by control room"),
              std::string::npos);

    station.signal(SIGTERM);
    ASSERT_EQ(station.wait(20s), std::optional(0)) << readFile(stderrPath());
}

TEST_F(HeadlessStationTest, thePlantsAcknowledgementIsRefusedUntilPublishingConfAcceptsItOnSighup) {
    const std::string base = "plant/hall-2/al2/";
    ASSERT_TRUE(broker.start()) << broker.log();
    writePublishingConf("al2");
    // The limit of 30 lies below the constant 45.0, so channel 3 enters its alarm once and stays
    // there. The acknowledgement sent much later in this test still has an active alarm to apply
    // to.
    writeInstrumentFile("AL-2", 30.0f);
    startSimulator("type=17,channels=3,serial=AL-2,temp=45.0");  // channel 3 always in alarm
    test::MqttSubscriber subscriber(broker.port(), base + "#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    startStation();
    const auto printed = [this] { return readFile(stdoutPath()); };
    for (int i = 0; i < 600 && printed().find("High alarm entered") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(printed().find("=> High alarm entered: CH 3 Top oil 45.0"), std::string::npos)
        << printed();

    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& all) {
            return std::any_of(all.begin(), all.end(), [&](const ReceivedMessage& m) {
                return m.topic == base + "status";
            });
        },
        20s));
    for (int i = 0; i < 100 && printed().find("was refused") == std::string::npos; ++i) {
        // Sent again until it arrives: the station subscribes right after it says "online".
        if (i % 20 == 0) publishOnce(broker.port(), base + "alarm/ack", R"({"all":true})");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(printed().find("=> Publishing: an alarm acknowledgement on " + base +
                             "alarm/ack was refused: accept_remote_ack is not true in "
                             "publishing.conf\n"),
              std::string::npos)
        << printed();
    // A refusal must leave no trace of an acknowledgement, neither in the alarm log nor among the
    // published alarm messages.
    EXPECT_EQ(readFile(dataFolder / "alarms.log").find("acknowledged"), std::string::npos);
    for (const ReceivedMessage& m : subscriber.on(base + "alarm"))
        EXPECT_NE(json(m.payload)["state"].toString(), "acknowledged");

    // The plant's side is switched on in publishing.conf; SIGHUP makes the running station
    // read it again, and the next acknowledgement is taken.
    std::ofstream(dataFolder / "publishing.conf", std::ios::app) << "accept_remote_ack=true\n";
    station.signal(SIGHUP);
    const auto acknowledged = [this] {
        return readFile(dataFolder / "alarms.log").find("acknowledged by control room") !=
               std::string::npos;
    };
    for (int i = 0; i < 150 && !acknowledged(); ++i) {
        // The first attempt comes at i = 10, a second after the signal, which gives the station
        // time to read the file; further ones follow every 2 s, because one that arrives too early
        // is refused again.
        if (i % 20 == 10)
            publishOnce(broker.port(), base + "alarm/ack",
                        R"({"channel":3,"by":"control room"})");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(acknowledged()) << printed();
    EXPECT_NE(printed().find("=> Reading publishing.conf, alarms.conf, scada.conf, history.conf "
                             "and station.conf again\n"),
              std::string::npos)
        << printed();
    // The loop above looked only at the alarm log; the acknowledgement must also reach the
    // subscriber, with the name the plant gave.
    EXPECT_TRUE(subscriber.waitFor(
        [&](const auto& all) {
            return std::any_of(all.begin(), all.end(), [&](const ReceivedMessage& m) {
                return m.topic == base + "alarm" &&
                       json(m.payload)["state"].toString() == "acknowledged" &&
                       json(m.payload)["by"].toString() == "control room";
            });
        },
        10s));

    station.signal(SIGTERM);
    ASSERT_EQ(station.wait(20s), std::optional(0)) << readFile(stderrPath());
}

}  // namespace
}  // namespace tvx
