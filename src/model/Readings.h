#pragma once
// What travels from the acquisition thread to the user-interface thread.

#include <cstddef>
#include <cstdint>

namespace tvx {

// Marker temperatures.
inline constexpr float kNoReadingYet = -999.66f;   // nothing received since Acquisition started
inline constexpr float kChannelSilent = -999.22f;  // nothing received within the silence limit

// The 64 temperatures, slot-major (item k = slot x 16 + channel).
struct ReadingsRecord {
    float values[64];
};
static_assert(sizeof(ReadingsRecord) == 256);

// What the user-interface thread shows of one acquisition tick: the 64 temperatures and
// each channel's alarm state (1 above its high limit, -1 below its low limit, 0 inside),
// both slot-major. The alarm states travel with the readings, so the user interface never
// reads the acquisition thread's table, and a reading is always shown with its own state.
struct DisplayRecord {
    ReadingsRecord readings;
    std::int32_t alarmStates[64];
};
static_assert(sizeof(DisplayRecord) == 512);

// The moment of one data-log record.
struct TimeRecord {
    std::int32_t day;
    std::int32_t month;
    std::int32_t year;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
    double timestamp;  // seconds on the acquisition timer's clock
};
static_assert(sizeof(TimeRecord) == 32);
static_assert(offsetof(TimeRecord, timestamp) == 24);

// One data-log record: a tick's readings and its moment, queued as one item so that a
// time never travels without its readings.
struct LogRecord {
    TimeRecord time;
    ReadingsRecord readings;
};

}  // namespace tvx
