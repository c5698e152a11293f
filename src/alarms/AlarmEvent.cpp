#include "alarms/AlarmEvent.h"

#include <cstdio>
#include <ctime>

#include "platform/IsoTime.h"

namespace tvx {

namespace {

std::tm localTm(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

std::string valueText(float value, int unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(value), alarmUnitText(unit));
    return text;
}

std::string channelText(const AlarmEvent& e) {
    std::string s = "CH " + std::to_string(e.channel.globalChannel);
    if (!e.channel.name.empty()) s += " " + e.channel.name;
    return s;
}

}  // namespace

const char* alarmUnitText(int unit) {
    return unit == 1 ? "\u00b0F" : "\u00b0C";
}

const char* alarmKindText(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return "High alarm";
        case AlarmKind::Low:
            return "Low alarm";
    }
    return "";
}

std::string alarmSummary(const AlarmEvent& e) {
    return std::string(alarmKindText(e.kind)) + ": " + channelText(e) + " " +
           valueText(e.value, e.channel.unit);
}

std::string alarmBody(const AlarmEvent& e) {
    return std::string(e.kind == AlarmKind::High ? "Above " : "Below ") +
           valueText(e.threshold, e.channel.unit) + " since " + alarmClockTime(e.timeMs) +
           " (Instrument " + std::to_string(e.channel.instrument) + ", channel " +
           std::to_string(e.channel.channel) + ")";
}

std::string alarmEventText(const AlarmEvent& e) {
    const int unit = e.channel.unit;
    const std::string what = alarmKindText(e.kind);
    const std::string where = " (threshold " + valueText(e.threshold, unit) + ", Instrument " +
                              std::to_string(e.channel.instrument) + " channel " +
                              std::to_string(e.channel.channel) + ")";
    if (e.type == AlarmEventType::Enter)
        return what + " entered: " + channelText(e) + " " + valueText(e.value, unit) + where;
    const bool marker = e.reason == LeaveReason::Silent || e.reason == LeaveReason::NoReading ||
                        e.reason == LeaveReason::Stopped;
    return what + " left (" + leaveReasonText(e.reason) + "): " + channelText(e) +
           (marker ? std::string() : " " + valueText(e.value, unit)) + where;
}

std::string alarmAckText(const AlarmEvent& enter) {
    return std::string(alarmKindText(enter.kind)) + " acknowledged by " + enter.acknowledgedBy +
           ": " + channelText(enter) + " (entered " + alarmClockTime(enter.timeMs) + ")";
}

std::string alarmDateTime(std::int64_t ms) {
    return isoLocalTime(ms, kIsoSpaced);
}

std::string alarmClockTime(std::int64_t ms) {
    const std::tm tm = localTm(ms);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace tvx
