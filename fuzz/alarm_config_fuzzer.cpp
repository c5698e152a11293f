// The alarm settings file, alarms.conf, as a user or a tool may have written it. Whatever it
// holds, every setting comes out within its range, and what is saved reads back the same.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alarms/AlarmConfig.h"

using namespace tvx;

namespace {

bool inRange(const AlarmTiming& t) {
    return t.delay >= 0.0 && t.delay <= kMaxAlarmDelay && t.hysteresis >= 0.0 &&
           t.hysteresis <= kMaxAlarmHysteresis && t.rise >= 0.0 && t.rise <= kMaxAlarmRise &&
           t.riseWindow >= kMinRiseWindow && t.riseWindow <= kMaxRiseWindow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const AlarmConfig c = AlarmConfig::parse(text, &problems);
    if (!inRange(c.all)) std::abort();
    for (const auto& [channel, t] : c.channels) {
        if (channel < 1 || channel > 9999 || !inRange(t)) {
            std::fprintf(stderr, "channel %d out of range\n", channel);
            std::abort();
        }
    }
    for (const std::string& p : problems)
        if (p.size() > 400) std::abort();  // outside text is cut in the event lines
    if (!(AlarmConfig::parse(c.text()) == c)) std::abort();
    return 0;
}
