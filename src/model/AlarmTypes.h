#pragma once
// The words every outlet of the alarms shares: which alarm (its kind, apart from whether it
// is active), why an alarm left, and who acknowledged it.

#include <cstdint>
#include <optional>

namespace tvx {

// Which alarm of a channel. A channel may have an active alarm of each kind.
enum class AlarmKind : std::uint8_t {
    High,  // above the high threshold
    Low,   // below the low threshold
};
inline constexpr int kAlarmKindCount = 2;

// The acquisition's number for the kind (the views' colour state): +1 high, -1 low.
[[nodiscard]] constexpr int alarmSide(AlarmKind kind) {
    return kind == AlarmKind::High ? 1 : -1;
}
// The kind of an acquisition alarm state; nullopt for 0 (no alarm).
[[nodiscard]] constexpr std::optional<AlarmKind> alarmKindOfSide(int side) {
    if (side > 0) return AlarmKind::High;
    if (side < 0) return AlarmKind::Low;
    return std::nullopt;
}
// "high" or "low": the limit of the kind, as the published messages name it.
[[nodiscard]] constexpr const char* alarmLimitName(AlarmKind kind) {
    return kind == AlarmKind::High ? "high" : "low";
}

// Why an alarm left.
enum class LeaveReason : std::uint8_t {
    None,         // it has not left
    BackInRange,  // the value came back inside its thresholds (by the hysteresis)
    OtherLimit,   // the value went straight across to the other threshold
    Silent,       // the channel went silent (-999.22)
    NoReading,    // the channel has no reading (-999.66: its Instrument was lost)
    Stopped,      // Acquisition ended
};

// "back in range", "silent", ...: why an alarm left, as the list, alarms.log and the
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
    }
    return "";
}

// Who acknowledged an alarm: this program's user (list or notification) or the plant
// (an acknowledgement received over the network).
enum class AckSource : std::uint8_t { Local, Remote };

}  // namespace tvx
