/*
 * Computes a simulated channel temperature as a pure function of elapsed time, with the two
 * factories filling in the fields it reads.
 */
#include "instrument-sim/TemperatureSource.h"

#include <cmath>
#include <numbers>

namespace tvx {

double TemperatureSource::valueAt(std::chrono::microseconds t) const {
    if (amplitude == 0.0 || period.count() <= 0) return base;
    // Dividing as floating-point seconds keeps the fraction: 15 s into a 60 s period is phase
    // 0.25, the sine's peak.
    const double phase = std::chrono::duration<double>(t) / std::chrono::duration<double>(period);
    return base + amplitude * std::sin(2.0 * std::numbers::pi * phase);
}

TemperatureSource TemperatureSource::constant(double celsius) {
    return TemperatureSource{celsius, 0.0, std::chrono::milliseconds{60'000}};
}

TemperatureSource TemperatureSource::wave(double base, double amplitude,
                                          std::chrono::milliseconds period) {
    return TemperatureSource{base, amplitude, period};
}

}  // namespace tvx
