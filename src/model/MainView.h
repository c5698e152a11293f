#pragma once
// What the application logic shows on the main panel. The main window implements it;
// tests use a fake. The logic never reaches a widget any other way.

#include <string>

#include "model/LogFormat.h"

namespace tvx {

// Which commands the current operating mode allows.
struct ModeControls {
    bool viewsEnabled = false;           // the view buttons and their menu entries
    bool scanEnabled = true;             // scan and port-exclusion menu entries
    bool instrumentFileEnabled = false;  // save / reset of the selected Instrument's file
    bool consoleEnabled = true;          // the console button and its menu entry
    bool transfersEnabled = false;       // the relay-condition and temperature-log transfers
};

class MainView {
  public:
    virtual ~MainView() = default;

    // Appends text (ending in "\n" when it is a line) to the event log box.
    virtual void appendEventLog(const std::string& text) = 0;
    virtual void setStatusLine(const std::string& text) = 0;
    // The data-log target as the display rule shortens it.
    virtual void setLogTargetDisplay(const std::string& text) = 0;
    virtual void setLogInterval(double seconds) = 0;
    virtual void setRecordsLogged(double count) = 0;
    // Exactly one of the three is on.
    virtual void setStateControls(bool configuration, bool acquisition, bool logging) = 0;
    virtual void setModeControls(const ModeControls& controls) = 0;
    // The spreadsheet-log switch and the format switch for a log format.
    virtual void setSpreadsheetSwitches(LogFormat format) = 0;
    // Rebuilds the setup area from the records (selected Instrument or acquisition view).
    virtual void refreshSetupPanel() = 0;
    // Shows the latest readings (DisplayReadings) and alarm states in the acquisition view;
    // called once a second in Acquisition. A panel without readings ignores it.
    virtual void refreshReadings() {}
    // The acquisition button's animation frame, 1..6.
    virtual void setAcquisitionFrame(int frame) = 0;
    // The logging activity indicator, 0 (idle) or 1..12.
    virtual void setLoggingActivity(int step) = 0;
    // Enables or dims the controls that must not change during a logging run: the target
    // selection button, the logging interval and both spreadsheet switches.
    virtual void setLoggingSetupEnabled(bool enabled) = 0;
    // Opens the excluded-ports panel, filled from the settings' ExcludedPorts and
    // PortFlags with each port's device; it answers through Application::close_adv_port.
    virtual void openPortExclusionPanel() = 0;
    // Closes the excluded-ports panel without taking its values.
    virtual void closePortExclusionPanel() = 0;
    // Ends the event loop; the entry point then returns.
    virtual void quitEventLoop() = 0;
    // A scan started (true) or ended (false): while it runs, the controls of the commands
    // that refuse during a scan are dimmed (see Application::scanInProgress). The mode
    // controls set meanwhile apply once it has ended.
    virtual void setScanInProgress(bool scanning) {}
};

}  // namespace tvx
