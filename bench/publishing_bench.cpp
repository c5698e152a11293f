// What publishing costs the user-interface thread: turning the newest readings of 64
// channels into reading messages (one interval's batch), and the interval check alone on
// the ticks between two intervals (the alarm messages come from the alarm center). The link has no
// broker to reach, so the batch is handed over and dropped without network work.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "BenchSupport.h"
#include "app/Application.h"
#include "publish/SecretStore.h"
#include "publish/StationPublisher.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace {

class NoSecrets final : public tvx::SecretStore {
  public:
    void read(const std::string&, ReadDone done) override { done(std::nullopt, {}); }
    void write(const std::string&, const std::string&, WriteDone done) override { done({}); }
    void remove(const std::string&, WriteDone done) override { done({}); }
};

struct Station {
    Station() : app(platform(), view), publisher(app.station(), app.ports(), app.clock(), secrets) {
        app.InitApplication();
        auto& r = app.station().records;
        for (int slot = 0; slot < tvx::kMaxInstruments; ++slot) {
            tvx::ResetDeviceRecords(r, slot);
            tvx::ResetDevFile(r, slot);
            r.eeprom[slot].TypeCode = 17;
            r.eeprom[slot].ChannelCount = 16;
            r.devFile[slot].FirstChannel = static_cast<std::uint16_t>(slot * 16);
            for (int ch = 0; ch < 16; ++ch) r.channels[ch][slot].Enable = 1;
        }
        r.table.InstrumentCount = 4;
        tvx::PublishingConfig c = tvx::PublishingConfig::defaults();
        c.enabled = true;
        c.host = "127.0.0.1";
        c.port = 9;  // nothing listens: the batches are dropped by the link
        publisher.apply(c);
        for (int i = 0; i < 64; ++i) readings.values[i] = 40.0f + static_cast<float>(i) * 0.37f;
    }
    tvx::Platform platform() {
        return tvx::Platform{clock, ports, dialogs, cursor,
                             [] { return std::optional<std::string>("/tmp/"); }};
    }
    tvx::VirtualClock clock;
    tvx::ScriptedPortProvider ports;
    tvx::ScriptedDialogs dialogs;
    tvx::NoBusyCursor cursor;
    tvx::NullMainView view;
    NoSecrets secrets;
    tvx::Application app;
    tvx::StationPublisher publisher;
    tvx::ReadingsRecord readings{};
};

void BM_ReadingsBatchOf64Channels(benchmark::State& state) {
    Station s;
    for (auto _ : state) {
        s.clock.advance(tvx::seconds(1.0));  // every call is a due interval
        s.publisher.takeReadings(s.readings, 1'765'000'000'000);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ReadingsBatchOf64Channels);

void BM_AlarmCheckBetweenIntervals(benchmark::State& state) {
    Station s;
    s.publisher.takeReadings(s.readings, 1'765'000'000'000);  // the interval starts
    for (auto _ : state) s.publisher.takeReadings(s.readings, 1'765'000'000'000);
}
BENCHMARK(BM_AlarmCheckBetweenIntervals);

}  // namespace
