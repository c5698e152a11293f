/*
 * Builds the station's members in declaration order: eventLog and instrumentFiles take
 * settings.DataFolder, so settings must come before them.
 */
#include "model/Station.h"

#include <utility>

namespace tvx {

Station::Station(Clock& clock, Dialogs& dialogs, MainView& view,
                 SharedFolderLocator sharedFolder, UiTaskQueue* uiTasks)
    : settings(dialogs, std::move(sharedFolder)),
      eventLog(clock, view, settings.DataFolder, uiTasks),
      instrumentFiles(records, settings.DataFolder, eventLog) {}

}  // namespace tvx
