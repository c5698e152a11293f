#pragma once
// The words every outlet of the alarms shares: which alarm (its kind, apart from whether it
// is active), what a sensor fault is, why an alarm left, and who acknowledged it.

#include <cstdint>
#include <optional>
#include <string>

namespace tvx {

// Which alarm of a channel. A channel may have an active alarm of each kind.
enum class AlarmKind : std::uint8_t {
    High,   // above the high threshold
    Low,    // below the low threshold
    Fault,  // the channel is not watched any more: silent, its Instrument lost, no reading
    Rise,   // rising faster than its rate of rise (degrees per minute)
};
inline constexpr int kAlarmKindCount = 4;
inline constexpr AlarmKind kAlarmKinds[kAlarmKindCount] = {AlarmKind::High, AlarmKind::Low,
                                                           AlarmKind::Fault, AlarmKind::Rise};

// The acquisition's number for a threshold kind (the views' colour state): +1 high, -1 low.
// Fault and Rise have no side of their own: +1 (the alarm is on).
[[nodiscard]] constexpr int alarmSide(AlarmKind kind) {
    return kind == AlarmKind::Low ? -1 : 1;
}
// The kind of an acquisition alarm state; nullopt for 0 (no alarm).
[[nodiscard]] constexpr std::optional<AlarmKind> alarmKindOfSide(int side) {
    if (side > 0) return AlarmKind::High;
    if (side < 0) return AlarmKind::Low;
    return std::nullopt;
}
// "high", "low", "fault" or "rise": the kind as the published messages name it.
[[nodiscard]] constexpr const char* alarmKindName(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return "high";
        case AlarmKind::Low:
            return "low";
        case AlarmKind::Fault:
            return "fault";
        case AlarmKind::Rise:
            return "rise";
    }
    return "";
}
// The limit of the kind, as the published messages name it (the kind's name).
[[nodiscard]] constexpr const char* alarmLimitName(AlarmKind kind) {
    return alarmKindName(kind);
}
// "HIGH", "LOW", "FAULT", "RISE": the word that shows the kind beside its colour.
[[nodiscard]] constexpr const char* alarmStateWord(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return "HIGH";
        case AlarmKind::Low:
            return "LOW";
        case AlarmKind::Fault:
            return "FAULT";
        case AlarmKind::Rise:
            return "RISE";
    }
    return "";
}

// What a sensor fault is.
enum class FaultCause : std::uint8_t {
    None,
    Silent,          // the channel went silent (-999.22)
    InstrumentLost,  // its Instrument stopped answering (unplugged, powered off)
    NoReading,       // an enabled channel without a reading 30 s after Acquisition started
};

// "silent", "Instrument 2 lost", "no reading"; "" for None.
[[nodiscard]] inline std::string faultCauseText(FaultCause cause, int instrument) {
    switch (cause) {
        case FaultCause::Silent:
            return "silent";
        case FaultCause::InstrumentLost:
            return "Instrument " + std::to_string(instrument) + " lost";
        case FaultCause::NoReading:
            return "no reading";
        case FaultCause::None:
            break;
    }
    return "";
}

// Why an alarm left.
enum class LeaveReason : std::uint8_t {
    None,          // it has not left
    BackInRange,   // the value (a rise: its rate) came back inside its limit, by the hysteresis
    OtherLimit,    // the value went straight across to the other threshold
    Silent,        // (no longer given: a silent channel keeps its alarms and enters Fault)
    NoReading,     // (no longer given: likewise for an Instrument lost)
    Stopped,       // Acquisition ended by the user
    ReadingsBack,  // a sensor fault ended: the channel reads again
};

// "back in range", "readings back", ...: why an alarm left, as the list, alarms.log and the
// published messages say it; empty for None.
[[nodiscard]] constexpr const char* leaveReasonText(LeaveReason reason) {
    switch (reason) {
        case LeaveReason::None:
            return "";
        case LeaveReason::BackInRange:
            return "back in range";
        case LeaveReason::OtherLimit:
            return "crossed to the other threshold";
        case LeaveReason::Silent:
            return "silent";
        case LeaveReason::NoReading:
            return "no reading";
        case LeaveReason::Stopped:
            return "acquisition stopped";
        case LeaveReason::ReadingsBack:
            return "readings back";
    }
    return "";
}

// Who acknowledged an alarm: this program's user (list or notification) or the plant
// (an acknowledgement received over the network).
enum class AckSource : std::uint8_t { Local, Remote };

}  // namespace tvx
