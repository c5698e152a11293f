#pragma once
// The published messages' payloads: UTF-8 JSON objects with ISO 8601 local times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/AlarmDesk.h"
#include "model/AlarmNews.h"
#include "model/ChannelRef.h"

namespace tvx {

// "2025-03-25T14:02:07.250+01:00": local time with milliseconds and the UTC offset.
[[nodiscard]] std::string isoLocalTime(std::int64_t msSinceEpoch);

// "°C" for unit 0, "°F" for unit 1 (the Instrument's Unit setting).
[[nodiscard]] const char* unitText(int unit);

// One channel's reading: channel/<global channel number>.
struct ChannelReading {
    std::int64_t timeMs = 0;
    ChannelRef channel;
    float value = 0.0f;  // or one of the two marker temperatures
    int alarm = 0;       // the channel's alarm: -1 low, 0 none, +1 high
};
// {"time","value","unit","alarm","name","instrument","channel"}; a marker gives value null
// and "state": "no reading" or "silent".
[[nodiscard]] std::string channelPayload(const ChannelReading& r);

// An alarm entering or leaving (the alarm center's news): alarm.
// {"time","channel","instrument","instrument_channel","name","value","unit","state",
//  "previous","kind","limit","threshold","shelved"} and, when leaving, "reason": "kind"
// (and "limit") is "high", "low", "fault" or "rise"; "state" and "previous" are the
// alarm's side (+1 high or any other kind, -1 low) and 0; "threshold" is the limit's value
// (a rise: degrees per minute, with "value" the rate and "unit" "°C/min"; a fault has no
// threshold but "cause": "silent", "Instrument 2 lost" or "no reading"); "shelved" is true
// while the channel's alarms are shelved. A marker reading (a fault, Acquisition ended)
// gives value null.
[[nodiscard]] std::string alarmPayload(const AlarmNews& a);

// An alarm acknowledged (in the program or by the plant): alarm, with "state":
// "acknowledged".
// {"time","channel","instrument","instrument_channel","name","value","unit","state":
//  "acknowledged","alarm","limit","threshold","by","entered"}.
[[nodiscard]] std::string alarmAcknowledgementPayload(const AlarmNews& a);

// A channel's alarms shelved or unshelved: alarm, with "state": "shelved" or "unshelved".
// {"time","channel","instrument","instrument_channel","name","state","shelved","by"} and,
// when shelved, "until" and "reason".
[[nodiscard]] std::string alarmShelvingPayload(const AlarmNews& a);

// The alarms that stand (active or unacknowledged), retained on alarms/active: a JSON list
// of {"channel","instrument","instrument_channel","name","kind","active","acknowledged",
// "shelved","entered","cleared","value","unit","threshold","unacknowledged"} ("cleared"
// null while active; a fault also "cause"); "[]" when none.
[[nodiscard]] std::string standingAlarmsPayload(const std::vector<StandingAlarm>& alarms);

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

}  // namespace tvx
