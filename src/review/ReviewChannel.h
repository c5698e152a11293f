#pragma once
// One channel of a data log under review, as the log's header names it: the Instrument
// and its serial number, the channel's number within its Instrument, its name and its
// global number, the colour its trace is drawn in and, when an Instrument of the station
// tells it, its unit (the log does not record one). Plain value.

#include <cstdint>
#include <string>

#include "graph/TemperatureUnit.h"

namespace tvx {

struct ReviewChannel {
    int instrument = 0;  // from 1; 0 when the header does not say
    std::string serial;
    int channel = 0;          // within its Instrument, from 1; 0 when the header does not say
    std::string name;         // UTF-8
    int number = 0;           // the global channel number; 0 when the header does not say
    std::uint32_t color = 0;  // 0xRRGGBB
    int column = 0;           // the file column of its values, from 4 (the first that has one)
    int unit = -1;            // 0 Celsius, 1 Fahrenheit, -1 not known

    // "CH 7 Top oil", "CH 20" when it has no name, as the views and alarms name a channel;
    // "Column 5" only for a log whose header gives no channel number.
    [[nodiscard]] std::string label() const {
        if (number > 0) return "CH " + std::to_string(number) + (name.empty() ? "" : " " + name);
        return name.empty() ? "Column " + std::to_string(column) : name;
    }
    // "°C", "°F", or "" when not known.
    [[nodiscard]] std::string unitText() const { return temperatureUnitText(unit); }
    // The label and the unit: "CH 7 Top oil (°C)", a CSV column's title.
    [[nodiscard]] std::string headerText() const {
        return unit < 0 || unitText().empty() ? label() : label() + " (" + unitText() + ")";
    }
};

}  // namespace tvx
