#pragma once
// What one simulated channel measures: a constant, or a slow sine around a base value.

#include <chrono>

namespace tvx {

struct TemperatureSource {
    double base = 25.0;                        // degrees Celsius
    double amplitude = 0.0;                    // degrees Celsius; 0 gives a constant
    std::chrono::milliseconds period{60'000};  // one full swing of the sine

    // Temperature in degrees Celsius at `t` after the Instrument was switched on.
    // A zero or negative period gives the base value. Pure; safe from any thread.
    [[nodiscard]] double valueAt(std::chrono::microseconds t) const;

    [[nodiscard]] static TemperatureSource constant(double celsius);
    [[nodiscard]] static TemperatureSource wave(double base, double amplitude,
                                                std::chrono::milliseconds period);
};

}  // namespace tvx
