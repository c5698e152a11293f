#pragma once
#include "platform/Clock.h"

namespace tvx {

// The real clock: std::chrono::steady_clock, std::this_thread::sleep_for and localtime_r.
class SystemClock final : public Clock {
  public:
    [[nodiscard]] TimePoint now() const override;
    void delay(Duration d) override;
    [[nodiscard]] std::optional<CalendarTime> localTime() const override;
    [[nodiscard]] std::int64_t wallClockMs() const override;
};

}  // namespace tvx
