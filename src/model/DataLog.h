#pragma once
// The data log as the application core drives it: the 100 ms tick serves it, and a switch
// out of Acquisition asks whether a run is going and ends it. The run itself (its state, its queue
// of records, the writers and the user's commands) lives with the data log; the core holds a
// pointer that the data log attaches through DataLogHost and does not own it.

#include "model/Readings.h"

namespace tvx {

class DataLog {
  public:
    virtual ~DataLog() = default;

    // User-interface thread. (The readings reach the data log through the station's
    // acquisition feed.)
    // InitApplication has loaded the settings: the record interval they hold, no record
    // logged yet.
    virtual void settingsLoaded() = 0;
    // SetupMainPanel: the main panel shows the count of records logged.
    virtual void panelReady() = 0;
    // The 100 ms tick in Acquisition: starts, writes, stops or ends the run as its state
    // says. `activityStep` (1..12) is what the logging activity indicator shows while a
    // run goes.
    virtual void serviceDataLog(int activityStep) = 0;
    // True while a run goes (LogState Running): leaving Acquisition asks the user first.
    [[nodiscard]] virtual bool running() const = 0;
    // The acquisition timer is gone: whatever the run was doing ends at once, and a target
    // that is open (or being opened) is closed with every record written so far.
    virtual void completeLogStopOnLeave() = 0;
    // The start-logging (`loggingControl` false) and stop-logging (true) presses.
    virtual void StartLogging(bool loggingControl) = 0;
};

}  // namespace tvx
