#pragma once
// The operating modes of the station, and the view of the Acquisition mode.

namespace tvx {

enum class OperatingMode : int {
    Startup = 0,        // before the start-up scan has ended
    NoInstrument = 1,   // no Instrument found
    Configuration = 2,  // System Configuration: one Instrument's setup is shown
    Acquisition = 3,    // the Instruments stream their temperatures
};

// The value of SelectedInstrument (and of the view passed with a mode) that shows the
// acquisition view rather than one Instrument's setup.
inline constexpr int kAcquisitionView = 4;

}  // namespace tvx
