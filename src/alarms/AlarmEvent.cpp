/*
 * Builds the texts shown for alarm events: short labels, a one-line summary, a longer body, and
 * lines for entering, leaving and acknowledgement. The public functions share a few small
 * formatters, so a channel, value or rate reads the same in all of them. What is printed depends
 * on the kind: High and Low show a temperature, Rise a rate per minute, and Fault its cause,
 * because its value on entering is only a marker.
 */
#include "alarms/AlarmEvent.h"

#include <cstdio>
#include <ctime>

#include "platform/IsoTime.h"

namespace tvx {

namespace {

std::tm localTm(std::int64_t ms) {
    // Whole seconds only; the milliseconds are cut off, not rounded.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // The reentrant form fills the caller's struct, so threads formatting times do not share a
    // buffer.
    localtime_r(&seconds, &tm);
    return tm;
}

std::string valueText(float value, int unit) {
    // The largest float has 39 digits before the point; with sign, decimal and unit it still fits.
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(value), alarmUnitText(unit));
    return text;
}

std::string rateText(float value, int unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s/min", static_cast<double>(value),
                  alarmUnitText(unit));
    return text;
}

std::string channelText(const AlarmEvent& e) {
    return alarmChannelText(e.channel);
}

// A Rise threshold is a rate, so it needs the "/min" unit that the other kinds must not have.
std::string thresholdText(const AlarmEvent& e) {
    return e.kind == AlarmKind::Rise ? rateText(e.threshold, e.channel.unit)
                                     : valueText(e.threshold, e.channel.unit);
}

}  // namespace

std::string alarmChannelText(const ChannelRef& channel) {
    std::string s = "CH " + std::to_string(channel.globalChannel);
    // An unnamed channel gives "CH 12" with no trailing space.
    if (!channel.name.empty()) s += " " + channel.name;
    return s;
}

std::string alarmValueText(const AlarmEvent& e) {
    switch (e.kind) {
        case AlarmKind::Fault:
            return faultCauseText(e.cause, e.channel.instrument);
        case AlarmKind::Rise:
            return rateText(e.value, e.channel.unit);
        default:
            return valueText(e.value, e.channel.unit);
    }
}

const char* alarmUnitText(int unit) {
    // Only 1 selects Fahrenheit; every other number reads as Celsius.
    return unit == 1 ? "\u00b0F" : "\u00b0C";
}

const char* alarmKindText(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return "High alarm";
        case AlarmKind::Low:
            return "Low alarm";
        case AlarmKind::Fault:
            return "Sensor fault";
        case AlarmKind::Rise:
            return "Rise alarm";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// For a channel 12 named Oven at 105.3 this gives "High alarm: CH 12 Oven 105.3 °C".
std::string alarmSummary(const AlarmEvent& e) {
    return std::string(alarmKindText(e.kind)) + ": " + channelText(e) + " " + alarmValueText(e);
}

// Tells the limit that was crossed, not the reading, which alarmSummary() gives. A fault has no
// limit and tells its cause instead.
std::string alarmBody(const AlarmEvent& e) {
    std::string what;
    switch (e.kind) {
        case AlarmKind::High:
            what = "Above " + valueText(e.threshold, e.channel.unit);
            break;
        case AlarmKind::Low:
            what = "Below " + valueText(e.threshold, e.channel.unit);
            break;
        case AlarmKind::Fault:
            what = "Not watched: " + faultCauseText(e.cause, e.channel.instrument);
            break;
        case AlarmKind::Rise:
            what = "Rising " + rateText(e.threshold, e.channel.unit) + " or faster";
            break;
    }
    return what + " since " + alarmClockTime(e.timeMs) + " (Instrument " +
           std::to_string(e.channel.instrument) + ", channel " + std::to_string(e.channel.channel) +
           ")";
}

std::string alarmEventText(const AlarmEvent& e) {
    const std::string what = alarmKindText(e.kind);
    const std::string instrument = "Instrument " + std::to_string(e.channel.instrument) +
                                   " channel " + std::to_string(e.channel.channel);
    // The threshold is left out for a fault, which is not raised by crossing one.
    const std::string where = e.kind == AlarmKind::Fault
                                  ? " (" + instrument + ")"
                                  : " (threshold " + thresholdText(e) + ", " + instrument + ")";
    const std::string shelved = e.shelved ? " [shelved]" : "";
    if (e.type == AlarmEventType::Enter)
        return what + " entered: " + channelText(e) + " " + alarmValueText(e) + where + shelved;
    // These leavings carry no reading worth printing: the value may be a marker, as finish()
    // passes for Stopped. Printed, it would look like a measured temperature.
    const bool marker = e.reason == LeaveReason::Silent || e.reason == LeaveReason::NoReading ||
                        e.reason == LeaveReason::Stopped || e.kind == AlarmKind::Fault;
    const std::string value = e.kind == AlarmKind::Rise ? rateText(e.value, e.channel.unit)
                                                        : valueText(e.value, e.channel.unit);
    return what + " left (" + leaveReasonText(e.reason) + "): " + channelText(e) +
           (marker && !(e.kind == AlarmKind::Fault && e.reason == LeaveReason::ReadingsBack)
                ? std::string()
                : " " + value) +
           where + shelved;
}

// Takes the entering event, since both the name of the acknowledger and the entry time are read
// from it.
std::string alarmAckText(const AlarmEvent& enter) {
    return std::string(alarmKindText(enter.kind)) + " acknowledged by " + enter.acknowledgedBy +
           ": " + channelText(enter) + " (entered " + alarmClockTime(enter.timeMs) + ")";
}

std::string alarmDateTime(std::int64_t ms) {
    return isoLocalTime(ms, kIsoSpaced);
}

// Time of day without a date, so events a day apart can read the same.
std::string alarmClockTime(std::int64_t ms) {
    const std::tm tm = localTm(ms);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace tvx
