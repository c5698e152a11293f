#pragma once
// What the application core asks of the views' feed (the trend, thermometer, digital and
// analog views): set up at the start, refreshed and fed by the 100 ms tick. (The views'
// feed learns of the start of Acquisition and of the Instruments going from the acquisition
// feed.) The station hands the core one; without one (core tests, benchmarks) the core
// drives no views. Every call comes on the user-interface thread.

namespace tvx {

class AcquisitionViews {
  public:
    virtual ~AcquisitionViews() = default;

    // InitApplication, once the settings are loaded: the trend rate from TrendRate, its tick
    // counter at 0, no view open.
    virtual void initViews() = 0;
    // Once a second in Acquisition, after the tick has taken the newest readings: refreshes
    // the open value views. Returns true when a drawn channel is in alarm.
    virtual bool RefreshValueViews() = 0;
    // Every tick in Acquisition: counts towards the trend rate and plots a trend point when
    // one is due.
    virtual void countTrendTick() = 0;
};

}  // namespace tvx
