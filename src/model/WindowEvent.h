#pragma once
// What the widget that shows a feature's secondary window (the serial console, the Modbus
// settings dialog, the offset calibration panel) must do with it. The feature decides when
// its window opens, changes and closes; it tells its one listener, which reads what to show
// from the feature. Each feature says which of these it sends.

namespace tvx {

enum class WindowEvent {
    Opened,       // create the window unless it exists, then show it and make it active
    Raised,       // bring the existing window to the front and make it active
    Filled,       // show the feature's content anew (the console's title and selector, the
                  // Modbus dialog's state)
    TextWaiting,  // the console: text waits to be appended to the text box
    BusyChanged,  // the console: its busy flag changed
    Closed,       // discard the window
};

}  // namespace tvx
