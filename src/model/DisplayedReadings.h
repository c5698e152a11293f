#pragma once
// The newest readings the user interface shows, as the last record the core's 100 ms tick
// took from DisplayQueue left them. The core writes them; the views' feed and the main
// panel's readings column read them. Plain data, user-interface thread only.

#include <array>
#include <cstdint>

#include "model/Readings.h"

namespace tvx {

struct DisplayedReadings {
    // The 64 temperatures, slot-major (slot x 16 + channel).
    ReadingsRecord DisplayReadings{};
    // Their channels' alarm states: 1 above the high limit, -1 below the low limit, 0 inside.
    std::array<std::int32_t, 64> DisplayAlarmStates{};
};

}  // namespace tvx
