// A station's publishing against a real broker: a record of an ended Acquisition still on
// its way to the user-interface thread publishes nothing, the alarm messages are the alarm
// center's events (the same sequence as alarms.log), and a broker that never answers does
// not hold up the next configuration.

#include <gtest/gtest.h>

#include <cctype>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <sstream>

#include "AppFixture.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "SilentListener.h"
#include "WaitFor.h"
#include "alarms/AlarmCenter.h"
#include "alarms/AlarmEvent.h"
#include "publish/Payloads.h"
#include "publish/SecretStore.h"
#include "publish/StationPublisher.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

class NoSecrets final : public SecretStore {
  public:
    void read(const std::string&, ReadDone done) override { done(std::nullopt, {}); }
    void write(const std::string&, const std::string&, WriteDone done) override { done({}); }
    void remove(const std::string&, WriteDone done) override { done({}); }
};

QJsonObject json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

class StationPublisherTest : public test::AppFixture {
  protected:
    StationPublisherTest() : broker(brokerDir.path()) {}

    void SetUp() override {
        ASSERT_TRUE(broker.start()) << broker.log();
        app.InitApplication();
        app.SetupMainPanel();
    }

    // Publishing to the test's broker as station "ends".
    PublishingConfig localConfig() const {
        PublishingConfig config = PublishingConfig::defaults();
        config.enabled = true;
        config.host = "127.0.0.1";
        config.port = broker.port();
        config.station = "ends";
        return config;
    }
    // Applies the configuration and waits until the link has connected.
    [[nodiscard]] static bool connect(StationPublisher& publisher, const PublishingConfig& config) {
        publisher.apply(config);
        return test::waitFor([&] { return publisher.linkState().status == LinkStatus::Connected; },
                             10000);
    }

    // Instrument 1 with two enabled channels from global channel `first` + 1, as a scan
    // leaves them, alarm limits -50 and 250 degrees.
    void placeTwoChannels(const std::string& serial, int first) {
        placeInstrument(0, 17, 2, serial);
        DevFile& f = app.station().records.devFile[0];
        f.FirstChannel = static_cast<std::uint16_t>(first);
        for (int ch = 0; ch < 2; ++ch) {
            app.station().records.channels[ch][0].Enable = 1;
            f.AlarmLow[ch] = -50.0f;
            f.AlarmHigh[ch] = 250.0f;
        }
    }

    // A record of the feed as the acquisition thread makes it: `values` by channel index,
    // every other channel at 20 degrees, the alarm states by the thresholds -50 and 250.
    static FeedRecord record(const std::vector<std::pair<int, float>>& values,
                             std::int64_t wallMs) {
        FeedRecord r;
        std::fill(std::begin(r.display.readings.values), std::end(r.display.readings.values),
                  20.0f);
        for (const auto& [k, v] : values) {
            r.display.readings.values[k] = v;
            if (v != kChannelSilent && v != kNoReadingYet)
                r.display.alarmStates[k] = v > 250.0f ? 1 : (v < -50.0f ? -1 : 0);
        }
        r.wallClockMs = wallMs;
        return r;
    }

    // The alarm messages received so far, as (previous, state).
    std::vector<std::pair<int, int>> alarms(const test::MqttSubscriber& subscriber) const {
        std::vector<std::pair<int, int>> out;
        for (const auto& m : subscriber.on(base + "alarm")) {
            const QJsonObject a = json(m.payload);
            out.emplace_back(a["previous"].toInt(), a["state"].toInt());
        }
        return out;
    }

    const std::string base = "termivox/ends/";
    test::TempDir brokerDir;
    test::MosquittoBroker broker;
    NoSecrets secrets;
};

TEST_F(StationPublisherTest, nothingOfAnEndedAcquisitionIsPublishedAndAlarmsStartAfresh) {
    attach(1, "type=17,channels=2,serial=HOT,temp=300,period=0.2");
    StationPublisher publisher(app.station(), ports, clock, secrets);
    AlarmCenter center(app.station(), clock, "tester");
    PublishingConfig config = localConfig();
    config.interval = 0.1;
    test::MqttSubscriber subscriber(broker.port(), base + "#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(connect(publisher, config));

    // Acquisition at 300 degrees: channel 1 enters its alarm state.
    app.Timer100msTick();  // the start-up scan
    app.waitForScan();
    ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    stream(10);
    ASSERT_TRUE(test::waitFor([&] { return alarms(subscriber).size() >= 2; }, 10000));
    EXPECT_EQ(alarms(subscriber), (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));

    // The last record of the Acquisition (cooler) is still on its way when the user returns
    // to the configuration.
    publisher.recordTaken(record({}, 0));
    const LinkState before = publisher.linkState();
    app.SetOperatingMode(OperatingMode::Configuration, 0);
    ASSERT_TRUE(test::waitFor(
        [&] {
            return publisher.linkState().delivered > before.delivered;  // the stop event
        },
        10000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Readings handed to the network thread before the end may still be counted after it,
    // so what counts is what reached the broker: no reading of the cooler record, which
    // would have come after the stop event on the same connection.
    const auto coolReadings = [&](const std::vector<test::ReceivedMessage>& all) {
        return std::count_if(all.begin(), all.end(), [&](const test::ReceivedMessage& m) {
            return m.topic.rfind(base + "channel/", 0) == 0 && json(m.payload)["value"] == 20.0;
        });
    };
    EXPECT_FALSE(subscriber.waitFor([&](const auto& all) { return coolReadings(all) > 0; }, 500ms))
        << "a reading of the ended Acquisition reached the broker";
    // The end of Acquisition ends the alarms, as the list says: no "back in range" at 20.
    ASSERT_TRUE(test::waitFor([&] { return alarms(subscriber).size() >= 4; }, 10000));
    EXPECT_EQ(alarms(subscriber),
              (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {1, 0}, {1, 0}}));
    for (const auto& m : subscriber.on(base + "alarm")) {
        if (json(m.payload)["previous"].toInt() != 0) {
            EXPECT_EQ(json(m.payload)["reason"].toString(), "acquisition stopped");
        }
    }

    // The next Acquisition: the alarms are entered again.
    ASSERT_EQ(app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView), 0);
    stream(10);
    ASSERT_TRUE(test::waitFor([&] { return alarms(subscriber).size() >= 6; }, 10000));
    EXPECT_EQ(alarms(subscriber),
              (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {0, 1}}));
    publisher.shutdown(2s);
}

TEST_F(StationPublisherTest, retainedInstrumentTopicsWaitForTheAnswerOfTheFirstScan) {
    attach(1, "type=17,channels=2,serial=KEPT");
    StationPublisher publisher(app.station(), ports, clock, secrets);
    test::MqttSubscriber subscriber(broker.port(), base + "#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(connect(publisher, localConfig()));
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<test::ReceivedMessage>& all) {
            return std::any_of(all.begin(), all.end(), [&](const test::ReceivedMessage& m) {
                return m.topic == base + "status";
            });
        },
        10s));
    const auto instrumentTopics = [&](const std::vector<test::ReceivedMessage>& all) {
        return std::count_if(all.begin(), all.end(), [&](const test::ReceivedMessage& m) {
            return m.topic.rfind(base + "instrument/", 0) == 0;
        });
    };
    // What a dashboard keeps from the last run is not cleared while the scan runs.
    EXPECT_FALSE(
        subscriber.waitFor([&](const auto& all) { return instrumentTopics(all) > 0; }, 500ms));

    app.Timer100msTick();  // the start-up scan
    app.waitForScan();
    ASSERT_TRUE(
        subscriber.waitFor([&](const auto& all) { return instrumentTopics(all) == 4; }, 10s));
    ASSERT_EQ(subscriber.on(base + "instrument/1").size(), 1u);
    EXPECT_EQ(json(subscriber.on(base + "instrument/1")[0].payload)["serial"].toString(), "KEPT");
    for (int n = 2; n <= 4; ++n) {
        ASSERT_EQ(subscriber.on(base + "instrument/" + std::to_string(n)).size(), 1u);
        EXPECT_TRUE(subscriber.on(base + "instrument/" + std::to_string(n))[0].payload.empty())
            << "an empty slot, once the scan has said so";
    }
    publisher.shutdown(2s);
}

TEST_F(StationPublisherTest, everyRecordTakenAtOnceIsCheckedForAlarmsInOrder) {
    placeTwoChannels("BATCH", 4);
    StationPublisher publisher(app.station(), ports, clock, secrets);
    AlarmCenter center(app.station(), clock, "tester");
    test::MqttSubscriber subscriber(broker.port(), base + "alarm");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(connect(publisher, localConfig()));
    app.station().feed.tellAcquisitionStarting();

    // Four records reach the user-interface thread before it takes any (it was busy):
    // channel 1 enters its high alarm in the first and leaves it in the last; channel 2
    // enters its low alarm in the second and stays there.
    const std::int64_t t0 = 1'765'000'000'000;
    const float first[] = {300.0f, 300.0f, 300.0f, 20.0f};
    const float second[] = {20.0f, -60.0f, -60.0f, -60.0f};
    for (int i = 0; i < 4; ++i)
        app.station().feed.publishRecord(record({{0, first[i]}, {1, second[i]}}, t0 + i * 1000));

    // (global channel, previous, state, time): each change once, in order, at its record's time.
    using Change = std::tuple<int, int, int, std::string>;
    const auto changes = [&] {
        std::vector<Change> out;
        for (const auto& m : subscriber.on(base + "alarm")) {
            const QJsonObject a = json(m.payload);
            out.emplace_back(a["channel"].toInt(), a["previous"].toInt(), a["state"].toInt(),
                             a["time"].toString().toStdString());
        }
        return out;
    };
    const std::vector<Change> expected{{5, 0, 1, isoLocalTime(t0)},
                                       {6, 0, -1, isoLocalTime(t0 + 1000)},
                                       {5, 1, 0, isoLocalTime(t0 + 3000)}};
    EXPECT_TRUE(test::waitFor([&] { return changes().size() >= expected.size(); }, 5000));
    EXPECT_FALSE(
        subscriber.waitFor([&](const auto& all) { return all.size() > expected.size(); }, 300ms));
    EXPECT_EQ(changes(), expected);
    publisher.shutdown(2s);
}

TEST_F(StationPublisherTest, theAlarmMessagesAreTheEventsOfAlarmsLogInTheirOrder) {
    placeTwoChannels("SAME", 0);
    StationPublisher publisher(app.station(), ports, clock, secrets);
    AlarmCenter center(app.station(), clock, "tester");
    test::MqttSubscriber subscriber(broker.port(), base + "alarm");
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(connect(publisher, localConfig()));

    // Channel 1: enters, leaves, enters, goes silent (a fault; its high alarm stands), comes
    // back hot; channel 2 goes low in between; then Acquisition ends.
    app.station().feed.tellAcquisitionStarting();
    const std::vector<std::vector<std::pair<int, float>>> stream = {
        {{0, 300.0f}},
        {{0, 20.0f}},
        {{0, 300.0f}, {1, -60.0f}},
        {{0, kChannelSilent}, {1, -60.0f}},
        {{0, 300.0f}, {1, -60.0f}},
    };
    std::int64_t t = 1'765'000'000'000;
    for (const auto& values : stream) {
        app.station().feed.publishRecord(record(values, t += 1000));
        center.takePending();
    }
    app.station().feed.tellAcquisitionStopped();

    // alarms.log: "<date> <time>  High alarm entered: CH 1 ...", "Sensor fault left (readings
    // back): CH 1".
    const auto kindOf = [](const std::string& text) -> std::string {
        for (const auto& [words, kind] :
             {std::pair{"High alarm", "High"}, std::pair{"Low alarm", "Low"},
              std::pair{"Sensor fault", "Fault"}, std::pair{"Rise alarm", "Rise"}})
            if (text.starts_with(words)) return kind;
        return "?";
    };
    std::vector<std::string> logged;
    std::istringstream log(dataDir.read("alarms.log"));
    for (std::string line; std::getline(log, line);) {
        const std::string text = line.substr(line.find("  ") + 2);
        const bool entered = text.find(" entered: ") != std::string::npos;
        const std::size_t open = text.find(" left (");
        const std::string reason = entered ? "" : text.substr(open + 7, text.find("):") - open - 7);
        const std::size_t ch = text.find("CH ") + 3;
        logged.push_back(kindOf(text) + (entered ? " entered " : " left ") +
                         text.substr(ch, text.find(' ', ch) - ch) + " " + reason);
    }
    const auto published = [&] {
        std::vector<std::string> out;
        for (const auto& m : subscriber.on(base + "alarm")) {
            const QJsonObject a = json(m.payload);
            const bool entered = a["previous"].toInt() == 0;
            std::string kind = a["kind"].toString().toStdString();
            kind[0] = static_cast<char>(std::toupper(kind[0]));
            out.push_back(
                kind + (entered ? " entered " : " left ") +
                std::to_string(a["channel"].toInt()) + " " + a["reason"].toString().toStdString());
        }
        return out;
    };
    const std::vector<std::string> expected{"High entered 1 ",
                                            "High left 1 back in range",
                                            "High entered 1 ",
                                            "Low entered 2 ",
                                            "Fault entered 1 ",
                                            "Fault left 1 readings back",
                                            "High left 1 acquisition stopped",
                                            "Low left 2 acquisition stopped"};
    EXPECT_EQ(logged, expected);
    ASSERT_TRUE(test::waitFor([&] { return published().size() >= expected.size(); }, 5000));
    EXPECT_EQ(published(), logged);
    publisher.shutdown(2s);
}

TEST_F(StationPublisherTest, aBrokerThatNeverAnswersDoesNotHoldUpTheNextConfiguration) {
    test::SilentListener silent(true);
    ASSERT_NE(silent.port(), 0);
    StationPublisher publisher(app.station(), ports, clock, secrets);
    PublishingConfig config = PublishingConfig::defaults();
    config.enabled = true;
    config.host = "127.0.0.1";
    config.port = silent.port();
    config.station = "ends";
    publisher.apply(config);
    ASSERT_TRUE(test::waitFor(
        [&] {
            return publisher.stateText() ==
                   "Connecting to " + config.host + ":" + std::to_string(config.port);
        },
        5000));

    // The user corrects the port while the first attempt still waits.
    test::MqttSubscriber subscriber(broker.port(), base + "status");
    ASSERT_TRUE(subscriber.waitSubscribed());
    config.port = broker.port();
    publisher.apply(config);
    EXPECT_TRUE(
        test::waitFor([&] { return publisher.linkState().status == LinkStatus::Connected; }, 10000))
        << publisher.stateText();
    EXPECT_TRUE(subscriber.waitFor(
        [](const auto& all) { return !all.empty() && all.back().payload == "online"; }, 5s));
    publisher.shutdown(2s);
    EXPECT_TRUE(subscriber.waitFor(
        [](const auto& all) { return !all.empty() && all.back().payload == "offline"; }, 5s));
}

}  // namespace
}  // namespace tvx
