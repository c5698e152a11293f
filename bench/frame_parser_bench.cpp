// Temperature records cut per second by the acquisition reader.

#include <benchmark/benchmark.h>

#include <string>

#include "serialcmd/AcquisitionCommands.h"

namespace {

void BM_TemperatureRecords(benchmark::State& state) {
    std::string stream;
    int records = 0;
    for (int i = 0; i < 1000; ++i) {
        char rec[32];
        // Channels cycle through 1 to 16 and values climb from 20.00 to 204.63 before repeating.
        // For i = 17 the record is channel 2 with 26.29, 14 characters in all.
        std::snprintf(rec, sizeof rec, "\r\n#%d;  %6.2fC", 1 + i % 16, 20.0 + (i % 500) * 0.37);
        stream += rec;
        ++records;
    }
    std::int32_t rxCount = 0;
    char frame[tvx::kRxFrameSize] = {};
    std::uint8_t stage = 0;
    float temperature[16] = {}, low[16], high[16];
    std::int32_t age[16] = {}, alarm[16] = {};
    // The limits enclose the whole 20.00 to 204.63 range of the stream, so no reading lies outside
    // them.
    std::fill(std::begin(low), std::end(low), -50.0f);
    std::fill(std::begin(high), std::end(high), 250.0f);
    tvx::SlotReadings slot{rxCount, frame, stage, temperature, age, alarm, low, high};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    // The same slot serves each pass, and the stream ends on a complete record, so the next pass
    // begins with a fresh CR LF.
    for (auto _ : state) {
        tvx::consumeTemperatureBytes(std::span<const std::uint8_t>(bytes, stream.size()), slot);
        benchmark::DoNotOptimize(temperature);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_TemperatureRecords);

}  // namespace
