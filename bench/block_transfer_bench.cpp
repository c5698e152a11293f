// Throughput of the channel-block checksum and the CR escape of written blocks.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "serialcmd/BlockTransfer.h"

namespace {

void BM_ChannelBlockChecksum(benchmark::State& state) {
    std::array<std::uint8_t, tvx::kChannelBlockSize> block{};
    // The product wraps at 256, so index 9 gives 279 - 256 = 23; 31 is odd, so the bytes do not
    // repeat within a block.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tvx::EEPROM_CalcCrc(block));
        // Makes the compiler assume the block may have changed, so the checksum is worked out
        // again on each pass.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 96);
}
BENCHMARK(BM_ChannelBlockChecksum);

void BM_CrEscape(benchmark::State& state) {
    std::vector<std::uint8_t> data(128);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 16 == 0 ? 0x0D : i);
    std::vector<std::uint8_t> out;
    out.reserve(1024);
    for (auto _ : state) {
        out.clear();
        tvx::appendCrEscaped(out, data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_CrEscape);

}  // namespace
