/*
 * Computes a channel's temperature from its settings and the elapsed time alone, keeping nothing
 * between calls; the factories only fill the fields that valueAt() reads.
 */
#include "instrument-sim/TemperatureSource.h"

#include <cmath>
#include <numbers>

namespace tvx {

double TemperatureSource::valueAt(std::chrono::microseconds t) const {
    // Must come before the amplitude test: ramp() leaves the amplitude at 0, which would return
    // the base unchanged.
    if (shape == Shape::Ramp)
        return base + ratePerMinute * std::chrono::duration<double>(t).count() / 60.0;
    if (amplitude == 0.0 || period.count() <= 0) return base;
    if (shape == Shape::Square) {
        const auto full = std::chrono::microseconds(period).count();
        // With a 60 s period, 29 s gives 58 < 60, the high value; 30 s gives the low one.
        return 2 * (t.count() % full) < full ? base + amplitude : base - amplitude;
    }
    // Floating-point durations keep the fraction of a period, which integer division would drop.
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

TemperatureSource TemperatureSource::square(double low, double high,
                                            std::chrono::milliseconds period) {
    // Low 20 and high 30 become base 25 and amplitude 5.
    return TemperatureSource{(low + high) / 2.0, (high - low) / 2.0, period, Shape::Square};
}

TemperatureSource TemperatureSource::ramp(double start, double perMinute) {
    TemperatureSource s{start, 0.0, std::chrono::milliseconds{60'000}, Shape::Ramp};
    s.ratePerMinute = perMinute;
    return s;
}

}  // namespace tvx
