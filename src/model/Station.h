#pragma once
// The station's data: the Instrument records, the settings, the event log, the
// Instrument files, the readings the user interface shows, and the acquisition feed that
// every outlet of the readings subscribes to (it carries the event log's lines too). The
// application core works on it, and the features (data log, views, console, publishing) read it;
// `main` hands the one station to each of them. The records and the settings are plain data: which
// thread may touch them when is said where they are used (the user-interface thread, except what
// the acquisition thread owns while its timer runs).

#include "model/AcquisitionFeed.h"
#include "model/DisplayedReadings.h"
#include "model/EventLog.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "model/Settings.h"

namespace tvx {

class Clock;
class Dialogs;
class MainView;
class UiTaskQueue;

class Station {
  public:
    // The event log shows its lines on `view` and hands those of other threads to
    // `uiTasks` (when given); the settings ask their questions through `dialogs` and find
    // the data folder with `sharedFolder`.
    Station(Clock& clock, Dialogs& dialogs, MainView& view, SharedFolderLocator sharedFolder,
            UiTaskQueue* uiTasks);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    InstrumentRecords records;
    Settings settings;
    AcquisitionFeed feed;
    EventLog eventLog;
    InstrumentFiles instrumentFiles;
    DisplayedReadings display;
};

}  // namespace tvx
