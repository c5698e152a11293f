// Alarm events: the rule that finds a channel entering and leaving an alarm on every
// record (markers, silence, delay, hysteresis, bad thresholds), the run's alarm list with
// its acknowledgements, alarms.log, the alarm settings file, and what a channel flapping
// for an hour or a full disk does to them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AlarmRig.h"
#include "alarms/AlarmConfig.h"
#include "alarms/AlarmEvaluator.h"
#include "alarms/AlarmLinePrinter.h"
#include "alarms/AlarmListener.h"

namespace tvx {
namespace {

using test::AlarmRig;

// ---- The rule, on its own ------------------------------------------------------------

struct AlarmStep {
    float value;
    int state;  // the acquisition's alarm state of the record
};

struct AlarmRuleCase {
    const char* name;
    float hysteresis;
    double delay;
    std::vector<AlarmStep> steps;  // one record each, 0.1 s apart, channel 0
    // "+1" entered high, "-1" entered low, "x+1:silent" left high (silent), ...
    std::vector<std::string> expected;
};

std::string describeTransition(const AlarmTransition& t) {
    if (t.previous == 0) return t.state > 0 ? "+1" : "-1";
    return std::string("x") + (t.previous > 0 ? "+1" : "-1") + ":" + leaveReasonText(t.reason);
}

void PrintTo(const AlarmRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class AlarmRuleTest : public ::testing::TestWithParam<AlarmRuleCase> {};

TEST_P(AlarmRuleTest, givesTheTransitionsOfTheRecords) {
    const AlarmRuleCase& c = GetParam();
    std::vector<std::string> got;
    AlarmEvaluator evaluator(
        [&got](const AlarmTransition& tr) { got.push_back(describeTransition(tr)); });
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[0] = AlarmRule{true, -50.0f, 250.0f, c.hysteresis, c.delay};
    evaluator.setRules(rules);
    double t = 0.0;
    for (const AlarmStep& s : c.steps) {
        DisplayRecord r{};
        r.readings.values[0] = s.value;
        r.alarmStates[0] = s.state;
        t += 0.1;
        evaluator.evaluate(r, t, 1000);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmRuleTest,
    ::testing::Values(
        AlarmRuleCase{"entersAndLeavesWithTheAcquisitionsState",
                      0,
                      0,
                      {{100, 0}, {251, 1}, {252, 1}, {249, 0}},
                      {"+1", "x+1:back in range"}},
        AlarmRuleCase{
            "anAlarmOfOneTickIsRecorded", 0, 0, {{251, 1}, {100, 0}}, {"+1", "x+1:back in range"}},
        AlarmRuleCase{"lowAlarm", 0, 0, {{-51, -1}, {-49, 0}}, {"-1", "x-1:back in range"}},
        AlarmRuleCase{"markersAreNotInAlarm",
                      0,
                      0,
                      {{kNoReadingYet, 0}, {kChannelSilent, 1}, {kNoReadingYet, -1}},
                      {}},
        AlarmRuleCase{"goingSilentLeavesWithItsOwnReason",
                      0,
                      0,
                      {{251, 1}, {kChannelSilent, 1}, {251, 1}},
                      {"+1", "x+1:silent", "+1"}},
        AlarmRuleCase{"anInstrumentLostLeavesWithNoReading",
                      0,
                      0,
                      {{-60, -1}, {kNoReadingYet, 0}},
                      {"-1", "x-1:no reading"}},
        AlarmRuleCase{"straightAcrossToTheOtherThreshold",
                      0,
                      0,
                      {{251, 1}, {-60, -1}},
                      {"+1", "x+1:crossed to the other threshold", "-1"}},
        AlarmRuleCase{"hysteresisHoldsTheAlarmUntilTheValueIsBackByThatMuch",
                      2.0f,
                      0,
                      {{251, 1}, {249, 0}, {248.5f, 0}, {251, 1}, {247.9f, 0}},
                      {"+1", "x+1:back in range"}},
        AlarmRuleCase{"hysteresisOfALowAlarm",
                      2.0f,
                      0,
                      {{-51, -1}, {-49, 0}, {-47.5f, 0}},
                      {"-1", "x-1:back in range"}},
        AlarmRuleCase{"delayNeedsTheConditionToHold",
                      0,
                      0.3,
                      {{251, 1}, {251, 1}, {100, 0}, {251, 1}, {251, 1}, {251, 1}, {251, 1}},
                      {"+1"}},
        AlarmRuleCase{"aShortExcursionWithinTheDelayGivesNothing",
                      0,
                      0.5,
                      {{251, 1}, {251, 1}, {251, 1}, {100, 0}},
                      {}}),
    [](const ::testing::TestParamInfo<AlarmRuleCase>& info) {
        return std::string(info.param.name);
    });

TEST(AlarmRule, aChannelNotWatchedNeverGivesAnEvent) {
    std::vector<AlarmTransition> got;
    AlarmEvaluator evaluator([&got](const AlarmTransition& t) { got.push_back(t); });
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[1] = AlarmRule{true, -50.0f, 250.0f, 0, 0};
    evaluator.setRules(rules);
    DisplayRecord hot{}, cool{};
    for (int k = 0; k < 64; ++k) {
        hot.readings.values[k] = 300;
        hot.alarmStates[k] = 1;
        cool.readings.values[k] = 20;
    }
    for (int i = 0; i < 100; ++i) {
        evaluator.evaluate(hot, 0.1 * i, 0);
        evaluator.evaluate(cool, 0.1 * i + 0.05, 0);
    }
    EXPECT_EQ(got.size(), 200u);
    for (const AlarmTransition& t : got) EXPECT_EQ(t.index, 1);
}

TEST(AlarmCenterHandOff, transitionsNobodyTakesAreBoundedAndCounted) {
    test::AlarmRig rig;
    rig.start();
    // The user-interface thread takes nothing for a long time: the oldest transitions go,
    // and the next take says how many.
    const std::size_t ticks = AlarmCenter::kMaxPending + 1;
    for (std::size_t i = 0; i < ticks; ++i) rig.tick({{2, i % 2 == 0 ? 300.0f : 20.0f}}, false);
    EXPECT_TRUE(rig.center.events().empty());
    rig.center.takePending();
    EXPECT_EQ(rig.center.droppedTransitions(), 1u);
    EXPECT_EQ(rig.eventLines("1 alarm transitions were dropped"), 1);
    // The first kept is the oldest but one: the first alarm's leaving.
    EXPECT_EQ(rig.center.events().back().type, AlarmEventType::Enter);
}

// ---- The center: list, log, acknowledgements -----------------------------------------

std::vector<std::string> alarmLogLines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

class AlarmCountingListener final : public AlarmListener {
  public:
    void alarmEntered(const AlarmEvent& e) override { entered.push_back(e); }
    void alarmLeft(const AlarmEvent& e) override { left.push_back(e); }
    void alarmAcknowledged(const AlarmEvent& e, AckSource s) override {
        acknowledged.push_back(e);
        sources.push_back(s);
    }
    std::vector<AlarmEvent> entered, left, acknowledged;
    std::vector<AckSource> sources;
};

TEST(AlarmCenter, recordsEveryEnterAndLeaveInTheListAndInAlarmsLog) {
    AlarmRig rig;
    AlarmCountingListener told;
    rig.center.addListener(&told);
    rig.start();
    rig.tick({{2, 251.34f}});
    rig.tick({{2, 252.0f}});
    rig.tick({{2, kChannelSilent}});
    rig.tick({{2, 20.0f}, {3, -51.0f}});

    const auto& events = rig.center.events();
    ASSERT_EQ(events.size(), 3u);
    const AlarmEvent& enter = events[0];
    EXPECT_EQ(enter.type, AlarmEventType::Enter);
    EXPECT_EQ(enter.kind, AlarmKind::High);
    EXPECT_EQ(enter.channel.globalChannel, 3);
    EXPECT_EQ(enter.channel.instrument, 1);
    EXPECT_EQ(enter.channel.channel, 3);
    EXPECT_EQ(enter.channel.name, "Top oil");
    EXPECT_FLOAT_EQ(enter.value, 251.34f);
    EXPECT_FLOAT_EQ(enter.threshold, 250.0f);
    EXPECT_FALSE(enter.active);  // it left
    EXPECT_EQ(events[1].type, AlarmEventType::Leave);
    EXPECT_EQ(events[1].reason, LeaveReason::Silent);
    EXPECT_EQ(events[1].enterId, enter.id);
    EXPECT_EQ(events[2].kind, AlarmKind::Low);
    EXPECT_TRUE(events[2].active);
    EXPECT_EQ(rig.center.unacknowledgedCount(), 2u);
    EXPECT_EQ(rig.center.activeCount(), 1u);
    EXPECT_TRUE(rig.center.unacknowledgedActive());
    ASSERT_EQ(told.entered.size(), 2u);
    EXPECT_EQ(alarmSummary(told.entered[0]), "High alarm: CH 3 Top oil 251.3 \u00b0C");

    const auto lines = alarmLogLines(rig.alarmLog());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("  High alarm entered: CH 3 Top oil 251.3 \u00b0C (threshold 250.0 "
                            "\u00b0C, Instrument 1 channel 3)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("High alarm left (silent): CH 3 Top oil (threshold"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("Low alarm entered: CH 4 Core -51.0"), std::string::npos) << lines[2];
}

TEST(AlarmCenter, acknowledgingMarksWhoAndWhenLogsItOnceAndStopsCountingIt) {
    AlarmRig rig;
    AlarmCountingListener told;
    rig.center.addListener(&told);
    rig.start();
    rig.tick({{0, 260.0f}});
    rig.tick({{0, 20.0f}});  // left: the Leave row acknowledges its alarm
    rig.tick({{1, 270.0f}});
    const std::uint64_t leaveId = rig.center.events()[1].id;

    EXPECT_TRUE(rig.center.acknowledge(leaveId, "alice", AckSource::Local));
    EXPECT_FALSE(rig.center.acknowledge(leaveId, "bob", AckSource::Local));  // done already
    const AlarmEvent& first = rig.center.events()[0];
    EXPECT_TRUE(first.acknowledged);
    EXPECT_EQ(first.acknowledgedBy, "alice");
    EXPECT_GT(first.acknowledgedAtMs, 0);
    EXPECT_EQ(rig.center.unacknowledgedCount(), 1u);
    EXPECT_TRUE(rig.center.unacknowledgedActive());

    EXPECT_EQ(rig.center.acknowledgeAll("plant", AckSource::Remote), 1);
    EXPECT_FALSE(rig.center.unacknowledgedActive());
    EXPECT_EQ(rig.center.activeCount(), 1u);  // acknowledged, still active
    ASSERT_EQ(told.sources.size(), 2u);
    EXPECT_EQ(told.sources[1], AckSource::Remote);

    const auto lines = alarmLogLines(rig.alarmLog());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[3].find("High alarm acknowledged by alice: CH 1 Winding A (entered "),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find("High alarm acknowledged by plant: CH 2 Winding B"), std::string::npos);
}

TEST(AlarmCenter, aChannelFlappingForHoursKeepsTheListAndTheFileBoundedAndTheActiveAlarms) {
    AlarmRig rig;
    rig.start();
    rig.tick({{3, 300.0f}});  // stays in alarm all along
    // Two hours of a channel crossing its threshold every tick (10 Hz).
    for (int i = 0; i < 72000; ++i) rig.tick({{3, 300.0f}, {0, i % 2 == 0 ? 251.0f : 249.0f}});

    const auto& events = rig.center.events();
    EXPECT_EQ(events.size(), AlarmCenter::kMaxEvents);
    EXPECT_EQ(events.front().channel.globalChannel, 4);  // the oldest kept: the active alarm
    EXPECT_TRUE(events.front().active);
    EXPECT_EQ(rig.center.activeCount(), 1u);

    const auto log = rig.dataDir.path() / "alarms.log";
    const auto older = rig.dataDir.path() / "alarms.log.1";
    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_LE(std::filesystem::file_size(log), AlarmLogFile::kMaxBytes + 200);
    EXPECT_LE(std::filesystem::file_size(older), AlarmLogFile::kMaxBytes + 200);

    // Acknowledging the flapping channel gives one line, not thousands.
    const auto before = alarmLogLines(rig.alarmLog()).size();
    EXPECT_GT(rig.center.acknowledgeChannel(1, "alice", AckSource::Local), 4000);
    const auto after = alarmLogLines(rig.alarmLog());
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_NE(after.back().find("earlier alarms of this channel"), std::string::npos);
}

TEST(AlarmCenter, thresholdsThatAreNotNumbersOrInTheWrongOrderGiveNoAlarmStorm) {
    AlarmRig rig;
    DevFile& f = rig.station.records.devFile[0];
    f.AlarmLow[0] = std::numeric_limits<float>::quiet_NaN();
    f.AlarmLow[1] = 300.0f;  // above its high threshold, 250
    rig.start();
    EXPECT_EQ(rig.eventLines("No alarm events for CH 1 (low nan, high 250.0), CH 2 (low 300.0, "
                             "high 250.0)"),
              1);
    for (int i = 0; i < 50; ++i)
        rig.tick({{0, i % 2 == 0 ? 20.0f : 260.0f}, {1, i % 2 == 0 ? 20.0f : 260.0f}});
    EXPECT_TRUE(rig.center.events().empty());
}

TEST(AlarmCenter, aFullDiskIsOneEventLineAndTheAlarmsGoOn) {
    AlarmRig rig;
    std::filesystem::create_symlink("/dev/full", rig.dataDir.path() / "alarms.log");
    AlarmCountingListener told;
    rig.center.addListener(&told);
    rig.start();
    for (int i = 0; i < 5; ++i) rig.tick({{0, i % 2 == 0 ? 260.0f : 20.0f}});
    EXPECT_EQ(rig.eventLines("alarms.log cannot be written (the disk is full); alarms are "
                             "still listed and notified"),
              1);
    EXPECT_EQ(rig.center.events().size(), 5u);
    EXPECT_EQ(told.entered.size(), 3u);
}

TEST(AlarmCenter, theEndOfAcquisitionEndsEveryActiveAlarm) {
    AlarmRig rig;
    rig.start();
    rig.tick({{0, 260.0f}, {1, -60.0f}});
    rig.stop();
    EXPECT_EQ(rig.center.activeCount(), 0u);
    ASSERT_EQ(rig.center.events().size(), 4u);
    EXPECT_EQ(rig.center.events()[3].reason, LeaveReason::Stopped);
}

TEST(AlarmCenter, delayAndHysteresisComeFromTheSettingsPerChannelOrForAll) {
    AlarmRig rig;
    AlarmConfig c;
    c.all.hysteresis = 5.0;
    c.channels[2] = AlarmTiming{0.25, 0.0};
    rig.center.setConfig(c);
    rig.start();
    rig.tick({{0, 260.0f}, {1, 260.0f}});
    rig.tick({{0, 248.0f}, {1, 260.0f}});     // within the hysteresis of 5: still in alarm
    EXPECT_EQ(rig.center.activeCount(), 1u);  // channel 2 waits out its delay
    rig.tick({{0, 248.0f}, {1, 260.0f}});
    rig.tick({{0, 248.0f}, {1, 260.0f}});
    EXPECT_EQ(rig.center.activeCount(), 2u);
    rig.tick({{0, 244.0f}, {1, 249.0f}});  // channel 2 has no hysteresis of its own
    EXPECT_EQ(rig.center.activeCount(), 0u);
}

TEST(AlarmCenter, printsEventStyleLinesForAStationWithoutAScreen) {
    AlarmRig rig;
    std::vector<std::string> printed;
    AlarmLinePrinter printer([&printed](const std::string& line) { printed.push_back(line); });
    rig.center.addListener(&printer);
    rig.start();
    rig.tick({{2, 251.0f}});
    rig.center.acknowledgeChannel(3, "alice", AckSource::Local);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].substr(8),
              "=> High alarm entered: CH 3 Top oil 251.0 \u00b0C (threshold "
              "250.0 \u00b0C, Instrument 1 channel 3)\n");
    EXPECT_NE(printed[1].find("=> High alarm acknowledged by alice: CH 3 Top oil"),
              std::string::npos);
}

// ---- The settings file ------------------------------------------------------------------

TEST(AlarmConfigFile, keepsItsSettingsAndRepairsBadValuesWithAReason) {
    test::TempDir dir;
    AlarmConfig c;
    c.notifications = false;
    c.sound = false;
    c.all = AlarmTiming{2.5, 1.0};
    c.channels[12] = AlarmTiming{10.0, 0.5};
    ASSERT_TRUE(c.save(dir.folder()));
    EXPECT_EQ(AlarmConfig::load(dir.folder()), c);
    // Only its own file: the settings record is not touched.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    std::ofstream(dir.path() / "alarms.conf")
        << "[alarms]\ndelay=abc\nhysteresis=-3\n[channel7]\ndelay=99999\n[channelX]\ndelay=1\n";
    std::vector<std::string> problems;
    const AlarmConfig repaired = AlarmConfig::load(dir.folder(), &problems);
    EXPECT_EQ(repaired.all.delay, 0.0);
    EXPECT_EQ(repaired.all.hysteresis, 0.0);
    EXPECT_EQ(repaired.timing(7).delay, kMaxAlarmDelay);
    EXPECT_TRUE(repaired.notifications);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "alarms.conf: [alarms] delay \"abc\" is not a number; 0 s is used");
    EXPECT_EQ(problems[3], "alarms.conf: [channelX] names no channel; it is ignored");
}

}  // namespace
}  // namespace tvx
