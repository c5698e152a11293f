#include "logging/DataLogRun.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "logging/SpreadsheetLogWriter.h"
#include "model/DataLogHost.h"
#include "model/DataLogWriter.h"
#include "model/MainView.h"
#include "model/Station.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/StringReplace.h"
#include "platform/UiThread.h"

namespace tvx {

DataLogRun::DataLogRun(DataLogHost& core, Station& station, MainView& view, Dialogs& dialogs,
                       Clock& clock, BusyCursor& cursor, SpreadsheetClient* spreadsheet,
                       SheetWorker::Mode spreadsheetMode)
    : m_core(core),
      m_station(station),
      m_view(view),
      m_dialogs(dialogs),
      m_clock(clock),
      m_cursor(cursor),
      m_textLog(station.records, station.settings, station.eventLog, dialogs, m_logStartTime,
                clock) {
    if (spreadsheet != nullptr) {
        m_sheetLog = std::make_unique<SpreadsheetLogWriter>(
            *spreadsheet, station.records, station.settings, station.eventLog, dialogs, clock,
            m_logStartTime, spreadsheetMode, &postToUiThread);
        m_sheetWriter = m_sheetLog.get();
    }
    m_core.setDataLog(this);
    m_station.feed.subscribe(this);
}

DataLogRun::~DataLogRun() {
    m_station.feed.unsubscribe(this);
    m_core.setDataLog(nullptr);
}

void DataLogRun::recordTaken(const FeedRecord& record) {
    readingsTaken(record.display.readings, record.tickSeconds);
}

// Replaces the built-in writers. The pointers are not owned and must stay valid while a log can
// run; null makes the next start fail.
void DataLogRun::setDataLogWriters(DataLogWriter* text, DataLogWriter* spreadsheet) {
    m_textWriter = text;
    m_sheetWriter = spreadsheet;
}

DataLogWriter* DataLogRun::writerFor(LogFormat format) const {
    return format == LogFormat::Text ? m_textWriter : m_sheetWriter;
}

DataLogWriter* DataLogRun::activeWriter() const {
    return writerFor(m_station.settings.record.LogFormat);
}

// Lays the writer's own failure over the stored state: a running or stopping log whose writer has
// aborted reads as Abort, although m_state still holds the old value. Code that must react to such
// failures has to ask here and not m_state.
LogState DataLogRun::state() const {
    const LogState s = m_state.get();
    if (s != LogState::Running && s != LogState::StopRequested) return s;
    const DataLogWriter* writer = activeWriter();
    return writer != nullptr && writer->aborted() ? LogState::Abort : s;
}

// --- The acquisition thread ------------------------------------------------------------

void DataLogRun::readingsTaken(const ReadingsRecord& readings, double t) {
    if (m_state.get() != LogState::Running) return;
    ++m_tickCounter;
    // With 5 ticks per record, four calls only count and the fifth writes. The limit is loaded on
    // each call, so a new interval takes effect during a run.
    if (m_tickCounter < m_ticksPerRecord.load()) return;
    const CalendarTime now = m_clock.localTime().value_or(CalendarTime{});
    // Zero stands for "not set yet": StartLogging() clears the start time and the first record of
    // the run supplies it.
    if (m_logStartTime.load() == 0.0) m_logStartTime = t;
    m_records.write(LogRecord{
        TimeRecord{now.day, now.month, now.year, now.hour, now.minute, now.second, t}, readings});
    m_tickCounter = 0;
}

// --- The core's start sequence and tick -------------------------------------------------

void DataLogRun::settingsLoaded() {
    m_tickCounter = 0;
    m_ticksPerRecord = ticksForPeriod(m_station.settings.record.LogInterval);
    m_recordsLogged = 0.0;
}

void DataLogRun::panelReady() {
    m_view.setRecordsLogged(m_recordsLogged);
}

void DataLogRun::serviceDataLog(int activityStep) {
    DataLogWriter* writer = activeWriter();
    switch (state()) {
        case LogState::StopRequested:
            m_state.set(LogState::Idle);
            if (writer != nullptr) {
                writer->close();
                countWritten(*writer, 0);
            }
            loggingStopped();
            break;
        case LogState::Abort:
            m_state.set(LogState::Idle);
            loggingStopped();
            break;
        case LogState::Running: {
            LogRecord record;
            bool failed = false;
            int accepted = 0;
            while (!failed && m_records.tryRead(record)) {
                if (writer == nullptr || writer->writeRecord(record.time, record.readings) != 0) {
                    failed = true;
                } else {
                    ++accepted;
                }
            }
            if (failed || writer == nullptr || writer->endOfTick() != 0) {
                m_state.set(LogState::Abort);
            }
            if (writer != nullptr)
                countWritten(*writer, accepted);
            else
                m_view.setRecordsLogged(m_recordsLogged);
            m_view.setLoggingActivity(activityStep);
            break;
        }
        case LogState::StartRequested: {
            // An opening that goes on in the background is asked again on later ticks.
            const int r = writer == nullptr ? -1
                          : m_openPending   ? writer->pollOpen()
                                            : writer->open();
            // The busy cursor shows while the target opens (a spreadsheet program starting);
            // the window stays live.
            if (r == kOpenInProgress && !m_openPending) m_cursor.setBusy(true);
            if (r != kOpenInProgress && m_openPending) m_cursor.setBusy(false);
            m_openPending = r == kOpenInProgress;
            if (m_openPending) break;
            if (r != 0) {
                m_state.set(LogState::Abort);
            } else {
                loggingStarted();
                m_state.set(LogState::Running);
            }
            break;
        }
        case LogState::Idle:
            break;
    }
}

void DataLogRun::countWritten(DataLogWriter& writer, int accepted) {
    const std::optional<int> written = writer.takeRecordsWritten();
    m_recordsLogged += written ? *written : accepted;
    m_view.setRecordsLogged(m_recordsLogged);
}

void DataLogRun::completeLogStopOnLeave() {
    // The timer is gone: finish whatever the run was doing at once.
    const LogState s = state();
    if (s == LogState::Idle) return;
    m_state.set(LogState::Idle);
    // A target still being opened is closed too, once its opening is done.
    if (s == LogState::Running || s == LogState::StopRequested ||
        (s == LogState::StartRequested && m_openPending)) {
        if (DataLogWriter* w = activeWriter()) {
            w->close();
            countWritten(*w, 0);
        }
    }
    if (m_openPending) m_cursor.setBusy(false);
    m_openPending = false;
    if (s != LogState::StartRequested) {
        loggingStopped();
    } else {
        m_view.setLoggingSetupEnabled(true);
    }
}

void DataLogRun::loggingStarted() {
    m_records.clear();
    m_station.eventLog.LogSystemEvent("Logging started");
    m_view.setStateControls(false, false, true);
    m_view.setLoggingSetupEnabled(false);
}

void DataLogRun::loggingStopped() {
    m_view.setStateControls(false, true, false);
    // Leftover records are dropped, so they cannot end up in the next log.
    m_records.clear();
    m_station.eventLog.LogSystemEvent("Logging stopped");
    m_view.setLoggingSetupEnabled(true);
    m_view.setLoggingActivity(0);
}

// --- The user's commands ---------------------------------------------------------------

void DataLogRun::StartLogging(bool loggingControl) {
    if (m_core.scanInProgress()) return;
    if (m_station.settings.LogTargetPath.size() < 2) {
        m_dialogs.message("Cannot Start", "No target file selected yet.");
        return;
    }
    if (m_core.operatingMode() != OperatingMode::Acquisition) return;
    const LogState s = state();
    if (s == LogState::Running && loggingControl) {
        m_state.set(LogState::StopRequested);
    } else if (s == LogState::Idle && !loggingControl) {
        if (m_core.enterAcquisition()) {
            if (DataLogWriter* w = activeWriter()) {
                w->setTargetPath(m_station.settings.LogTargetPath);
            }
            m_logStartTime = 0.0;
            m_state.set(LogState::StartRequested);
            // From here on the target, the format and the interval are the run's: an opening
            // that goes on in the background (a spreadsheet program starting) must not see
            // them change.
            m_view.setLoggingSetupEnabled(false);
        }
    }
}

// Called when the target changes. Starting a log does not reset the count, so a second run on the
// same target counts on.
void DataLogRun::showCountReset() {
    m_view.setLogTargetDisplay(logTargetDisplay(m_station.settings.LogTargetPath));
    m_recordsLogged = 0.0;
    m_view.setRecordsLogged(m_recordsLogged);
}

bool DataLogRun::setupLocked() const {
    return m_state.get() != LogState::Idle;
}

void DataLogRun::selectlogfile() {
    if (setupLocked()) return;
    std::string folder = personalFolder();
    const std::string& target = m_station.settings.LogTargetPath;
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
        case LogFormat::Xls:
            request.defaultName = "temperatures.xls";
            request.filter = "*.xls";
            break;
        case LogFormat::Xlsx:
            request.defaultName = "temperatures.xlsx";
            request.filter = "*.xlsx";
            break;
        case LogFormat::Text:
        default:  // a stored number of no format too
            request.defaultName = "temperatures.tem";
            request.filter = "*.tem";
            break;
    }
    const std::optional<std::string> chosen = m_dialogs.selectFile(request);
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    // The text log keeps its own extension.
    if (m_station.settings.record.LogFormat == LogFormat::Text &&
        std::filesystem::path(path).extension() != ".tem") {
        path += ".tem";
    }
    m_station.settings.setLogTargetPath(path);
    showCountReset();
}

void DataLogRun::EnDisDDE(SheetSwitch control, bool on) {
    SettingsRecord& r = m_station.settings.record;
    if (setupLocked()) {
        m_view.setSpreadsheetSwitches(r.LogFormat);  // the switches show what stays
        return;
    }
    std::string path = m_station.settings.LogTargetPath;
    for (const char* extension : {".tem", ".xlsx", ".xls"})
        path = string_replace(path, extension, "");

    if (r.LanguageConfirmed == 0) {
        // Enter answers English, Escape Cancel; Cancel asks again at the next change.
        switch (m_dialogs.question("Excel language",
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
            r.LogFormat = spreadsheetFormat(xlsx);
            if (r.LogInterval < 1.0f) {
                r.LogInterval = 1.0f;
                m_view.setLogInterval(r.LogInterval);
                m_ticksPerRecord = ticksForPeriod(r.LogInterval);
            }
        } else {
            withExtension(".tem");
            r.LogFormat = LogFormat::Text;
        }
    } else {
        withExtension(on ? ".xlsx" : ".xls");
        r.LogFormat = spreadsheetFormat(on);
        r.PreferXlsx = on ? 1 : 0;
    }
    m_view.setSpreadsheetSwitches(r.LogFormat);

    m_station.settings.setLogTargetPath(path);
    if (isSpreadsheetFormat(r.LogFormat)) {
        setFixedText(r.SheetLogPath, sizeof r.SheetLogPath, m_station.settings.LogTargetPath);
        r.SheetLogSequence = 0;
        r.SheetNextRow = 0;
    } else {
        setFixedText(r.TextLogPath, sizeof r.TextLogPath, m_station.settings.LogTargetPath);
        r.TextLogSequence = 0;
    }
    showCountReset();
}

void DataLogRun::set_acqui_speed(double value) {
    if (setupLocked()) {
        m_view.setLogInterval(m_station.settings.record.LogInterval);
        return;
    }
    // The control's value is held as float32, then divided in double precision.
    const double steps = std::max(static_cast<double>(static_cast<float>(value)), 0.0) / 0.2;
    const auto n = steps >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(steps);
    auto interval = static_cast<float>(0.2 * n);
    if (isSpreadsheetFormat(m_station.settings.record.LogFormat) && interval < 1.0f) {
        interval = 1.0f;
    }
    m_view.setLogInterval(interval);
    m_station.settings.record.LogInterval = interval;
    m_ticksPerRecord = ticksForPeriod(interval);
}

}  // namespace tvx
