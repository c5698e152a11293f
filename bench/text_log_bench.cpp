// Writing a full text log: 65,000 lines of 64 channels, each line flushed as written.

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

namespace {

void BM_TextLog65000Lines(benchmark::State& state) {
    tvx::InstrumentRecords records;
    for (int slot = 0; slot < 4; ++slot) {
        tvx::ResetDeviceRecords(records, slot);
        tvx::ResetDevFile(records, slot);
        records.eeprom[slot].TypeCode = 17;
        records.eeprom[slot].ChannelCount = 16;
        records.devFile[slot].FirstChannel = static_cast<std::uint16_t>(slot * 16);
    }
    records.table.InstrumentCount = 4;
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

}  // namespace
