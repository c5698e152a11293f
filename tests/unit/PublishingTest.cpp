// Publishing without a broker: the topic levels a station may use, publishing.conf, the
// JSON payloads as an independent JSON reader sees them, the alarm transitions, and the
// bounded queue of alarm and event messages.

#include <gtest/gtest.h>

#include <cmath>

#include <QJsonArray>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>

#include "TempDir.h"
#include "model/Readings.h"
#include "publish/JsonObject.h"
#include "publish/Payloads.h"
#include "publish/PublishingConfig.h"
#include "publish/ReliableQueue.h"

namespace tvx {
namespace {

// Both expectations are non-fatal, so a bad payload does not end the test here: the caller gets an
// empty object and its own lookups fail as well. The payload is streamed so that the report shows
// the text that could not be read.
QJsonObject parse(const std::string& payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload;
    EXPECT_TRUE(doc.isObject()) << payload;
    return doc.object();
}

// The expected message part names the level as well as the rule, so a check that ran on the wrong
// argument would fail even though some problem was reported.
TEST(TopicLevelsTest, refusesWildcardsNulAndEmptyLevels) {
    struct Case {
        std::string prefix;
        std::string station;
        const char* problem;  // part of the message, or nullptr when accepted
    };
    // A '/' inside the prefix is accepted, but the empty level in "plant//termivox" is refused
    // with the same message as a slash at either end. The last row gives the length 4 explicitly:
    // without it the string would end at the NUL and become "st", a station name that other rows
    // treat as good.
    const Case cases[] = {
        {"termivox", "hall-2", nullptr},
        {"plant/north/termivox", "T12 station", nullptr},
        {"termivox", "a+b", "station name must not contain '+' or '#'"},
        {"termivox", "#", "station name must not contain '+' or '#'"},
        {"site+1", "st", "topic prefix must not contain '+' or '#'"},
        {"termivox", "", "station name must not be empty"},
        {"", "st", "topic prefix must not be empty"},
        {"plant//termivox", "st", "topic prefix must not start or end with '/'"},
        {"/termivox", "st", "topic prefix must not start or end with '/'"},
        {"termivox/", "st", "topic prefix must not start or end with '/'"},
        {"termivox", "st/", "station name must not start or end with '/'"},
        {"termivox", std::string("st\0x", 4), "station name must not contain a NUL character"},
    };
    for (const Case& c : cases) {
        const auto problem = topicLevelProblem(c.prefix, c.station);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem.has_value())
                << c.prefix << " " << c.station << ": " << problem.value_or("");
        } else {
            // This must be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(problem.has_value()) << c.prefix << " " << c.station;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

// An MQTT 3.1.1 broker need only accept client ids of up to 23 letters and digits, so those two
// limits are checked for names that are longer, hold punctuation or are not ASCII.
TEST(ClientIdTest, clientIdsAreShortPlainAndDistinctWhateverTheStationName) {
    // The names include two that differ only in their last character and one far longer than an id
    // can hold, so neither cutting the name nor copying it would pass. "d" is a literal of its own
    // because it is a hex digit and would otherwise be read as part of the \xbc escape.
    const std::string stations[] = {
        "hs1",
        "Umspannwerk Nord-Ost/Transformator 3 (Reserve)",
        std::string(300, 'x'),
        "Halle S\xc3\xbc" "d",
        "hall-2",
        "hall-3",
    };
    std::set<std::string> ids;
    for (const std::string& station : stations) {
        for (const long pid : {1L, 4194304L}) {
            for (const unsigned connection : {1u, 2u, 46655u}) {
                const std::string id = mqttClientId("pc-17", station, pid, connection);
                SCOPED_TRACE(station + " " + std::to_string(pid) + " " + id);
                EXPECT_LE(id.size(), 23u);
                // The cast is needed because std::isalnum is undefined for negative values, which
                // a UTF-8 byte has where char is signed.
                EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) != 0;
                }));
                ids.insert(id);
            }
        }
    }
    // The set keeps equal ids once, so a single collision among the 6 * 2 * 3 = 36 combinations
    // makes it smaller than 36.
    EXPECT_EQ(ids.size(), std::size(stations) * 2 * 3);
    // Here only the host differs, which shows that the first argument takes part in the id too.
    EXPECT_NE(mqttClientId("pc-17", "hs1", 5, 1), mqttClientId("pc-18", "hs1", 5, 1));
}

TEST(PublishingConfigTest, missingFileGivesTheDefaultsAndASavedFileReadsBack) {
    test::TempDir dir;
    const PublishingConfig defaults = PublishingConfig::load(dir.folder());
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.host, "localhost");
    EXPECT_EQ(defaults.port, 1883);
    // The default depends on the machine that runs the test, so it is compared with what Qt
    // reports and not with a fixed name.
    EXPECT_EQ(defaults.station, QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(defaults.interval, 1.0);
    EXPECT_EQ(defaults.topicPrefix, "termivox");
    EXPECT_EQ(defaults.tlsCaFile, "");
    EXPECT_EQ(defaults.username, "");

    // Each setting checked above is changed before saving. One that save() or load() left out
    // would come back as its default and break the comparison with c. The station name also takes
    // a space and a comma through the file.
    PublishingConfig c = defaults;
    c.enabled = true;
    c.host = "broker.plant.example";
    c.port = 8883;
    c.station = "Hall 2, T12";
    c.interval = 2.5;
    c.topicPrefix = "plant/north";
    c.tlsCaFile = "/etc/ssl/plant-ca.crt";
    c.username = "station12";
    ASSERT_TRUE(c.save(dir.folder()));
    EXPECT_EQ(PublishingConfig::load(dir.folder()), c);
    // The raw text is searched because a round trip alone would pass under any section name, while
    // the files written by hand in the next test rely on this one.
    EXPECT_NE(dir.read(kPublishingFileName).find("[mqtt]"), std::string::npos);
}

// Each file holds a single setting, so the other one must keep its default: a bad interval leaves
// the port at 1883, and a bad port leaves the interval at 1.0.
TEST(PublishingConfigTest, valuesOutOfRangeAreRepairedAndReported) {
    struct Case {
        const char* line;
        int port;
        double interval;
        const char* problem;
    };
    // A number outside the range moves to the nearer bound, as 0.05 to 0.1 and 1e300 to 3600,
    // while text that is no number falls back to the default 1.0. "inf" counts as too large, but
    // "nan" as no number. 0x75b is 1883 in hexadecimal, the default port itself, so only the
    // reported problem shows that it was refused.
    const Case cases[] = {
        {"interval=0.05", 1883, 0.1, "below 0.1 s"},
        {"interval=fast", 1883, 1.0, "is not a number"},
        {"interval=nan", 1883, 1.0, "is not a number"},
        {"interval=1e300", 1883, 3600.0, "above 3600 s"},
        {"interval=inf", 1883, 3600.0, "above 3600 s"},
        {"port=70000", 1883, 1.0, "is not a port number"},
        {"port=0x75b", 1883, 1.0, "is not a port number"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.write(kPublishingFileName, std::string("[mqtt]\n") + c.line + "\n");
        std::vector<std::string> problems;
        const PublishingConfig config = PublishingConfig::load(dir.folder(), &problems);
        EXPECT_EQ(config.port, c.port) << c.line;
        EXPECT_EQ(config.interval, c.interval) << c.line;
        // Exactly one report is expected for one bad line, and the ASSERT guards the access to
        // problems[0] below.
        ASSERT_EQ(problems.size(), 1u) << c.line;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

TEST(PayloadsTest, channelReadingsAndTheTwoMarkers) {
    ChannelReading r;
    r.timeMs = 1'742'911'327'250;
    // 45.1f widened to double is about 45.099998, too far from 45.1 for EXPECT_DOUBLE_EQ. The
    // comparison below passes only because the payload rounds to two decimals.
    r.value = 45.1f;
    r.channel.unit = 0;
    r.alarm = 1;
    r.channel.name = "Winding A";
    r.channel.instrument = 2;
    r.channel.channel = 3;
    const std::string text = channelPayload(r);
    // The trailing zero is looked for in the raw text, since a JSON reader turns 45.10 and 45.1
    // into the same number.
    EXPECT_NE(text.find("\"value\":45.10"), std::string::npos) << text;
    const QJsonObject o = parse(text);
    EXPECT_DOUBLE_EQ(o["value"].toDouble(), 45.1);
    EXPECT_EQ(o["unit"].toString(), QString::fromUtf8("\u00b0C"));
    EXPECT_EQ(o["alarm"].toInt(), 1);
    EXPECT_EQ(o["name"].toString(), "Winding A");
    EXPECT_EQ(o["instrument"].toInt(), 2);
    EXPECT_EQ(o["channel"].toInt(), 3);
    EXPECT_FALSE(o.contains("state"));
    // The time is read back to milliseconds instead of being compared as text, because its wording
    // depends on the local time zone.
    EXPECT_EQ(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
              r.timeMs);

    // The markers are special float values in the place of a reading. They must reach subscribers
    // as a null value with the cause in "state", not as numbers.
    const std::pair<float, const char*> markers[] = {{kNoReadingYet, "no reading"},
                                                     {kChannelSilent, "silent"}};
    for (const auto& [value, state] : markers) {
        r.value = value;
        const QJsonObject m = parse(channelPayload(r));
        EXPECT_TRUE(m["value"].isNull()) << state;
        EXPECT_EQ(m["state"].toString(), state);
    }
    // -12.004 rounds to -12.00 at two decimals. The unit index changes from 0 to 1, which turns
    // the unit text from °C to °F.
    r.value = -12.004f;
    r.channel.unit = 1;
    const QJsonObject f = parse(channelPayload(r));
    EXPECT_DOUBLE_EQ(f["value"].toDouble(), -12.0);
    EXPECT_EQ(f["unit"].toString(), QString::fromUtf8("\u00b0F"));
}

TEST(PayloadsTest, alarmMessagesNameTheKindOfTheAlarmAndItsLimit) {
    struct Case {
        AlarmNews::Type type;
        AlarmKind kind;
        float value;
        int previous;
        int state;
        const char* kindName;
        double threshold;  // NaN: none (a fault)
        LeaveReason reason;
        FaultCause cause;
        bool shelved;
        const char* unit;
    };
    // NaN stands for "no threshold" in the table. It compares unequal even to itself, so the code
    // below has to ask std::isnan and cannot use ==.
    const double none = std::nan("");
    // A low alarm has state -1 and the other kinds 1; 0 means no alarm. Entering therefore goes
    // from 0 to the state and leaving goes back, as -1 to 0 for the low alarm that ends because of
    // a stop.
    const Case cases[] = {
        {AlarmNews::Type::Entered, AlarmKind::High, 81.25f, 0, 1, "high", 80.0, LeaveReason::None,
         FaultCause::None, false, "\u00b0C"},
        {AlarmNews::Type::Left, AlarmKind::High, 79.0f, 1, 0, "high", 80.0,
         LeaveReason::BackInRange, FaultCause::None, false, "\u00b0C"},
        {AlarmNews::Type::Entered, AlarmKind::Low, -6.0f, 0, -1, "low", -5.0, LeaveReason::None,
         FaultCause::None, true, "\u00b0C"},
        {AlarmNews::Type::Left, AlarmKind::Low, kNoReadingYet, -1, 0, "low", -5.0,
         LeaveReason::Stopped, FaultCause::None, false, "\u00b0C"},
        {AlarmNews::Type::Entered, AlarmKind::Fault, kChannelSilent, 0, 1, "fault", none,
         LeaveReason::None, FaultCause::InstrumentLost, false, "\u00b0C"},
        {AlarmNews::Type::Left, AlarmKind::Fault, 30.5f, 1, 0, "fault", none,
         LeaveReason::ReadingsBack, FaultCause::InstrumentLost, false, "\u00b0C"},
        {AlarmNews::Type::Entered, AlarmKind::Rise, 12.5f, 0, 1, "rise", 5.0, LeaveReason::None,
         FaultCause::None, false, "\u00b0C/min"},
    };
    for (const Case& c : cases) {
        AlarmNews a;
        a.type = c.type;
        a.kind = c.kind;
        a.timeMs = 1'742'911'327'250;
        // The fields are given by position: channel 7, instrument 2, channel 3 on that instrument,
        // the name and unit index 0. The index stays 0 for the rise alarm as well, so its "/min"
        // has to come from the kind.
        a.channel = ChannelRef{7, 2, 3, "Top oil", 0};
        a.value = c.value;
        // A fault gets the plain number 0 here, so the payload must leave out "threshold" because
        // of the kind and not because of a special value.
        a.threshold = std::isnan(c.threshold) ? 0.0f : static_cast<float>(c.threshold);
        a.reason = c.reason;
        a.cause = c.cause;
        a.shelved = c.shelved;
        const QJsonObject o = parse(alarmPayload(a));
        SCOPED_TRACE(std::string(c.kindName) + " " + std::to_string(c.previous) + " -> " +
                     std::to_string(c.state));
        EXPECT_EQ(o["channel"].toInt(), 7);
        EXPECT_EQ(o["instrument"].toInt(), 2);
        EXPECT_EQ(o["instrument_channel"].toInt(), 3);
        EXPECT_EQ(o["name"].toString(), "Top oil");
        // A fault carries no value even when a reading exists: the row that leaves the fault with
        // 30.5 must still give null. The other kinds give null only for the two markers.
        if (c.value == kChannelSilent || c.value == kNoReadingYet || c.kind == AlarmKind::Fault) {
            EXPECT_TRUE(o["value"].isNull());
        } else {
            // The values used here, such as 81.25 and 12.5, are exact both as floats and with two
            // decimals, so rounding cannot disturb the comparison.
            EXPECT_DOUBLE_EQ(o["value"].toDouble(), c.value);
        }
        EXPECT_EQ(o["unit"].toString(), QString::fromUtf8(c.unit));
        EXPECT_EQ(o["state"].toInt(), c.state);
        EXPECT_EQ(o["previous"].toInt(), c.previous);
        EXPECT_EQ(o["kind"].toString(), c.kindName);
        EXPECT_EQ(o["limit"].toString(), c.kindName);
        EXPECT_EQ(o["shelved"].toBool(), c.shelved);
        // toBool() also returns false for a missing key or another type, so the line above alone
        // would accept a payload without "shelved".
        EXPECT_TRUE(o["shelved"].isBool());
        if (std::isnan(c.threshold)) {
            EXPECT_FALSE(o.contains("threshold"));
            EXPECT_EQ(o["cause"].toString(), "Instrument 2 lost");
        } else {
            EXPECT_DOUBLE_EQ(o["threshold"].toDouble(), c.threshold);
        }
        // The key must be absent, not empty, when an alarm is entered, so its presence alone tells
        // a reader that a reason exists.
        EXPECT_EQ(o.contains("reason"), c.reason != LeaveReason::None);
        if (c.reason != LeaveReason::None) {
            EXPECT_EQ(o["reason"].toString(), leaveReasonText(c.reason));
        }
    }
}

TEST(PayloadsTest, theStandingAlarmsAreAListAndShelvingIsItsOwnMessage) {
    // No alarms gives an empty array, which is still valid JSON for a reader that expects a list.
    EXPECT_EQ(standingAlarmsPayload({}), "[]");
    // This alarm is over but not acknowledged, so it still stands: it cleared 60 s after it was
    // entered and counts 3 unacknowledged.
    StandingAlarm high;
    high.channel = ChannelRef{7, 2, 3, "Top oil", 0};
    high.kind = AlarmKind::High;
    high.active = false;
    high.enteredMs = 1'742'911'327'250;
    high.clearedMs = 1'742'911'387'250;
    high.value = 81.0f;
    high.threshold = 80.0f;
    high.unacknowledgedCount = 3;
    // The copy keeps the channel and the entry time; the lines below set what differs for a fault
    // that is still active. A clearedMs of 0 means not cleared and must appear as null, not as a
    // date in 1970.
    StandingAlarm fault = high;
    fault.kind = AlarmKind::Fault;
    fault.active = true;
    fault.acknowledged = true;
    fault.shelved = true;
    fault.clearedMs = 0;
    fault.value = kChannelSilent;
    fault.cause = FaultCause::Silent;
    fault.unacknowledgedCount = 0;
    // parse() cannot be used here, since it expects an object at the top level and this payload is
    // an array.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(standingAlarmsPayload({high, fault})));
    ASSERT_TRUE(doc.isArray());
    ASSERT_EQ(doc.array().size(), 2);
    const QJsonObject a = doc.array()[0].toObject();
    EXPECT_EQ(a["kind"].toString(), "high");
    EXPECT_FALSE(a["active"].toBool());
    EXPECT_FALSE(a["acknowledged"].toBool());
    EXPECT_TRUE(QDateTime::fromString(a["cleared"].toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(a["unacknowledged"].toInt(), 3);
    EXPECT_DOUBLE_EQ(a["threshold"].toDouble(), 80.0);
    const QJsonObject b = doc.array()[1].toObject();
    EXPECT_EQ(b["kind"].toString(), "fault");
    EXPECT_TRUE(b["active"].toBool() && b["acknowledged"].toBool() && b["shelved"].toBool());
    EXPECT_TRUE(b["cleared"].isNull());
    EXPECT_TRUE(b["value"].isNull());
    EXPECT_EQ(b["cause"].toString(), "silent");

    AlarmNews shelved;
    shelved.type = AlarmNews::Type::Shelved;
    shelved.channel = ChannelRef{7, 2, 3, "Top oil", 0};
    shelved.timeMs = 1'742'911'327'250;
    shelved.untilMs = shelved.timeMs + 900'000;
    shelved.by = "alice";
    shelved.shelveReason = "probe check";
    const QJsonObject s = parse(alarmShelvingPayload(shelved));
    EXPECT_EQ(s["state"].toString(), "shelved");
    EXPECT_TRUE(s["shelved"].toBool());
    EXPECT_EQ(s["by"].toString(), "alice");
    EXPECT_EQ(s["reason"].toString(), "probe check");
    EXPECT_TRUE(QDateTime::fromString(s["until"].toString(), Qt::ISODateWithMs).isValid());
    // untilMs and shelveReason keep their values from the shelving, so "until" must vanish because
    // of the type and not because the field is empty.
    shelved.type = AlarmNews::Type::Unshelved;
    shelved.by.clear();  // the shelving ran out
    const QJsonObject u = parse(alarmShelvingPayload(shelved));
    EXPECT_EQ(u["state"].toString(), "unshelved");
    EXPECT_FALSE(u["shelved"].toBool());
    EXPECT_TRUE(u["by"].isNull());
    EXPECT_FALSE(u.contains("until"));
}

TEST(PayloadsTest, textsBecomeValidJsonWhateverTheirBytes) {
    // A Latin-1 degree sign, a quote, a backslash, a control character and UTF-8.
    const std::string name = std::string("T\xb0 \"A\"\\ \x01 ") + "\u00e9t\u00e9";
    // The lone byte \xb0 is not valid UTF-8, while the accented letters after it are. Each must be
    // decoded by its own rule: reading the whole text as Latin-1 would spoil the accents.
    const QJsonObject o = parse(eventPayload(0, name));
    EXPECT_EQ(o["text"].toString(), QString::fromUtf8("T\u00b0 \"A\"\\ \u0001 \u00e9t\u00e9"));
    // JSON allows this character unescaped, so a reader could not tell the two forms apart and the
    // produced text is compared directly.
    EXPECT_EQ(jsonString("\x7f"), "\"\\u007f\"");
    // A cut UTF-8 sequence is taken byte by byte as Latin-1.
    EXPECT_EQ(parse(eventPayload(0, "\xe2\x82"))["text"].toString(),
              QString::fromUtf8("\u00e2\u0082"));
}

TEST(PayloadsTest, localTimesCarryTheirOffset) {
    // The value is copied into a string because setenv() may invalidate the pointer that getenv()
    // returned. Afterwards the pointer serves only to tell an unset variable from an empty one.
    const char* saved = std::getenv("TZ");
    const std::string restore = saved != nullptr ? saved : "";
    // POSIX counts the offset in TZ westward, so its sign is the reverse of the ISO one: "CET-1"
    // is an hour ahead of UTC and gives +01:00. The half-hour zones check the minutes on both
    // sides of UTC.
    const std::pair<const char*, const char*> zones[] = {
        {"UTC0", "+00:00"}, {"CET-1", "+01:00"}, {"NST3:30", "-03:30"}, {"IST-5:30", "+05:30"}};
    for (const auto& [zone, offset] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        // The time ends in 5 ms, so the fraction must be padded to .005; without the zeros it
        // would read as half a second.
        const std::string t = isoLocalTime(1'742'911'327'005);
        EXPECT_TRUE(
            std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.005[+-]\d\d:\d\d)")))
            << t;
        EXPECT_EQ(t.substr(t.size() - 6), offset) << zone;
        EXPECT_EQ(
            QDateTime::fromString(QString::fromStdString(t), Qt::ISODateWithMs).toMSecsSinceEpoch(),
            1'742'911'327'005)
            << t;
    }
    // TZ belongs to the whole process, so tests that run later would see the last zone. A failing
    // ASSERT in the loop above would return before this point, which is why the checks there
    // should stay EXPECT.
    if (saved != nullptr) {
        setenv("TZ", restore.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// An empty optional becomes a readable text, so a comparison fails with a clear message instead of
// dereferencing nothing.
std::string payloadOf(const std::optional<QueuedMessage>& m) {
    return m ? m->message.payload : "(none)";
}

TEST(ReliableQueueTest, aFullQueueDropsTheOldestAndCountsIt) {
    ReliableQueue q(3);
    // With room for 3, pushing 4 drops "1" and pushing 5 drops "2", which leaves "3" at the head.
    for (int n = 1; n <= 5; ++n) q.push({"t", std::to_string(n)});
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(payloadOf(q.next(10)), "3");
}

TEST(ReliableQueueTest, messagesAreHandedInOrderWithinTheWindowAndResentAfterALostConnection) {
    ReliableQueue q;
    for (int n = 1; n <= 5; ++n) q.push({"t", std::to_string(n)});
    std::vector<std::string> handed;
    int mid = 100;
    // next() gives nothing once 3 messages are in flight, which ends the loop. It does not mark
    // the message itself: without markSent() it would hand out the same one again and the loop
    // would not end.
    while (auto m = q.next(3)) {
        handed.push_back(m->message.payload);
        q.markSent(m->seq, ++mid);
    }
    EXPECT_EQ(handed, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(q.inFlight(), 3u);

    // Acknowledgements go by the id given to markSent(): the first round used 101 to 103, so 102
    // is "2". An id that was not given out is refused.
    EXPECT_TRUE(q.acknowledge(102));  // "2", before "1"
    EXPECT_FALSE(q.acknowledge(999));
    EXPECT_EQ(q.size(), 5u);  // "1" still holds the head
    // Messages that were sent but not acknowledged become due again, here "1" and "3". "2" is
    // still in the queue behind "1", but it is acknowledged and must not go out twice.
    q.connectionLost();
    handed.clear();
    while (auto m = q.next(10)) {
        handed.push_back(m->message.payload);
        q.markSent(m->seq, ++mid);
    }
    EXPECT_EQ(handed, (std::vector<std::string>{"1", "3", "4", "5"}));
    // The second round gave the ids 104 to 107 to "1", "3", "4" and "5". Once all four are
    // acknowledged nothing holds "2" back either, and delivered messages do not count as dropped.
    for (int ack = 104; ack <= mid; ++ack) EXPECT_TRUE(q.acknowledge(ack));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.dropped(), 0u);
}

TEST(ReliableQueueTest, aMessageDroppedWhileOnItsWayIsNotMarkedLater) {
    ReliableQueue q(2);
    q.push({"t", "1"});
    q.push({"t", "2"});
    const auto first = q.next(5);
    q.push({"t", "3"});  // drops "1" before it was handed
    // The sequence number belongs to a message that has left the queue, so the call must change
    // nothing. Marking by position would put "2" in flight although it was not sent, and the next
    // line would hand out "3".
    q.markSent(first->seq, 7);
    EXPECT_EQ(q.inFlight(), 0u);
    EXPECT_EQ(payloadOf(q.next(5)), "2");
    // Discarding counts as a drop too: one from the overflow and one from here make 2.
    q.discard(q.next(5)->seq);
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(payloadOf(q.next(5)), "3");
}

}  // namespace
}  // namespace tvx
