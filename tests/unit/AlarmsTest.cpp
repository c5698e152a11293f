// Alarm events: the rule that finds a channel entering and leaving an alarm on every
// record (markers, silence, delay, hysteresis, bad thresholds), the run's alarm list with
// its acknowledgements, alarms.log, the alarm settings file, and what a channel flapping
// for an hour or a full disk does to them.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <atomic>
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
    // Besides a temperature this can be one of the two markers, kNoReadingYet or kChannelSilent,
    // which stand in the record where the reading would be.
    float value;
    int state;          // the acquisition's alarm state of the record
    bool lost = false;  // the record says Instrument 1 is lost
};

// The thresholds are the same in every case, low -50 and high 250, so a case varies only
// hysteresis, delay and records. The state of a step is written by hand and not worked out from
// its value: a new step has to give both so that they agree, such as 251 with 1 or -51 with -1.
struct AlarmRuleCase {
    const char* name;
    float hysteresis;
    // Seconds, to be compared with the 0.1 s between steps: a delay of 0.3 spans three steps.
    double delay;
    // The evaluator remembers earlier steps, so their order decides the outcome. A channel that
    // read 100 and then has no reading is "silent", while one that had no reading from the start
    // and then goes silent is "no reading".
    std::vector<AlarmStep> steps;  // one record each, 0.1 s apart, channel 0
    // "+high" entered high, "-high:back in range" left high, "+fault:silent", ...
    std::vector<std::string> expected;
};

// Turns a transition into one short string, so that a whole run compares as a list. Only an
// entering fault carries a cause and only a leaving carries a reason: entering high gives "+high",
// leaving a fault gives "-fault:readings back". The channel is not in the string, and the
// instrument number handed to the cause text is fixed at 1.
std::string describeTransition(const AlarmTransition& t) {
    std::string s = std::string(t.entering ? "+" : "-") + alarmKindName(t.kind);
    if (t.entering && t.kind == AlarmKind::Fault) s += ":" + faultCauseText(t.cause, 1);
    if (!t.entering) s += std::string(":") + leaveReasonText(t.reason);
    return s;
}

// GoogleTest finds this by the type of its argument and prints the case by its name in failures;
// without it the struct would be shown as raw bytes. It has to stay in the namespace of
// AlarmRuleCase to be found.
void PrintTo(const AlarmRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class AlarmRuleTest : public ::testing::TestWithParam<AlarmRuleCase> {};

// Feeds the steps to one evaluator and compares all it reported. The list is read right after the
// last record with nothing flushed in between, so a transition has to be reported before
// evaluate() returns.
TEST_P(AlarmRuleTest, givesTheTransitionsOfTheRecords) {
    const AlarmRuleCase& c = GetParam();
    std::vector<std::string> got;
    AlarmEvaluator evaluator(
        [&got](const AlarmTransition& tr) { got.push_back(describeTransition(tr)); });
    // The value initialisation leaves every channel but 0 unwatched, so the zeros that the records
    // hold for the others cannot add transitions to the list.
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[0] = AlarmRule{true, -50.0f, 250.0f, c.hysteresis, c.delay};
    evaluator.setRules(rules);
    double t = 0.0;
    for (const AlarmStep& s : c.steps) {
        DisplayRecord r{};
        r.readings.values[0] = s.value;
        r.alarmStates[0] = s.state;
        // Time moves on before the record is evaluated: the first step is at 0.1 s, the second at
        // 0.2 s. Delays are measured on this time; the constant 1000 below is only the time stamp
        // of the event.
        t += 0.1;
        evaluator.evaluate(r, t, 1000, s.lost ? 1 : 0);
    }
    EXPECT_EQ(got, c.expected);
}

// With a hysteresis of 2 the high alarm leaves below 250 - 2 = 248, so 249 and 248.5 hold it and
// 247.9 ends it; the low one holds at -49 and leaves at -47.5, past -48. With a delay of 0.3 the
// first two records over the threshold (0.1 and 0.2 s) are cut off by the 100 at 0.3 s, which
// starts the wait anew; the second run lasts from 0.4 to 0.7 s and gives the one "+high". Silence
// is reported at once, whatever the delay.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmRuleTest,
    ::testing::Values(
        AlarmRuleCase{"entersAndLeavesWithTheAcquisitionsState",
                      0,
                      0,
                      {{100, 0}, {251, 1}, {252, 1}, {249, 0}},
                      {"+high", "-high:back in range"}},
        AlarmRuleCase{"anAlarmOfOneTickIsRecorded",
                      0,
                      0,
                      {{251, 1}, {100, 0}},
                      {"+high", "-high:back in range"}},
        AlarmRuleCase{"lowAlarm", 0, 0, {{-51, -1}, {-49, 0}}, {"+low", "-low:back in range"}},
        AlarmRuleCase{"noReadingYetIsNoFaultWithinTheFirst30Seconds",
                      0,
                      0,
                      {{kNoReadingYet, 0}, {kNoReadingYet, -1}, {100, 0}},
                      {}},
        AlarmRuleCase{"goingSilentKeepsTheHighAlarmAndIsAFault",
                      0,
                      0,
                      {{251, 1}, {kChannelSilent, 1}, {kChannelSilent, 0}, {251, 1}, {100, 0}},
                      {"+high", "+fault:silent", "-fault:readings back", "-high:back in range"}},
        AlarmRuleCase{"aLostInstrumentIsAFaultOfItsOwnAndKeepsTheLowAlarm",
                      0,
                      0,
                      {{-60, -1}, {kChannelSilent, 0, true}, {kChannelSilent, 0, true}, {-60, -1}},
                      {"+low", "+fault:Instrument 1 lost", "-fault:readings back"}},
        AlarmRuleCase{"aHeardChannelReadingNoReadingIsSilent",
                      0,
                      0,
                      {{100, 0}, {kNoReadingYet, 0}},
                      {"+fault:silent"}},
        AlarmRuleCase{"straightAcrossToTheOtherThreshold",
                      0,
                      0,
                      {{251, 1}, {-60, -1}},
                      {"+high", "-high:crossed to the other threshold", "+low"}},
        AlarmRuleCase{"hysteresisHoldsTheAlarmUntilTheValueIsBackByThatMuch",
                      2.0f,
                      0,
                      {{251, 1}, {249, 0}, {248.5f, 0}, {251, 1}, {247.9f, 0}},
                      {"+high", "-high:back in range"}},
        AlarmRuleCase{"hysteresisOfALowAlarm",
                      2.0f,
                      0,
                      {{-51, -1}, {-49, 0}, {-47.5f, 0}},
                      {"+low", "-low:back in range"}},
        AlarmRuleCase{"delayNeedsTheConditionToHold",
                      0,
                      0.3,
                      {{251, 1}, {251, 1}, {100, 0}, {251, 1}, {251, 1}, {251, 1}, {251, 1}},
                      {"+high"}},
        AlarmRuleCase{"aShortExcursionWithinTheDelayGivesNothing",
                      0,
                      0.5,
                      {{251, 1}, {251, 1}, {251, 1}, {100, 0}},
                      {}},
        AlarmRuleCase{"aChannelNeverHeardFromThatGoesSilentHasNoReading",
                      0,
                      0,
                      {{kNoReadingYet, 0}, {kChannelSilent, 0}},
                      {"+fault:no reading"}},
        AlarmRuleCase{"aSilenceWithinTheDelayIsStillAFaultAtOnce",
                      0,
                      0.5,
                      {{100, 0}, {kChannelSilent, 0}},
                      {"+fault:silent"}}),
    [](const ::testing::TestParamInfo<AlarmRuleCase>& info) {
        // GoogleTest makes the test's name from this, so each case name has to be unique and hold
        // only letters, digits or underscores.
        return std::string(info.param.name);
    });

// The 30 seconds count from the first record evaluated and not from time zero, which is why the
// clock starts at 5.0 s here. A limit counted from zero would report the fault five seconds early
// and fail the empty check.
TEST(AlarmRule, aChannelThatNeverReadsIsAFault30SecondsAfterTheFirstTick) {
    std::vector<std::string> got;
    AlarmEvaluator evaluator(
        [&got](const AlarmTransition& t) { got.push_back(describeTransition(t)); });
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[0] = AlarmRule{true, -50.0f, 250.0f, 0.0f, 0.0};
    rules[1] = rules[0];
    evaluator.setRules(rules);
    DisplayRecord r{};
    r.readings.values[0] = kNoReadingYet;
    // A second watched channel that does read: the wait is kept for each channel, so only channel
    // 0 may add an entry to the list.
    r.readings.values[1] = 20.0f;
    // Ticks 0.1 s apart from 5.0 s on (the acquisition timer's time): 299 ticks are 29.9 s.
    double t = 5.0;
    // The 300 records run from 5.0 to 34.9 s. The loop leaves t at about 35.0, and the single
    // record after it is the one that completes the 30 seconds.
    for (int i = 0; i < 300; ++i, t += 0.1) evaluator.evaluate(r, t, 1000);
    EXPECT_TRUE(got.empty());
    evaluator.evaluate(r, t, 1000);
    EXPECT_EQ(got, (std::vector<std::string>{"+fault:no reading"}));
}

// Channel 0 from 20.0 along `legs` (seconds at degrees per minute each), one record every
// 0.1 s; the transitions, an entering one with its second.
std::vector<std::string> rampTransitions(float rise, double window, float hysteresis, double delay,
                                         const std::vector<std::pair<double, double>>& legs) {
    std::vector<std::string> got;
    AlarmEvaluator evaluator([&got](const AlarmTransition& t) {
        // The integer division cuts the milliseconds off, so an alarm entered at 9.1 s reads "@9".
        // A leaving gets no second.
        got.push_back(describeTransition(t) +
                      (t.entering ? "@" + std::to_string(t.timeMs / 1000) : ""));
    });
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[0] = AlarmRule{true, -50.0f, 250.0f, hysteresis, delay, rise, window};
    evaluator.setRules(rules);
    // Time and value run on from one leg to the next, so a leg starts where the one before ended.
    // The first record is 20.0 at 0.1 s.
    double t = 0.0;
    double v = 20.0;
    for (const auto& [seconds, perMinute] : legs) {
        // Adding 0.5 before the cast rounds to the nearest count of records, so a product a hair
        // under a whole number loses no record: 20 s give 200.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            DisplayRecord r{};
            r.readings.values[0] = static_cast<float>(v);
            t += 0.1;
            // A record covers 0.1 s, which is 1/600 of a minute: 10 degrees per minute add about
            // 0.0167 a record, or 5 degrees in 30 s. Legs have to keep the value between -50 and
            // 250 so that neither threshold is crossed.
            v += perMinute / 600.0;
            evaluator.evaluate(r, t, static_cast<std::int64_t>(t * 1000));
        }
    }
    return got;
}

struct RiseCase {
    const char* name;
    // Degrees per minute; 0 turns the rule off, as the last case shows with a ramp of 50 that
    // gives nothing.
    float rise;
    // Seconds of samples the slope is taken over. No alarm can enter before the window is full.
    double window;
    float hysteresis;
    // Seconds the rate has to stay too high. They start once the full window shows such a rate, so
    // they add to the window.
    double delay;
    std::vector<std::pair<double, double>> legs;  // seconds, degrees per minute
    std::vector<std::string> expected;            // "+rise@S": entered at second S
};

void PrintTo(const RiseCase& c, std::ostream* os) {
    *os << c.name;
}

class RiseRuleTest : public ::testing::TestWithParam<RiseCase> {};

TEST_P(RiseRuleTest, measuresTheSlopeOverItsWindow) {
    const RiseCase& c = GetParam();
    EXPECT_EQ(rampTransitions(c.rise, c.window, c.hysteresis, c.delay, c.legs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RiseRuleTest,
    ::testing::Values(
        // The samples (one a second, from 0.1 s on) fill the window of 10 s at 9.1 s.
        RiseCase{"aRampFasterThanTheRateEntersOnceTheWindowIsFull",
                 5.0f,
                 10.0,
                 0,
                 0,
                 {{30, 10.0}},
                 {"+rise@9"}},
        RiseCase{"aRampSlowerThanTheRateGivesNothing", 5.0f, 10.0, 0, 0, {{60, 4.0}}, {}},
        RiseCase{"leavesWhenTheRiseStops",
                 5.0f,
                 10.0,
                 0,
                 0,
                 {{20, 10.0}, {30, 0.0}},
                 {"+rise@9", "-rise:back in range"}},
        RiseCase{"theHysteresisHoldsItWhileTheRateIsWithinIt",
                 5.0f,
                 10.0,
                 2.0f,
                 0,
                 {{20, 10.0}, {40, 4.0}},
                 {"+rise@9"}},
        RiseCase{"theDelayHoldsTheEntering", 5.0f, 10.0, 0, 3.0, {{30, 10.0}}, {"+rise@12"}},
        RiseCase{"aFallIsNoRise", 5.0f, 10.0, 0, 0, {{60, -10.0}}, {}},
        RiseCase{"offByDefault", 0.0f, 60.0, 0, 0, {{120, 50.0}}, {}}),
    [](const ::testing::TestParamInfo<RiseCase>& info) { return std::string(info.param.name); });

TEST(AlarmRule, theRateOfRiseStaysExactAfterMonthsOfReadings) {
    // Far from the first sample the sums move their origin; the slope of a ramp stays its
    // rate.
    RiseWindow w;
    w.reset(60.0);
    const double start = 3.0e7;  // about a year of seconds
    // One sample a second, each 0.1 degree higher, is 6 degrees per minute. The 5000 samples are
    // far more than the window of 60 s takes, so old ones leave the sums all along.
    for (int i = 0; i < 5000; ++i) w.add(start + i, static_cast<float>(20.0 + i * (6.0 / 60.0)));
    // An empty slope has to end the test here, because the next line dereferences it.
    ASSERT_TRUE(w.slopePerMinute().has_value());
    // The samples are floats, and near the last one, about 520 degrees, neighbouring floats lie
    // some 0.00006 apart. The slope can therefore only be close to 6, not equal to it.
    EXPECT_NEAR(*w.slopePerMinute(), 6.0, 1e-3);
}

TEST(AlarmRule, aChannelNotWatchedNeverGivesAnEvent) {
    std::vector<AlarmTransition> got;
    AlarmEvaluator evaluator([&got](const AlarmTransition& t) { got.push_back(t); });
    std::array<AlarmRule, kAlarmChannels> rules{};
    rules[1] = AlarmRule{true, -50.0f, 250.0f, 0, 0};
    evaluator.setRules(rules);
    DisplayRecord hot{}, cool{};
    // All 64 channels are put in alarm in the hot record, while only channel 1 has a rule. The
    // cool record keeps the alarm states at zero from its initialisation.
    for (int k = 0; k < 64; ++k) {
        hot.readings.values[k] = 300;
        hot.alarmStates[k] = 1;
        cool.readings.values[k] = 20;
    }
    // Each round is one entering and one leaving of channel 1, so 100 rounds give the 200
    // transitions. The cool record comes 0.05 s after the hot one, which keeps the time rising
    // through all the calls.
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
    // Channel 2 is over its threshold on even ticks and back on odd ones, so each tick makes
    // exactly one transition and the run ends one over the limit. Passing false leaves them
    // waiting: the event list stays empty until takePending().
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
    // getline drops the line feed, so a text ending in one gives no empty last entry, and an empty
    // text gives an empty list. The tests rely on this when they take the size for the number of
    // lines logged.
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Keeps copies of the events as they were when told, so an entry does not follow later changes in
// the center's list. acknowledged and sources grow together: the same index in both is the same
// acknowledgement.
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
    // The rig counts channels from 0 and the events from 1, so index 2 is CH 3. The four ticks
    // give five events: high entered, nothing for 252, fault entered, and on the last one fault
    // left, high left and CH 4 low entered.
    rig.tick({{2, 251.34f}});
    rig.tick({{2, 252.0f}});
    rig.tick({{2, kChannelSilent}});
    rig.tick({{2, 20.0f}, {3, -51.0f}});

    const auto& events = rig.center.events();
    ASSERT_EQ(events.size(), 5u);
    const AlarmEvent& enter = events[0];
    EXPECT_EQ(enter.type, AlarmEventType::Enter);
    EXPECT_EQ(enter.kind, AlarmKind::High);
    EXPECT_EQ(enter.channel.globalChannel, 3);
    EXPECT_EQ(enter.channel.instrument, 1);
    EXPECT_EQ(enter.channel.channel, 3);
    EXPECT_EQ(enter.channel.name, "Top oil");
    EXPECT_FLOAT_EQ(enter.value, 251.34f);
    EXPECT_FLOAT_EQ(enter.threshold, 250.0f);
    EXPECT_FALSE(enter.active);  // it cleared with the readings back
    // When an alarm leaves, its Enter event is updated as well: it turns inactive and takes the
    // time of the Leave event, which points back to it by enterId.
    EXPECT_EQ(enter.clearedAtMs, events[3].timeMs);
    // Silent while high: the high alarm stands, and the silence is a fault of its own.
    EXPECT_EQ(events[1].kind, AlarmKind::Fault);
    EXPECT_EQ(events[1].cause, FaultCause::Silent);
    EXPECT_EQ(events[2].type, AlarmEventType::Leave);
    EXPECT_EQ(events[2].kind, AlarmKind::Fault);
    EXPECT_EQ(events[2].reason, LeaveReason::ReadingsBack);
    EXPECT_EQ(events[3].kind, AlarmKind::High);
    EXPECT_EQ(events[3].reason, LeaveReason::BackInRange);
    EXPECT_EQ(events[3].enterId, enter.id);
    EXPECT_EQ(events[4].kind, AlarmKind::Low);
    EXPECT_TRUE(events[4].active);
    // Cleared and not acknowledged: still counted, still standing.
    EXPECT_EQ(rig.center.unacknowledgedCount(), 3u);
    EXPECT_EQ(rig.center.activeCount(), 1u);
    EXPECT_TRUE(rig.center.unacknowledgedActive());
    ASSERT_EQ(told.entered.size(), 3u);
    EXPECT_EQ(alarmSummary(told.entered[0]), "High alarm: CH 3 Top oil 251.3 \u00b0C");
    EXPECT_EQ(alarmSummary(told.entered[1]), "Sensor fault: CH 3 Top oil silent");

    const auto lines = alarmLogLines(rig.alarmLog());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("  High alarm entered: CH 3 Top oil 251.3 \u00b0C (threshold 250.0 "
                            "\u00b0C, Instrument 1 channel 3)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Sensor fault entered: CH 3 Top oil silent (Instrument 1 channel 3)"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("Sensor fault left (readings back): CH 3 Top oil 20.0"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[4].find("Low alarm entered: CH 4 Core -51.0"), std::string::npos) << lines[4];

    // The desk: one entry a channel and kind that stands, with its state.
    const std::vector<StandingAlarm> standing = rig.center.standingAlarms();
    // CH 3's high alarm and fault have both cleared but are still listed, because an alarm stays
    // until it is cleared and acknowledged too.
    ASSERT_EQ(standing.size(), 3u);
    EXPECT_EQ(standing[0].kind, AlarmKind::High);
    EXPECT_FALSE(standing[0].active);
    EXPECT_FALSE(standing[0].acknowledged);
    EXPECT_EQ(standing[1].kind, AlarmKind::Fault);
    EXPECT_EQ(standing[2].kind, AlarmKind::Low);
    EXPECT_TRUE(standing[2].active);
    const ChannelAlarmStates ch4 = rig.center.channelAlarms(1, 4);
    EXPECT_TRUE(ch4.isActive(AlarmKind::Low));
    EXPECT_TRUE(ch4.isUnacknowledged(AlarmKind::Low));
    EXPECT_FALSE(ch4.isActive(AlarmKind::High));
    const ChannelAlarmStates ch3 = rig.center.channelAlarms(1, 3);
    EXPECT_FALSE(ch3.anyActive());
    EXPECT_TRUE(ch3.isUnacknowledged(AlarmKind::Fault));
    // Takes the number counted over all instruments, whereas channelAlarms() takes instrument and
    // channel. Both alarms of CH 3 had cleared, so acknowledging them removes them and leaves just
    // the low alarm of CH 4.
    rig.center.acknowledgeChannel(3, "alice", AckSource::Local);
    EXPECT_EQ(rig.center.standingAlarms().size(), 1u);
    EXPECT_FALSE(rig.center.channelAlarms(1, 3).anyUnacknowledged());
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
    // The second acknowledgement changes nothing: the name stays "alice", no line is logged and no
    // listener is told, which the counts of 2 sources and 5 log lines further down depend on.
    EXPECT_FALSE(rig.center.acknowledge(leaveId, "bob", AckSource::Local));  // done already
    const AlarmEvent& first = rig.center.events()[0];
    EXPECT_TRUE(first.acknowledged);
    EXPECT_EQ(first.acknowledgedBy, "alice");
    EXPECT_GT(first.acknowledgedAtMs, 0);
    EXPECT_EQ(rig.center.unacknowledgedCount(), 1u);
    EXPECT_TRUE(rig.center.unacknowledgedActive());

    // Returns how many alarms it acknowledged. Channel 1 was done already, so only channel 2 is
    // left to count.
    EXPECT_EQ(rig.center.acknowledgeAll("plant", AckSource::Remote), 1);
    EXPECT_FALSE(rig.center.unacknowledgedActive());
    EXPECT_EQ(rig.center.activeCount(), 1u);  // acknowledged, still active
    ASSERT_EQ(told.sources.size(), 2u);
    EXPECT_EQ(told.sources[1], AckSource::Remote);

    const auto lines = alarmLogLines(rig.alarmLog());
    // Three lines for the events and two for the acknowledgements.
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
    // Its Enter was the very first event. Dropping strictly the oldest would have lost it, so
    // active alarms are passed over when the list is trimmed.
    EXPECT_EQ(events.front().channel.globalChannel, 4);  // the oldest kept: the active alarm
    EXPECT_TRUE(events.front().active);
    EXPECT_EQ(rig.center.activeCount(), 1u);

    const auto log = rig.dataDir.path() / "alarms.log";
    const auto older = rig.dataDir.path() / "alarms.log.1";
    ASSERT_TRUE(std::filesystem::exists(older));
    // A file may end a little beyond the limit; the 200 bytes allow for that.
    EXPECT_LE(std::filesystem::file_size(log), AlarmLogFile::kMaxBytes + 200);
    EXPECT_LE(std::filesystem::file_size(older), AlarmLogFile::kMaxBytes + 200);

    // Acknowledging the flapping channel gives one line, not thousands.
    const auto before = alarmLogLines(rig.alarmLog()).size();
    // The count covers every Enter of the channel still in the list, cleared ones included, which
    // is about half of the events kept.
    EXPECT_GT(rig.center.acknowledgeChannel(1, "alice", AckSource::Local), 4000);
    const auto after = alarmLogLines(rig.alarmLog());
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_NE(after.back().find("earlier alarms of this channel"), std::string::npos);
}

TEST(AlarmCenter, thresholdsThatAreNotNumbersOrInTheWrongOrderGiveNoAlarmStorm) {
    AlarmRig rig;
    DevFile& f = rig.station.records.devFile[0];
    // Every ordered comparison with NaN is false, so this pair cannot be seen as wrong by asking
    // whether low is above high. Both values are set before start(), which reports them.
    f.AlarmLow[0] = std::numeric_limits<float>::quiet_NaN();
    f.AlarmLow[1] = 300.0f;  // above its high threshold, 250
    rig.start();
    // Both channels share one line. Each loses its high events as well as its low ones, although
    // the high threshold of 250 is valid.
    EXPECT_EQ(rig.eventLines(
                  "No high or low alarm events for CH 1 (low nan, high 250.0), CH 2 (low 300.0, "
                  "high 250.0)"),
              1);
    // Taken as they stand, the thresholds would give an alarm on many ticks: 260 is over both
    // channels' high threshold of 250, and 20 is under channel 2's low one of 300.
    for (int i = 0; i < 50; ++i)
        rig.tick({{0, i % 2 == 0 ? 20.0f : 260.0f}, {1, i % 2 == 0 ? 20.0f : 260.0f}});
    EXPECT_TRUE(rig.center.events().empty());
}

TEST(AlarmCenter, aFullDiskIsOneEventLineAndTheAlarmsGoOn) {
    AlarmRig rig;
    // On Linux each write to /dev/full fails with "no space left on device", so a full disk needs
    // no real one. The link has to be there before the first alarm is logged.
    std::filesystem::create_symlink("/dev/full", rig.dataDir.path() / "alarms.log");
    AlarmCountingListener told;
    rig.center.addListener(&told);
    rig.start();
    // Ticks 0, 2 and 4 enter and 1 and 3 leave: five events, three of them told as entered. All
    // five lines fail to be written, yet the failure is reported once.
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
    // Stopping adds a Leave event for each of the two active alarms, so the list grows from two to
    // four.
    rig.stop();
    EXPECT_EQ(rig.center.activeCount(), 0u);
    ASSERT_EQ(rig.center.events().size(), 4u);
    EXPECT_EQ(rig.center.events()[3].reason, LeaveReason::Stopped);
}

TEST(AlarmCenter, delayAndHysteresisComeFromTheSettingsPerChannelOrForAll) {
    AlarmRig rig;
    AlarmConfig c;
    c.all.hysteresis = 5.0;
    // The key counts from 1, so this is the channel the ticks below call 1. The values are delay,
    // then hysteresis: the entry replaces the common timing as a whole, and the hysteresis of 5
    // does not reach this channel.
    c.channels[2] = AlarmTiming{0.25, 0.0};
    rig.center.setConfig(c);
    rig.start();
    rig.tick({{0, 260.0f}, {1, 260.0f}});
    rig.tick({{0, 248.0f}, {1, 260.0f}});     // within the hysteresis of 5: still in alarm
    EXPECT_EQ(rig.center.activeCount(), 1u);  // channel 2 waits out its delay
    rig.tick({{0, 248.0f}, {1, 260.0f}});
    // The fourth tick at 260 is 0.3 s after the first and the first to pass the delay of 0.25 s;
    // the third, at 0.2 s, is still short of it.
    rig.tick({{0, 248.0f}, {1, 260.0f}});
    EXPECT_EQ(rig.center.activeCount(), 2u);
    // Channel 1 leaves below 250 - 5 = 245, so 244 ends its alarm where 248 did not. Channel 2
    // leaves as soon as it is under 250.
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
    // The comparison starts at the ninth character, so whatever stands before the arrow is left
    // unchecked. The printer ends the line itself.
    EXPECT_EQ(printed[0].substr(8),
              "=> High alarm entered: CH 3 Top oil 251.0 \u00b0C (threshold "
              "250.0 \u00b0C, Instrument 1 channel 3)\n");
    EXPECT_NE(printed[1].find("=> High alarm acknowledged by alice: CH 3 Top oil"),
              std::string::npos);
}

TEST(AlarmCenterThreads, recordsOnTheAcquisitionThreadWhileTheSettingsChangeKeepTheCountsWhole) {
    AlarmRig rig;
    rig.start();
    std::atomic<bool> done{false};
    // The acquisition thread: channel 1 flaps across its threshold, channel 2 ramps and goes
    // silent now and then, as records of 0.1 s ticks.
    std::thread acquisition([&] {
        for (int i = 0; i < 3000; ++i) {
            DisplayRecord r{};
            for (int k = 0; k < 64; ++k) r.readings.values[k] = 20.0f;
            r.readings.values[0] = i % 3 == 0 ? 260.0f : 240.0f;
            r.alarmStates[0] = i % 3 == 0 ? 1 : 0;
            // Silent for 20 records in every 200, that is 2 s out of 20. The ramp of 0.05 a record
            // is 30 degrees per minute, well over the rate of 5 set below, but it ends near 170
            // and so never reaches the high threshold.
            r.readings.values[1] = i % 200 < 20 ? kChannelSilent : 20.0f + 0.05f * i;
            rig.station.feed.publishRecord(FeedRecord{r, 0.1 * i, 1'700'000'000'000 + 100 * i});
            // The short pauses give the other thread room to change the settings in the middle of
            // the run and not only before or after it.
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Set after the last record is published. The loop below may end before it has taken the
        // last transitions, so they are taken once more after the join.
        done = true;
    });
    // The user-interface thread: the rate of rise and the delay change while it runs.
    for (int i = 0; !done; ++i) {
        AlarmConfig c = rig.center.config();
        c.all.rise = i % 2 == 0 ? 5.0 : 0.0;
        c.all.riseWindow = i % 3 == 0 ? 10.0 : 20.0;
        // Channel 1 is over its threshold for single records only, so it gives alarms while the
        // delay is 0 and none at 0.2 s. How many events arise depends on the timing of the
        // threads, and the test asks for more than 100 and not for an exact number.
        c.all.delay = i % 4 == 0 ? 0.2 : 0.0;
        rig.center.setConfig(c);
        rig.center.takePending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    acquisition.join();
    rig.center.takePending();
    // Counted afresh from the list, to compare with the counts the center keeps as events come and
    // go. Only Enter events carry the two states that are counted.
    std::size_t active = 0, unacknowledged = 0;
    for (const AlarmEvent& e : rig.center.events()) {
        if (e.type != AlarmEventType::Enter) continue;
        active += e.active ? 1 : 0;
        unacknowledged += e.acknowledged ? 0 : 1;
    }
    EXPECT_GT(rig.center.events().size(), 100u);
    EXPECT_EQ(rig.center.activeCount(), active);
    EXPECT_EQ(rig.center.unacknowledgedCount(), unacknowledged);
    rig.center.acknowledgeAll("alice", AckSource::Local);
    // Stopping clears the alarms still active. They were acknowledged just before, so nothing
    // keeps them standing and the list has to be empty.
    rig.stop();
    EXPECT_EQ(rig.center.activeCount(), 0u);
    EXPECT_TRUE(rig.center.standingAlarms().empty());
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

    // Opening the stream truncates the saved file, and the temporary closes at the end of the
    // statement, so load() reads just these lines. Notifications, saved as off before, are missing
    // now and come back as on, the default.
    std::ofstream(dir.path() / "alarms.conf")
        << "[alarms]\ndelay=abc\nhysteresis=-3\n[channel7]\ndelay=99999\n[channelX]\ndelay=1\n";
    std::vector<std::string> problems;
    const AlarmConfig repaired = AlarmConfig::load(dir.folder(), &problems);
    EXPECT_EQ(repaired.all.delay, 0.0);
    EXPECT_EQ(repaired.all.hysteresis, 0.0);
    // A delay that is too long is cut to the maximum, while the text and the negative number above
    // fall back to 0.
    EXPECT_EQ(repaired.timing(7).delay, kMaxAlarmDelay);
    EXPECT_TRUE(repaired.notifications);
    // One problem for each bad entry, in the order of the file: delay, hysteresis, the delay of
    // channel 7, and the section that names no channel.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "alarms.conf: [alarms] delay \"abc\" is not a number; 0 s is used");
    EXPECT_EQ(problems[3], "alarms.conf: [channelX] names no channel; it is ignored");
}

TEST(AlarmConfigFile, theRateOfRiseIsSetForAllChannelsOrOneAndAnotherReaderReadsTheFile) {
    test::TempDir dir;
    std::ofstream(dir.path() / "alarms.conf")
        << "; written by hand\n[alarms]\nnotifications = false\nrise=4.5\nrise_window=2\n"
           "[channel12]\nrise=0\n[channel3]\nrise_window=120\nrise=maybe\n";
    std::vector<std::string> problems;
    AlarmConfig c = AlarmConfig::load(dir.folder(), &problems);
    EXPECT_FALSE(c.notifications);
    EXPECT_EQ(c.all.rise, 4.5);
    EXPECT_EQ(c.all.riseWindow, kMinRiseWindow);  // repaired
    EXPECT_EQ(c.timing(12).rise, 0.0);            // off for that channel
    // Channel 12 sets only its rise, so its window comes from the common section, and in its
    // repaired form: 5, not the 2 in the file.
    EXPECT_EQ(c.timing(12).riseWindow, kMinRiseWindow);
    EXPECT_EQ(c.timing(3).riseWindow, 120.0);
    EXPECT_EQ(c.timing(3).rise, 4.5);  // not a number: the value for all channels
    EXPECT_EQ(c.timing(5).rise, 4.5);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "alarms.conf: [alarms] rise_window \"2\" is below 5; 5 s is used");
    EXPECT_EQ(
        problems[1],
        "alarms.conf: [channel3] rise \"maybe\" is not a number; 4 degrees per minute is used");

    // Saved whole, and read back by Python's own INI reader.
    c.all.riseWindow = 90.0;
    // The order is delay, hysteresis, rise, window. The values differ from one another, so a
    // mix-up between two keys would show in the output checked below.
    c.channels[7] = AlarmTiming{1.5, 0.5, 12.25, 30.0};
    ASSERT_TRUE(c.save(dir.folder()));
    EXPECT_EQ(AlarmConfig::load(dir.folder()), c);
    const std::string command =
        "python3 -c 'import configparser,sys; p=configparser.ConfigParser(); p.read(sys.argv[1]); "
        "print(p[\"alarms\"][\"rise\"], p[\"alarms\"][\"rise_window\"], "
        "p[\"alarms\"][\"notifications\"], p[\"channel7\"][\"rise\"], "
        "p[\"channel7\"][\"rise_window\"], p[\"channel7\"][\"delay\"])' '" +
        (dir.path() / "alarms.conf").string() + "'";
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[256] = {};
    // Reads until the command closes its output or the buffer is full. The string below is built
    // from the count returned, so it does not depend on a terminating zero.
    const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(out, n), "4.5 90 false 12.25 30 1.5\n");

    // Not a regular file: the defaults, and why.
    std::filesystem::remove(dir.path() / "alarms.conf");
    // A folder under the file's name is there but cannot be read as settings. That gives the
    // defaults together with one problem, so the user learns why the settings are not applied.
    std::filesystem::create_directory(dir.path() / "alarms.conf");
    // Emptied so that the count below covers this load alone.
    problems.clear();
    EXPECT_EQ(AlarmConfig::load(dir.folder(), &problems), AlarmConfig{});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("alarms.conf"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace tvx
