/*
 * Builds the station's members and connects them; the settings come before the event log, which
 * needs their data folder, so their event sink is attached afterwards.
 */
#include "model/Station.h"

#include <utility>

namespace tvx {

Station::Station(Clock& clock, Dialogs& dialogs, MainView& view, SharedFolderLocator sharedFolder,
                 UiTaskQueue* uiTasks)
    : settings(dialogs, std::move(sharedFolder)),
      eventLog(clock, view, settings.DataFolder, uiTasks),
      instrumentFiles(records, settings.DataFolder, eventLog) {
    settings.setEventSink(&eventLog);
    eventLog.setListener([this](const std::string& text) { feed.tellEventLogged(text); });
}

}  // namespace tvx
