#pragma once
// What a feature that finds Instruments by itself (serial devices plugged in later,
// rescans of a station without a screen) needs of the application core besides CoreState:
// whether it has Instruments, the scans it may start and when they end. The core
// implements it. User-interface thread only.

#include <functional>

namespace tvx {

class StationScans {
  public:
    virtual ~StationScans() = default;

    // Instruments registered now.
    [[nodiscard]] virtual int instrumentCount() const = 0;

    // Starts a scan of the station's own accord, which ends as the start-up scan does:
    // Acquisition when it finds Instruments, else "no Instrument" (no popup). A `quiet`
    // scan writes its event lines only when it finds an Instrument, and the ports that
    // cannot be used only when they differ from the last ones told. False when refused: a
    // scan or Acquisition runs, the start-up scan has not ended, or the program quits.
    [[nodiscard]] virtual bool startStationScan(bool quiet) = 0;

    // The user's scan command (the scan button's): refused as the button refuses.
    virtual void userScan() = 0;

    // Called after every scan has ended and the mode switch that follows it is done;
    // empty calls no one.
    virtual void setScanEndedListener(std::function<void()> listener) = 0;
};

}  // namespace tvx
