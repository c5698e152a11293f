// The plant-side configuration files, publishing.conf, alarms.conf and station.conf, as a
// user, a deployment tool or a damaged disk may have left them (the same bytes in each).
// Whatever they hold, what is loaded is within its ranges, and what is saved reads back as
// it was held.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "alarms/AlarmConfig.h"
#include "hotplug/StationConfig.h"
#include "publish/PublishingConfig.h"

using namespace tvx;
using namespace tvx::fuzz;

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string folder = scratchFolder();
    writeFile(folder + kPublishingFileName, bytes);
    writeFile(folder + kAlarmConfigFileName, bytes);
    writeFile(folder + StationConfig::kFileName, bytes);

    std::vector<std::string> problems;
    const PublishingConfig publishing = PublishingConfig::load(folder, &problems);
    if (publishing.port < 1 || publishing.port > 65535) fail("port out of range");
    if (!(publishing.interval >= kMinPublishInterval && publishing.interval <= kMaxPublishInterval))
        fail("interval out of range");
    const AlarmConfig alarms = AlarmConfig::load(folder, &problems);
    for (const auto& [channel, t] : alarms.channels) {
        if (channel < 1 || !(t.delay >= 0 && t.delay <= kMaxAlarmDelay) ||
            !(t.hysteresis >= 0 && t.hysteresis <= kMaxAlarmHysteresis))
            fail("alarm timing out of range");
    }
    const StationConfig station = StationConfig::load(folder);
    if (station.rescanInterval.count() < 0 ||
        station.rescanInterval > StationConfig::kMaxRescanInterval)
        fail("rescan interval out of range");
    for (const std::string& line : problems) {
        if (line.size() > 1000) fail("an event line echoes a long value whole");
    }

    if (!publishing.save(folder) || !(PublishingConfig::load(folder) == publishing))
        fail("publishing.conf does not read back as saved");
    if (!alarms.save(folder) || !(AlarmConfig::load(folder) == alarms))
        fail("alarms.conf does not read back as saved");
    clearScratchFolder();
    return 0;
}
