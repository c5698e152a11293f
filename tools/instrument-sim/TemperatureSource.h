#pragma once
// What one simulated channel measures: a constant, a slow sine around a base value, a
// square wave that jumps between two values (a channel flapping across a threshold), or a
// ramp that rises (or falls) steadily from a start value (a cooling failure).

#include <chrono>

namespace tvx {

struct TemperatureSource {
    enum class Shape { Sine, Square, Ramp };

    double base = 25.0;                        // degrees Celsius
    double amplitude = 0.0;                    // degrees Celsius; 0 gives a constant
    std::chrono::milliseconds period{60'000};  // one full swing
    // Sine: base + amplitude * sin. Square: base + amplitude for the first half of each
    // period, base - amplitude for the second half.
    // Ramp: base + rate * minutes since the Instrument was switched on.
    Shape shape = Shape::Sine;
    double ratePerMinute = 0.0;  // Ramp: degrees Celsius per minute

    // Temperature in degrees Celsius at `t` after the Instrument was switched on.
    // A zero or negative period gives the base value. Pure; safe from any thread.
    [[nodiscard]] double valueAt(std::chrono::microseconds t) const;

    [[nodiscard]] static TemperatureSource constant(double celsius);
    [[nodiscard]] static TemperatureSource wave(double base, double amplitude,
                                                std::chrono::milliseconds period);
    // `high` for the first half of every period, `low` for the second.
    [[nodiscard]] static TemperatureSource square(double low, double high,
                                                  std::chrono::milliseconds period);
    // `start` at switch-on, changing by `perMinute` degrees every minute.
    [[nodiscard]] static TemperatureSource ramp(double start, double perMinute);
};

}  // namespace tvx
