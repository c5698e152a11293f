#pragma once
// One alarm event: a channel entering an alarm (high, low, sensor fault, rate of rise) or
// leaving it, as the
// alarm list, alarms.log, the notifications and the published acknowledgements show it,
// and the texts made from it. Plain data, copied freely.

#include <cstdint>
#include <string>

#include "model/AlarmTypes.h"
#include "model/ChannelRef.h"

namespace tvx {

// Whether an event is an alarm entering or leaving.
enum class AlarmEventType : std::uint8_t { Enter, Leave };

struct AlarmEvent {
    std::uint64_t id = 0;     // increases with every event of the run
    std::int64_t timeMs = 0;  // wall clock, milliseconds since the Unix epoch
    AlarmEventType type = AlarmEventType::Enter;
    AlarmKind kind = AlarmKind::High;  // the alarm that entered or left
    ChannelRef channel;
    float value = 0.0f;      // the reading; Rise: degrees per minute; Fault: a marker
    float threshold = 0.0f;  // the threshold of `kind` (Rise: degrees per minute)
    LeaveReason reason = LeaveReason::None;
    FaultCause cause = FaultCause::None;  // Fault: what the fault is
    bool shelved = false;       // the channel's alarms were shelved: recorded, not notified
    std::uint64_t enterId = 0;  // Leave: the Enter event it ends; Enter: its own id
    // Enter events only: the alarm has not left yet (else when it cleared); acknowledged,
    // by whom and when.
    bool active = false;
    std::int64_t clearedAtMs = 0;
    bool acknowledged = false;
    std::string acknowledgedBy;
    std::int64_t acknowledgedAtMs = 0;
};

// "°C" or "°F".
[[nodiscard]] const char* alarmUnitText(int unit);
// "High alarm", "Low alarm", "Sensor fault" or "Rise alarm".
[[nodiscard]] const char* alarmKindText(AlarmKind kind);
// "CH 12 Top oil".
[[nodiscard]] std::string alarmChannelText(const ChannelRef& channel);
// What an event's value says: "251.3 °C", "10.2 °C/min", "Instrument 2 lost".
[[nodiscard]] std::string alarmValueText(const AlarmEvent& e);

// The notification's and the announcement's text of an Enter event:
// "High alarm: CH 12 Top oil 251.3 °C", "Sensor fault: CH 12 Top oil silent",
// "Rise alarm: CH 12 Top oil 10.2 °C/min".
[[nodiscard]] std::string alarmSummary(const AlarmEvent& e);
// The notification's body: "Above 250.0 °C since 14:02:07 (Instrument 1, channel 12)",
// "Rising 5.0 °C/min or faster since ...", "No readings since ...".
[[nodiscard]] std::string alarmBody(const AlarmEvent& e);
// What happened, without the time: "High alarm entered: CH 12 Top oil 251.3 °C (threshold
// 250.0 °C, Instrument 1 channel 12)", "High alarm left (silent): CH 12 Top oil", ...
[[nodiscard]] std::string alarmEventText(const AlarmEvent& e);
// "High alarm acknowledged by alice: CH 12 Top oil (entered 14:02:07)".
[[nodiscard]] std::string alarmAckText(const AlarmEvent& enter);

// Local time "2025-03-25 14:02:07.250" and "14:02:07".
[[nodiscard]] std::string alarmDateTime(std::int64_t ms);
[[nodiscard]] std::string alarmClockTime(std::int64_t ms);

}  // namespace tvx
