// The user's commands of the data log: choosing the target, starting and stopping a run.

#include <filesystem>

#include "app/Application.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

// Asks for a change of the log state and never makes it itself: true while running requests a
// stop, false while idle requests a start. Any other pairing, such as a start while an earlier
// stop is still pending, changes nothing.
void Application::StartLogging(bool loggingControl) {
    if (scanInProgress()) return;
    // Tested before the mode, so the user hears of a missing target outside Acquisition too. A
    // path of one character counts as none.
    if (m_station.settings.LogTargetPath.size() < 2) {
        dialogs().message("Cannot Start", "No target file selected yet.");
        return;
    }
    if (m_operatingMode != OperatingMode::Acquisition) return;
    const int state = LogState.get();
    if (state == kLogRunning && loggingControl) {
        LogState.set(kLogStopRequested);
    } else if (state == kLogIdle && !loggingControl) {
        // The mode is already Acquisition here, but the switch is asked for again with the
        // acquisition view; a non-zero result leaves the log idle.
        if (SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView) == 0) {
            if (DataLogWriter* w = activeWriter()) w->setTargetPath(m_station.settings.LogTargetPath);
            // The target and the zeroed start time are set ahead of the state, so whatever acts on
            // the start request finds both ready.
            LogStartTime = 0.0;
            LogState.set(kLogStartRequested);
        }
    }
}

void Application::selectlogfile() {
    std::string folder = personalFolder();
    const std::string& target = m_station.settings.LogTargetPath;
    // The dialog opens in the last target's folder when that still exists: "/data/run/a.tem" gives
    // "/data/run". A missing folder, or an empty part as from "/a.tem", leaves the personal
    // folder.
    if (target.size() > 4) {
        const auto slash = target.rfind('/');
        const std::string part = slash == std::string::npos ? target : target.substr(0, slash);
        std::error_code ec;
        if (std::filesystem::is_directory(part, ec)) folder = part;
    }
    FileRequest request;
    request.title = "Select logging file";
    request.defaultDirectory = folder;
    switch (m_station.settings.record.LogFormat) {
        case 1:
            request.defaultName = "temperatures.xls";
            request.filter = "*.xls";
            break;
        case 2:
            request.defaultName = "temperatures.xlsx";
            request.filter = "*.xlsx";
            break;
        default:
            request.defaultName = "temperatures.tem";
            request.filter = "*.tem";
            break;
    }
    const std::optional<std::string> chosen = dialogs().selectFile(request);
    // A cancelled dialog keeps both the old target and its record count.
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    // The text log keeps its own extension.
    if (m_station.settings.record.LogFormat == 0 && std::filesystem::path(path).extension() != ".tem")
        path += ".tem";
    m_station.settings.setLogTargetPath(path);
    m_view.setLogTargetDisplay(logTargetDisplay(m_station.settings.LogTargetPath));
    recordsLogged = 0.0;
    m_view.setRecordsLogged(recordsLogged);
}

// Two switches share this: Spreadsheet chooses between text (LogFormat 0) and a sheet, the other
// between xlsx (2) and xls (1), which also turns text logging into sheet logging. The target's
// extension follows the format.
void Application::EnDisDDE(SheetSwitch control, bool on) {
    SettingsRecord& r = m_station.settings.record;
    std::string path = m_station.settings.LogTargetPath;
    // ".xlsx" must come before ".xls": taking ".xls" out of "run.xlsx" first would leave "runx".
    for (const char* extension : {".tem", ".xlsx", ".xls"})
        path = string_replace(path, extension, "");

    // Cancel keeps the present letters, and the change of format below still goes ahead.
    if (r.LanguageConfirmed == 0) {
        // Enter answers English, Escape Cancel; Cancel asks again at the next change.
        switch (dialogs().question("Excel language",
                                   "Please confirm the language setting of your Excel program",
                                   {"English", "Francais", "Cancel"})) {
            case 1:
                r.RowLetter = 'R';
                r.ColumnLetter = 'C';
                r.LanguageConfirmed = 1;
                break;
            case 2:
                r.RowLetter = 'L';
                r.ColumnLetter = 'C';
                r.LanguageConfirmed = 1;
                break;
            default:
                break;
        }
    }

    // A path of 4 characters or less gets no extension.
    const auto withExtension = [&path](const char* extension) {
        if (path.size() > 4) path += extension;
    };
    if (control == SheetSwitch::Spreadsheet) {
        if (on) {
            const bool xlsx = r.PreferXlsx == 1;
            withExtension(xlsx ? ".xlsx" : ".xls");
            r.LogFormat = xlsx ? 2 : 1;
            // A sheet gets at most one record a second: 0.5 is raised to 1.0, and the display and
            // the tick count follow. Going back to text keeps the raised interval.
            if (r.LogInterval < 1.0f) {
                r.LogInterval = 1.0f;
                m_view.setLogInterval(r.LogInterval);
                TicksPerRecord = ticksForPeriod(r.LogInterval);
            }
        } else {
            withExtension(".tem");
            r.LogFormat = 0;
        }
    } else {
        withExtension(on ? ".xlsx" : ".xls");
        r.LogFormat = on ? 2 : 1;
        r.PreferXlsx = on ? 1 : 0;
    }
    m_view.setSpreadsheetSwitches(r.LogFormat);

    m_station.settings.setLogTargetPath(path);
    // Each kind of log remembers its own path and counters; only those of the kind now chosen
    // start over.
    if (r.LogFormat == 1 || r.LogFormat == 2) {
        setFixedText(r.SheetLogPath, sizeof r.SheetLogPath, m_station.settings.LogTargetPath);
        r.SheetLogSequence = 0;
        r.SheetNextRow = 0;
    } else {
        setFixedText(r.TextLogPath, sizeof r.TextLogPath, m_station.settings.LogTargetPath);
        r.TextLogSequence = 0;
    }
    m_view.setLogTargetDisplay(logTargetDisplay(m_station.settings.LogTargetPath));
    recordsLogged = 0.0;
    m_view.setRecordsLogged(recordsLogged);
}

}  // namespace tvx
