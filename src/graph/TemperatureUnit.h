#pragma once
// The symbol of an Instrument's temperature unit, as the views and exports print it after
// a value. Pure function, any thread.

namespace tvx {

// "°C" for unit 0 (Celsius), "°F" for unit 1 (Fahrenheit), UTF-8; "" for any other value
// (a unit that is not known).
[[nodiscard]] constexpr const char* temperatureUnitText(int unit) {
    switch (unit) {
        case 0:
            return "\u00b0C";
        case 1:
            return "\u00b0F";
        default:
            return "";
    }
}

}  // namespace tvx
