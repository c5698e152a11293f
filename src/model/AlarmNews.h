#pragma once
// What the alarm center tells every outlet of the acquisition feed: an alarm entered, left
// or was acknowledged. The center is the one place that decides it; an outlet that tells
// of alarms (publishing, a SCADA link, a history) passes these on and keeps no rule of its
// own. Plain data, copied freely.

#include <cstdint>
#include <string>

#include "model/AlarmTypes.h"
#include "model/ChannelRef.h"

namespace tvx {

struct AlarmNews {
    enum class Type : std::uint8_t { Entered, Left, Acknowledged };

    Type type = Type::Entered;
    std::uint64_t alarmId = 0;  // the alarm's own number (its entering event's), run-wide
    ChannelRef channel;
    AlarmKind kind = AlarmKind::High;
    std::int64_t timeMs = 0;  // wall clock: when it entered, left or was acknowledged
    float value = 0.0f;       // the reading then (acknowledged: the one that entered)
    float threshold = 0.0f;   // the threshold of `kind`
    LeaveReason reason = LeaveReason::None;  // Left
    // Acknowledged: by whom, from where, and when the alarm entered.
    std::string by;
    AckSource source = AckSource::Local;
    std::int64_t enteredMs = 0;
};

}  // namespace tvx
