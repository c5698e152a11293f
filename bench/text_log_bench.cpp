// Writing a full text log: 65,000 lines of 64 channels, each line written as it comes; and
// one second of a run at the shortest interval (10 lines of 64 channels, 0.1 s apart) with
// and without the sync to the device that the log makes at least once a second, on the
// folder given by TERMIVOX_BENCH_FOLDER (default /tmp).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "logging/TextLogWriter.h"
#include "model/EventLog.h"
#include "model/MainView.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "platform/SystemClock.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/VirtualClock.h"

namespace {

tvx::InstrumentRecords fourInstrumentsOf16Channels() {
    tvx::InstrumentRecords records;
    for (int slot = 0; slot < 4; ++slot) {
        tvx::ResetDeviceRecords(records, slot);
        tvx::ResetDevFile(records, slot);
        records.eeprom[slot].TypeCode = 17;
        records.eeprom[slot].ChannelCount = 16;
        records.devFile[slot].FirstChannel = static_cast<std::uint16_t>(slot * 16);
    }
    records.table.InstrumentCount = 4;
    return records;
}

void BM_TextLog65000Lines(benchmark::State& state) {
    tvx::InstrumentRecords records = fourInstrumentsOf16Channels();
    tvx::ScriptedDialogs dialogs;
    tvx::Settings settings(dialogs, [] { return std::optional<std::string>(); });
    tvx::SystemClock clock;
    tvx::NullMainView view;
    std::string folder = "/tmp/";
    tvx::EventLog log(clock, view, folder);
    std::atomic<double> start{0.0};
    const std::string path = "/tmp/termivox-bench-" + std::to_string(getpid()) + ".tem";

    tvx::ReadingsRecord r;
    for (int i = 0; i < 64; ++i) r.values[i] = 20.0f + static_cast<float>(i) * 1.37f;
    for (auto _ : state) {
        std::filesystem::remove(path);
        tvx::TextLogWriter writer(records, settings, log, dialogs, start, clock);
        writer.setTargetPath(path);
        if (writer.OpenTextLog() != 0) state.SkipWithError("open failed");
        for (int line = 0; line < 65000; ++line) {
            const tvx::TimeRecord t{14, 12, 2026, 10, line / 60 % 60, line % 60, line * 1.0};
            writer.WriteTextLogLine(t, r);
        }
        writer.CloseTextLog();
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_TextLog65000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);


// One second of lines, then the end of the tick that syncs them (`sync`) or a tick before
// the sync falls due.
void BM_TextLogOneSecondOfLines(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    tvx::InstrumentRecords records = fourInstrumentsOf16Channels();
    tvx::ScriptedDialogs dialogs;
    tvx::Settings settings(dialogs, [] { return std::optional<std::string>(); });
    tvx::VirtualClock clock;
    tvx::NullMainView view;
    std::string folder = "/tmp/";
    tvx::EventLog log(clock, view, folder);
    std::atomic<double> start{0.0};
    const char* where = std::getenv("TERMIVOX_BENCH_FOLDER");
    const std::string path = std::string(where != nullptr ? where : "/tmp") +
                             "/termivox-sync-bench-" + std::to_string(getpid()) + ".tem";
    std::filesystem::remove(path);
    tvx::TextLogWriter writer(records, settings, log, dialogs, start, clock);
    writer.setTargetPath(path);
    if (writer.OpenTextLog() != 0) state.SkipWithError("open failed");
    tvx::ReadingsRecord r;
    for (int i = 0; i < 64; ++i) r.values[i] = 20.0f + static_cast<float>(i) * 1.37f;
    int line = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i, ++line) {
            const tvx::TimeRecord t{14, 12, 2026, 10, line / 600 % 60, line / 10 % 60, line * 0.1};
            writer.writeRecord(t, r);
        }
        if (sync) clock.advance(tvx::seconds(1.0));
        writer.endOfTick();
    }
    writer.CloseTextLog();
    std::filesystem::remove(path);
}
BENCHMARK(BM_TextLogOneSecondOfLines)->Arg(0)->Arg(1)->ArgNames({"sync"})->Unit(benchmark::kMicrosecond);

}  // namespace
