// The alarm events' cost on the acquisition thread: one tick of 64 channels through the
// alarm rule, with no channel changing and with every channel entering or leaving an alarm
// (each transition queued for the user-interface thread, which is woken as in the program:
// a queued call into its event loop). The "EveryRule" runs watch high, low, sensor faults
// and a rate of rise (5 degrees a minute over 60 s) on every channel; their changing run
// alternates a hot, a quiet and a silent record, so that every channel enters or leaves a
// high alarm or a fault on every tick.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "alarms/AlarmCenter.h"
#include "alarms/AlarmEvaluator.h"
#include "platform/UiHandOff.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "alarm_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

tvx::DisplayRecord record(float value) {
    tvx::DisplayRecord r{};
    for (int k = 0; k < 64; ++k) {
        r.readings.values[k] = value + 0.01f * static_cast<float>(k);
        r.alarmStates[k] = r.readings.values[k] > 250.0f ? 1 : 0;
    }
    return r;
}

tvx::DisplayRecord silent() {
    tvx::DisplayRecord r{};
    for (int k = 0; k < 64; ++k) r.readings.values[k] = tvx::kChannelSilent;
    return r;
}

std::array<tvx::AlarmRule, tvx::kAlarmChannels> watchAll(float hysteresis, double delay,
                                                         float rise = 0.0f) {
    std::array<tvx::AlarmRule, tvx::kAlarmChannels> rules{};
    for (auto& r : rules) r = tvx::AlarmRule{true, -50.0f, 250.0f, hysteresis, delay, rise, 60.0};
    return rules;
}

void runTicks(benchmark::State& state, bool changing, bool everyRule = false) {
    (void)application();
    // The transitions go to the user-interface thread as the alarm center hands them over.
    tvx::UiHandOff<tvx::AlarmTransition> handOff(
        tvx::AlarmCenter::kMaxPending, [](std::vector<tvx::AlarmTransition>&, std::uint64_t) {});
    tvx::AlarmEvaluator evaluator([&handOff](const tvx::AlarmTransition& t) { handOff.push(t); });
    evaluator.setRules(watchAll(static_cast<float>(state.range(0)), 0.0, everyRule ? 5.0f : 0.0f));
    const tvx::DisplayRecord quiet = record(100.0f);
    const tvx::DisplayRecord hot = record(260.0f);
    const tvx::DisplayRecord gone = silent();
    double t = 0.0;
    std::int64_t ms = 0;
    int ticks = 0;
    for (auto _ : state) {
        const int phase = ticks++ % (everyRule ? 3 : 2);
        const tvx::DisplayRecord& r =
            !changing ? quiet : (phase == 0 ? quiet : (phase == 1 ? hot : gone));
        evaluator.evaluate(r, t, ms);
        t += 0.1;
        ms += 100;
        if (changing && ticks % 100 == 0) {
            // The user-interface thread takes what came (not part of the tick's cost).
            state.PauseTiming();
            QCoreApplication::processEvents();
            handOff.deliverNow();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// 64 channels, none changing; argument: the hysteresis (0 is the acquisition's own rule).
void BM_AlarmTickNoChange(benchmark::State& state) {
    runTicks(state, false);
}
BENCHMARK(BM_AlarmTickNoChange)->Arg(0)->Arg(2);

// 64 channels, every one entering or leaving an alarm on every tick.
void BM_AlarmTickAllChanging(benchmark::State& state) {
    runTicks(state, true);
}
BENCHMARK(BM_AlarmTickAllChanging)->Arg(0)->Arg(2);

// Every rule on every channel (high, low, fault, rise), none changing.
void BM_AlarmTickEveryRuleNoChange(benchmark::State& state) {
    runTicks(state, false, true);
}
BENCHMARK(BM_AlarmTickEveryRuleNoChange)->Arg(0)->Arg(2);

// Every rule on every channel, every channel entering or leaving a high alarm or a fault on
// every tick.
void BM_AlarmTickEveryRuleAllChanging(benchmark::State& state) {
    runTicks(state, true, true);
}
BENCHMARK(BM_AlarmTickEveryRuleAllChanging)->Arg(0)->Arg(2);

}  // namespace
