#pragma once
// What the alarm center tells every outlet of the acquisition feed: an alarm entered, left
// or was acknowledged, or a channel's alarms were shelved or unshelved. The center is the
// one place that decides it; an outlet that tells of alarms (publishing, a SCADA link, a
// history) passes these on and keeps no rule of its own. Plain data, copied freely.

#include <cstdint>
#include <string>

#include "model/AlarmTypes.h"
#include "model/ChannelRef.h"

namespace tvx {

struct AlarmNews {
    // Shelved / Unshelved concern the channel (`kind`, `value` and `threshold` say nothing);
    // `by` is who shelved or unshelved it (empty when a shelving ran out).
    enum class Type : std::uint8_t { Entered, Left, Acknowledged, Shelved, Unshelved };

    Type type = Type::Entered;
    std::uint64_t alarmId = 0;  // the alarm's own number (its entering event's), run-wide
    ChannelRef channel;
    AlarmKind kind = AlarmKind::High;
    std::int64_t timeMs = 0;  // wall clock: when it entered, left or was acknowledged
    // The reading then (acknowledged: the one that entered); a Rise alarm's rate of rise in
    // degrees per minute; a Fault alarm's marker reading.
    float value = 0.0f;
    float threshold = 0.0f;  // the threshold of `kind` (Rise: degrees per minute; Fault: 0)
    LeaveReason reason = LeaveReason::None;  // Left
    FaultCause cause = FaultCause::None;     // Fault
    bool shelved = false;                    // the channel's alarms were shelved when this happened
    // Acknowledged: by whom, from where, and when the alarm entered.
    std::string by;
    AckSource source = AckSource::Local;
    std::int64_t enteredMs = 0;
    // Shelved: until when (wall clock) and why (may be empty).
    std::int64_t untilMs = 0;
    std::string shelveReason;
};

}  // namespace tvx
