#pragma once
// One channel of a data log under review, as the log's header names it: the Instrument
// and its serial number, the channel's number within its Instrument, its name and its
// global number, and the colour its trace is drawn in. Plain value.

#include <cstdint>
#include <string>

namespace tvx {

struct ReviewChannel {
    int instrument = 0;  // from 1; 0 when the header does not say
    std::string serial;
    int channel = 0;          // within its Instrument, from 1; 0 when the header does not say
    std::string name;         // UTF-8
    int number = 0;           // the global channel number; 0 when the header does not say
    std::uint32_t color = 0;  // 0xRRGGBB

    // "CH:7 - Top oil", as the trend's legend names a channel.
    [[nodiscard]] std::string label() const {
        return "CH:" + std::to_string(number) + " - " + name;
    }
};

}  // namespace tvx
