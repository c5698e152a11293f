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

}  // namespace tvx
