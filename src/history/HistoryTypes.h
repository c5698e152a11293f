#pragma once
// What the station history keeps about a channel and an alarm transition. Plain data.

#include <cstdint>
#include <string>

namespace tvx {

// Who a global channel was: a rescan, a rename or another Instrument in the slot gives
// another identity, so two channels are never mixed.
struct ChannelIdentity {
    int globalChannel = 0;
    int instrument = 0;  // 1..4
    std::string model;
    std::string serial;
    int channel = 0;  // 1..16 within the Instrument
    std::string name;
    int unit = 0;  // 0 Celsius, 1 Fahrenheit

    bool operator==(const ChannelIdentity&) const = default;
};

// An alarm entering, leaving or acknowledged, as the alarm center told it.
struct AlarmMark {
    std::int64_t timeMs = 0;
    int type = 0;  // 0 entered, 1 left, 2 acknowledged
    ChannelIdentity channel;
    int kind = 0;  // AlarmKind
    float value = 0;
    float threshold = 0;
    std::uint64_t alarmId = 0;
    std::string by;
};

}  // namespace tvx
