// The alarm events' cost on the acquisition thread: one tick of 64 channels through the
// alarm rule, with no channel changing and with every channel entering or leaving an alarm
// (each transition queued for the user-interface thread, which is woken as in the program:
// a queued call into its event loop).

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

std::array<tvx::AlarmRule, tvx::kAlarmChannels> watchAll(float hysteresis, double delay) {
    std::array<tvx::AlarmRule, tvx::kAlarmChannels> rules{};
    for (auto& r : rules) r = tvx::AlarmRule{true, -50.0f, 250.0f, hysteresis, delay};
    return rules;
}

void runTicks(benchmark::State& state, bool changing) {
    (void)application();
    // The transitions go to the user-interface thread as the alarm center hands them over.
    tvx::UiHandOff<tvx::AlarmTransition> handOff(
        tvx::AlarmCenter::kMaxPending, [](std::vector<tvx::AlarmTransition>&, std::uint64_t) {});
    tvx::AlarmEvaluator evaluator([&handOff](const tvx::AlarmTransition& t) { handOff.push(t); });
    evaluator.setRules(watchAll(static_cast<float>(state.range(0)), 0.0));
    const tvx::DisplayRecord quiet = record(100.0f);
    const tvx::DisplayRecord hot = record(260.0f);
    double t = 0.0;
    std::int64_t ms = 0;
    int ticks = 0;
    for (auto _ : state) {
        const bool odd = (ticks++ & 1) != 0;
        evaluator.evaluate(changing && odd ? hot : quiet, t, ms);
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

}  // namespace
