#pragma once
// The published messages' payloads: UTF-8 JSON objects with ISO 8601 local times.

#include <cstdint>
#include <optional>
#include <string>

namespace tvx {

// "2025-03-25T14:02:07.250+01:00": local time with milliseconds and the UTC offset.
[[nodiscard]] std::string isoLocalTime(std::int64_t msSinceEpoch);

// "°C" for unit 0, "°F" for unit 1 (the Instrument's Unit setting).
[[nodiscard]] const char* unitText(int unit);

// One channel's reading: channel/<global channel number>.
struct ChannelReading {
    std::int64_t timeMs = 0;
    float value = 0.0f;  // or one of the two marker temperatures
    int unit = 0;
    int alarm = 0;  // -1 below the low limit, 0, +1 above the high limit
    std::string name;
    int instrument = 1;  // 1..4
    int channel = 1;     // 1..16 within the Instrument
};
// {"time","value","unit","alarm","name","instrument","channel"}; a marker gives value null
// and "state": "no reading" or "silent".
[[nodiscard]] std::string channelPayload(const ChannelReading& r);

// A channel entering or leaving an alarm state: alarm.
struct AlarmChange {
    std::int64_t timeMs = 0;
    int globalChannel = 1;
    int instrument = 1;
    int channel = 1;
    std::string name;
    float value = 0.0f;
    int unit = 0;
    int previous = 0;
    int state = 0;
    float low = 0.0f;  // the channel's alarm limits
    float high = 0.0f;
};
// {"time","channel","instrument","instrument_channel","name","value","unit","state",
//  "previous","limit","threshold"}: "limit" is "high" or "low", the limit crossed, and
// "threshold" its value.
[[nodiscard]] std::string alarmPayload(const AlarmChange& a);

// An alarm acknowledged (in the program or by the plant): alarm, with "state":
// "acknowledged".
struct AlarmAcknowledgement {
    std::int64_t timeMs = 0;     // when it was acknowledged
    std::int64_t enteredMs = 0;  // when the alarm entered
    int globalChannel = 1;
    int instrument = 1;
    int channel = 1;
    std::string name;
    float value = 0.0f;  // the value that entered the alarm
    int unit = 0;
    int alarm = 1;  // +1 high, -1 low
    float threshold = 0.0f;
    std::string by;
};
// {"time","channel","instrument","instrument_channel","name","value","unit","state":
//  "acknowledged","alarm","limit","threshold","by","entered"}.
[[nodiscard]] std::string alarmAcknowledgementPayload(const AlarmAcknowledgement& a);

// An acknowledgement sent by the plant on alarm/ack: {"channel":N} (a global channel
// number) or {"all":true}, with an optional "by" (who, at most 64 characters).
struct RemoteAcknowledgement {
    bool all = false;
    int channel = 0;
    std::string by;
};
// The acknowledgement in `payload`, or nullopt with the reason in `error`.
[[nodiscard]] std::optional<RemoteAcknowledgement> parseRemoteAcknowledgement(
    const std::string& payload, std::string* error);

// What a scan found in one slot: instrument/<n>.
struct InstrumentInfo {
    std::int64_t timeMs = 0;
    int instrument = 1;  // 1..4
    std::string model;
    std::string serial;
    int comPort = 0;
    std::string device;
    int channels = 0;
    int firstChannel = 1;         // global number of its first channel
    std::string calibrationDate;  // the Instrument's "YY/MM/DD" text
};
// {"time","instrument","model","serial","com_port","device","channels","first_channel",
//  "last_channel","calibration_date"}; the calibration date as "YYYY-MM-DD" when it reads
// as a date, else as the Instrument's text.
[[nodiscard]] std::string instrumentPayload(const InstrumentInfo& i);

// One event-log line: event.
[[nodiscard]] std::string eventPayload(std::int64_t timeMs, const std::string& text);

// The alarm state after a reading `value`, as the acquisition gives it: +1 above `high`,
// -1 below `low`, else 0; a marker temperature leaves `previous` unchanged.
[[nodiscard]] int nextAlarmState(int previous, float value, float low, float high);

}  // namespace tvx
