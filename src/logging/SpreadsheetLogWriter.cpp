/*
 * Logs readings to a workbook through a spreadsheet program, with state and settings handled by
 * the caller and the conversation run as jobs on m_worker. An opening posts runOpen, whose result
 * waits in m_outcome until pollOpen collects it. A written row posts its cells and asks for a
 * save; a failed save is left in m_saveError, and endOfTick then closes the log. endOfTick also
 * moves to a continuation workbook when the sheet is full and writes the rows held in m_backlog
 * meanwhile. m_shared guards the two results that the worker hands back.
 */
#include "logging/SpreadsheetLogWriter.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "logging/LoggedChannels.h"
#include "logging/TextLogWriter.h"
#include "model/EventLog.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "model/SheetAddress.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace tvx {

namespace {

using Handle = SpreadsheetClient::Handle;
using std::chrono::milliseconds;

// How long the destructor waits for a close in progress before it ends the program.
constexpr milliseconds kShutdownLimit{30000};

// Text longer than 159 characters is cut: snprintf returns the length it would have needed, so the
// clamp limits what is copied, and a negative error result gives an empty string.
std::string format(const char* fmt, auto... args) {
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    return std::string(
        buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// "%.*f" in the C locale, whatever the locale of the process.
std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so 400 characters also hold the sign,
    // the point and the one or two decimals used here.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// A number cell holds the number its text shows: a reading is single precision, and 60.8f
// would otherwise be stored as 60.799999237060547.
SheetCell number(double value, int decimals) {
    // Rounds by printing and reading back: 60.8f with 2 decimals becomes "60.80" and is stored as
    // 60.8. `shown` starts as the unrounded value, which stays if the text cannot be parsed.
    std::string text = fixed(value, decimals);
    double shown = value;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    return SheetCell{SheetCell::Kind::Number, std::move(text), shown, decimals};
}

SheetCell integer(int value) {
    return SheetCell{SheetCell::Kind::Number, std::to_string(value), static_cast<double>(value), 0};
}

// Day, month and year as a date cell; a date that does not exist stays text.
SheetCell dateCell(const TimeRecord& t) {
    const std::string text = format("%02d/%02d/%02d", t.day, t.month, t.year);
    using namespace std::chrono;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                             day{static_cast<unsigned>(t.day)}};
    // 31/02/2024 fails ok() and is kept as its text, and so is a date before 1900.
    if (!ymd.ok() || t.year < 1900) return SheetCell::label(text);
    // Day 0 of the spreadsheet calendar is 30/12/1899, 25569 days before 1/1/1970.
    const double serial = static_cast<double>(sys_days{ymd}.time_since_epoch().count()) + 25569.0;
    // For 01/01/2024 the count is 19723 days, so the cell holds 19723 + 25569 = 45292.
    return SheetCell{SheetCell::Kind::Date, text, serial, 0};
}

SheetCell timeCell(const TimeRecord& t) {
    const std::string text = format("%02d:%02d:%02d", t.hour, t.minute, t.second);
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 60) {
        return SheetCell::label(text);
    }
    // The cell holds the time as a fraction of a day: 06:30:00 is 23400 / 86400, about 0.2708.
    // Second 60 is accepted, so 23:59:60 gives exactly 1.0.
    const double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
    return SheetCell{SheetCell::Kind::Time, text, fraction, 0};
}

// The row a next-row cell names: its number, or the decimal number its text starts with;
// 1 when there is none or it lies outside 1..65001.
int nextRowFrom(const std::optional<CellValue>& value) {
    if (!value) return 1;
    double n = 0.0;
    if (value->number) {
        n = std::trunc(*value->number);
    } else {
        // After blanks and tabs the leading digits are read and the rest is ignored: "  12 rows"
        // gives 12. "row 12" gives 1, and so does "+12", because from_chars takes no plus sign.
        const std::string& t = value->text;
        std::size_t i = 0;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
        long long parsed = 0;
        const auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), parsed);
        if (ec != std::errc() || end == t.data() + i) return 1;
        n = static_cast<double>(parsed);
    }
    // The range test is negated so that NaN, which fails both comparisons, also falls back to 1.
    // 65001 is kept, 65002 is not.
    if (!(n >= 1.0 && n <= 65001.0)) return 1;
    return static_cast<int>(n);
}

// Covers the codes that runOpen passes to `fail`; a new code needs a case here, or the event log
// says just "failure".
const char* openFailure(int code) {
    switch (code) {
        case -3:
            return "the existing workbook cannot be opened";
        case -5:
            return "no channel is selected for logging";
        case -6:
            return "the spreadsheet program cannot be started or does not answer";
        case -7:
            return "the new workbook cannot be saved under the target name";
        case -8:
            return "no conversation with the workbook";
        default:
            return "failure";
    }
}

}  // namespace

SpreadsheetLogWriter::SpreadsheetLogWriter(SpreadsheetClient& client,
                                           const InstrumentRecords& records, Settings& settings,
                                           EventLog& log, Dialogs& dialogs, Clock& clock,
                                           const std::atomic<double>& logStartTime,
                                           SheetWorker::Mode mode, UiPoster toUi)
    : m_client(client),
      m_records(records),
      m_settings(settings),
      m_log(log),
      m_dialogs(dialogs),
      m_clock(clock),
      m_logStartTime(logStartTime),
      m_toUi(std::move(toUi)),
      m_worker(mode) {
    m_client.setDisconnectHandler([this](Handle conversation) {
        OnSpreadsheetDisconnect(conversation, kSheetTransactionDisconnect);
    });
}

SpreadsheetLogWriter::~SpreadsheetLogWriter() {
    // The handler captures `this`, so it is taken off before the members it uses are destroyed.
    m_client.setDisconnectHandler(nullptr);
    if (!m_worker.waitIdle(kShutdownLimit)) {
        // The program hangs: ending it makes every waiting call fail, so the worker ends.
        m_client.endProgram();
    }
    // Expires the watch, so jobs already handed to m_toUi return without touching this object when
    // they run later.
    m_alive.reset();
}

void SpreadsheetLogWriter::setTargetPath(std::string path) {
    m_target = std::move(path);
    // m_path is the workbook in use and changes with a rollover, while m_target stays as the base
    // from which continuation names are made.
    m_path = m_target;
}

bool SpreadsheetLogWriter::waitIdle(std::chrono::milliseconds limit) {
    return m_worker.waitIdle(limit);
}

void SpreadsheetLogWriter::toUi(std::function<void()> job) {
    if (!m_worker.threaded() || !m_toUi) {
        job();
        return;
    }
    // A job that arrives after the writer is gone does nothing.
    m_toUi([alive = m_aliveWatch, job = std::move(job)] {
        if (alive.lock()) job();
    });
}

// closeConversation calls this from the worker's job, so the line reaches m_log by way of toUi.
// The text moves into the job, which may run after the caller has returned.
void SpreadsheetLogWriter::logEvent(std::string text) {
    toUi([this, text = std::move(text)] { m_log.LogSystemEvent(text); });
}

// --- Opening -------------------------------------------------------------------------

SpreadsheetLogWriter::OpenJob SpreadsheetLogWriter::prepareOpen(const std::string& program) const {
    // Copies what runOpen needs out of the settings and the instrument records, so the worker does
    // not read them while the caller may be changing them.
    OpenJob job;
    job.program = program;
    job.path = m_path;
    // The file exists when it can be opened for reading.
    if (std::FILE* f = std::fopen(m_path.c_str(), "rb")) {
        job.exists = true;
        std::fclose(f);
    }
    job.rowLetter = m_settings.record.RowLetter;
    job.columnLetter = m_settings.record.ColumnLetter;
    for (const LoggedChannel& c : loggedChannels(m_records)) {
        const char* name = m_records.devFile[c.slot].Name[c.channel];
        job.serials.push_back(SheetCell::label(format(
            "%d(%s)", c.slot + 1, serialText(m_records.eeprom[c.slot].SerialNumber).c_str())));
        // strnlen stops after 17 bytes, so the name needs no terminating zero within them. Channel
        // index 2 named "Inlet" gives "3(Inlet)".
        job.names.push_back(SheetCell::label(format("%d(", c.channel + 1) +
                                             std::string(name, strnlen(name, 17)) + ")"));
        // With FirstChannel 16, channel index 2 gets the global number 16 + 2 + 1 = 19.
        job.numbers.push_back(integer(m_records.devFile[c.slot].FirstChannel + c.channel + 1));
    }
    return job;
}

// Returns 0 when open, kOpenInProgress while the worker is still busy, or a negative code. In
// inline mode the job has run before pollOpen is called, so the answer is final at once. A call
// while a log is open or opening is refused with -6 and changes nothing.
int SpreadsheetLogWriter::OpenSpreadsheetLog() {
    if (m_state != State::Closed) return -6;
    m_aborted = false;
    // The letters are copied at opening, so writeRow tests the same ones as runOpen even if the
    // settings change while the workbook is open.
    m_rowLetter = m_settings.record.RowLetter;
    m_columnLetter = m_settings.record.ColumnLetter;
    std::string program =
        fixedText(m_settings.record.SheetProgramPath, sizeof m_settings.record.SheetProgramPath);
    std::error_code ec;
    // With an error code, exists() answers false for a failed lookup instead of throwing, and the
    // user is then asked for the program.
    if (!std::filesystem::exists(program, ec)) {
        m_dialogs.message("File not found",
                          "Cannot locate your LibreOffice Calc application.\nPlease specify its "
                          "location ...");
        FileRequest request;
        request.title = "Find";
        request.defaultDirectory = "/usr/bin";
        request.defaultName = "soffice";
        request.mayCreate = false;
        const std::optional<std::string> chosen = m_dialogs.selectFile(request);
        if (!chosen || chosen->empty()) {
            // Where the office is not installed at all, say which package brings it.
            m_log.LogSystemEvent(format("Error %d opening spreadsheet log ", -6) + m_path + ": " +
                                 openFailure(-6) +
                                 " (no program chosen; LibreOffice Calc was "
                                 "not found at " +
                                 program + ": install the package libreoffice-calc)");
            return -6;
        }
        program = *chosen;
        // Kept in the settings record so that later openings, including those of a rollover, find
        // the program without asking again.
        setFixedText(m_settings.record.SheetProgramPath, sizeof m_settings.record.SheetProgramPath,
                     program);
    }

    OpenJob job = prepareOpen(program);
    {
        // Results of an earlier workbook are cleared before the job is posted; a leftover save
        // error would make endOfTick close the new workbook.
        std::lock_guard lock(m_shared);
        m_outcome.reset();
        m_saveError.reset();
    }
    m_state = State::Opening;
    m_worker.post([this, job = std::move(job)] {
        // The long conversation runs without the lock. m_shared is held just to store the result,
        // so a poll in the meantime returns promptly with kOpenInProgress.
        OpenOutcome outcome = runOpen(job);
        std::lock_guard lock(m_shared);
        m_outcome = std::move(outcome);
    });
    return pollOpen();
}

int SpreadsheetLogWriter::pollOpen() {
    if (m_state != State::Opening) return m_state == State::Open ? 0 : -6;
    std::optional<OpenOutcome> outcome;
    {
        std::lock_guard lock(m_shared);
        // Swapping empties m_outcome, so an opening is finished once and its handles have one
        // owner. A close that comes before this point finds them still in m_outcome.
        outcome.swap(m_outcome);
    }
    if (!outcome) return kOpenInProgress;
    return finishOpen(std::move(*outcome));
}

int SpreadsheetLogWriter::finishOpen(OpenOutcome outcome) {
    if (outcome.code != 0) {
        m_state = State::Closed;
        std::string line = format("Error %d opening spreadsheet log ", outcome.code) + m_path +
                           ": " + openFailure(outcome.code);
        if (!outcome.detail.empty()) line += " (" + outcome.detail + ")";
        m_log.LogSystemEvent(line);
        return outcome.code;
    }
    m_state = State::Open;
    m_system = outcome.system;
    m_workbook = outcome.workbook;
    m_settings.record.SheetNextRow = outcome.nextRow;
    // From here a disconnect from the other side ends the log. CloseSpreadsheetLog clears this
    // flag first, so that its own disconnects are not taken for the program going away.
    m_reactToDisconnect = true;
    return 0;
}

Handle SpreadsheetLogWriter::connectSystem() {
    // A program just launched may not answer yet: 20 attempts with 0.2 s after each failure allow
    // about 4 s of waiting, and then 0 reports that there is no conversation.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const Handle h = m_client.connectProgram();
        if (h > 0) return h;
        m_clock.delay(seconds(0.2));
    }
    return 0;
}

// Handles of 0 or less were not obtained and are skipped. quit is sent through the program
// conversation, so it comes before that one is disconnected; endProgram follows in every case,
// because without a conversation no quit can be sent.
void SpreadsheetLogWriter::abandon(Handle system, Handle workbook) {
    if (workbook > 0) m_client.disconnect(workbook);
    if (system > 0) {
        m_client.quit(system);
        m_client.disconnect(system);
    }
    m_client.endProgram();
}

SpreadsheetLogWriter::OpenOutcome SpreadsheetLogWriter::runOpen(const OpenJob& job) {
    OpenOutcome out;
    Handle workbook = 0;
    // Letters that name no cell leave every cell unwritten and unread; the last cell they
    // could not name is what went wrong.
    const bool lettersName = lettersNameCells(job.rowLetter, job.columnLetter);
    std::string unnamed;
    const auto fail = [&](int code, Handle system) {
        out.code = code;
        // The error text is read before abandon, whose own calls to the client could replace it.
        out.detail = unnamed.empty() ? m_client.lastError() : unnamed;
        abandon(system, workbook);
        return out;
    };
    const auto refuse = [&](CellAddress cell) {
        unnamed = "not a cell: " + cellItem(job.rowLetter, cell, job.columnLetter);
        return -1;
    };
    const auto write = [&](CellAddress first, const std::vector<SheetCell>& cells) {
        if (!lettersName) return refuse(first);
        return m_client.writeCells(workbook, first, cells);
    };
    const WorkbookFormat format = workbookFormatOf(job.path);

    // 1. The program.
    if (m_client.launch(job.program) != 0) return fail(-6, 0);
    // 2. The program conversation.
    const Handle system = connectSystem();
    if (system == 0) return fail(-6, 0);

    // 3. and 4. The workbook, and the row its header goes to.
    int row = 1;
    if (job.exists) {
        if (m_client.openWorkbook(system, job.path, format) != 0) return fail(-3, system);
        workbook = m_client.connectWorkbook(job.path);
        if (workbook <= 0) return fail(-8, system);
        std::optional<CellValue> next;
        if (lettersName) {
            next = m_client.readCell(workbook, {1, 3});
        } else {
            refuse({1, 3});
        }
        // Without a value in `next`, nextRowFrom gives 1 and the header goes to the top of the
        // sheet. A stored 120 puts the new header at row 120, below the rows already logged.
        row = nextRowFrom(next);
    } else {
        if (m_client.createWorkbook(system, job.path, format) != 0) return fail(-7, system);
        workbook = m_client.connectWorkbook(job.path);
        if (workbook <= 0) return fail(-8, system);
    }

    // 5. The next-row cell holds the header row until the first data row.
    write({1, 3}, {integer(row)});

    // 6. The maker line and the serial numbers; serial cells that fail go once more.
    write({row, 1}, {SheetCell::label("Kelmori, Inc.")});
    ++row;
    write({row, 1}, {SheetCell::label("Instrument(serial):")});
    // The three lists get one entry per logged channel, so an empty serial list means that nothing
    // is selected. The program is already running by now, and `fail` shuts it down again.
    if (job.serials.empty()) return fail(-5, system);
    if (write({row, 4}, job.serials) != 0) write({row, 4}, job.serials);
    ++row;

    // 7. Names, global numbers and the date and time labels, then a save.
    const auto labelledRow = [&](const char* label, const std::vector<SheetCell>& values) {
        write({row, 1}, {SheetCell::label(label)});
        write({row, 4}, values);
        ++row;
    };
    labelledRow("Channel name:", job.names);
    labelledRow("Channel #:", job.numbers);
    write({row, 1}, {SheetCell::label("dd/mm/yyyy"), SheetCell::label("hh:mm:ss")});
    ++row;
    // A failure here does not fail the opening; if the trouble lasts, the save after the first
    // data row reports it.
    m_client.save(system);

    out.system = system;
    out.workbook = workbook;
    // The header takes five rows: a new workbook starts at row 1 and gets its data from row 6, and
    // one continued at row 120 gets it from row 125.
    out.nextRow = row;
    return out;
}

// --- Rows ------------------------------------------------------------------------------

int SpreadsheetLogWriter::WriteSpreadsheetRow(const TimeRecord& time,
                                              const ReadingsRecord& readings) {
    if (m_state == State::Opening) {
        // A continuation workbook is being opened: the row follows once it is there.
        m_backlog.emplace_back(time, readings);
        return 0;
    }
    if (m_state != State::Open) return -1;
    writeRow(time, readings);
    return 0;
}

void SpreadsheetLogWriter::writeRow(const TimeRecord& t, const ReadingsRecord& r) {
    // This is a reference into the settings, so advancing it below also moves the stored position;
    // `row` keeps the number that this record is written to.
    int& next = m_settings.record.SheetNextRow;
    const int row = next;
    // The order of the cells fixes the columns: date, time and seconds in 1 to 3, readings from 4
    // on, under the names that runOpen wrote. The channels are selected anew for every row, so a
    // changed selection would shift the readings against the header.
    std::vector<SheetCell> cells;
    cells.push_back(dateCell(t));
    cells.push_back(timeCell(t));
    // Seconds since the start of the log: a stamp of 5001.5 with a start of 5000.0 is written as
    // "1.5".
    cells.push_back(number(t.timestamp - m_logStartTime.load(), 1));
    for (const LoggedChannel& c : loggedChannels(m_records)) {
        cells.push_back(number(static_cast<double>(r.values[c.index()]), 2));
    }
    ++next;
    const SheetCell nextRow = integer(next);
    // The jobs get copies of the handles, so they address the workbook this row belongs to even if
    // the members have been zeroed or replaced before they run.
    const Handle workbook = m_workbook;
    const Handle system = m_system;
    // Letters that name no cell write nothing; the saves go on all the same.
    if (lettersNameCells(m_rowLetter, m_columnLetter)) {
        m_worker.post([this, workbook, row, cells = std::move(cells), nextRow] {
            // The row is sent before the next-row cell moves on, so that cell does not point past
            // a row that has yet to be sent.
            m_client.writeCells(workbook, {row, 1}, cells);
            m_client.writeCells(workbook, {1, 3}, std::span(&nextRow, 1));
        });
    }
    m_worker.requestSave([this, system] { saveNow(system); });
}

void SpreadsheetLogWriter::saveNow(Handle system) {
    if (m_client.save(system) == 0) return;
    std::lock_guard lock(m_shared);
    // The first error is kept until endOfTick collects it, even if more saves fail before then.
    if (!m_saveError) m_saveError = m_client.lastError();
}

// Returns 0 while logging can go on, also during the opening of a continuation; any other value
// means that logging has ended. The rollover is settled first, so that the held rows are counted
// before the sheet is tested for being full.
int SpreadsheetLogWriter::endOfTick() {
    if (m_rollingOver) {
        const int r = pollOpen();
        if (r == kOpenInProgress) return 0;
        m_rollingOver = false;
        if (r != 0) {
            m_backlog.clear();
            m_log.LogSystemEvent(format("Error %d creating new logging file ", r) + m_path);
            m_log.LogSystemEvent("Logging to file cancelled");
            return r;
        }
        m_log.LogSystemEvent("Logging continues in " + m_path);
        // The held rows go out in the order they arrived; pollOpen has just set the handles and
        // SheetNextRow to those of the new workbook.
        for (const auto& [time, readings] : m_backlog) writeRow(time, readings);
        m_backlog.clear();
    }
    if (m_state != State::Open) return 0;
    std::optional<std::string> saveError;
    {
        std::lock_guard lock(m_shared);
        saveError.swap(m_saveError);
    }
    if (saveError) {
        std::string line = "Error saving workbook " + m_path;
        if (!saveError->empty()) line += ": " + *saveError;
        m_log.LogSystemEvent(line);
        m_log.LogSystemEvent("Logging to file cancelled");
        // The close makes up to five more attempts to save before it lets the workbook go.
        CloseSpreadsheetLog();
        return kSheetSaveFailed;
    }
    return RollOverSpreadsheet();
}

int SpreadsheetLogWriter::RollOverSpreadsheet() {
    // SheetNextRow is the first unused row. With a limit of 60000, for example, row 60000 is still
    // filled and the value 60001 starts the change.
    if (m_state != State::Open || m_settings.record.SheetNextRow <= m_rolloverRows) return 0;
    // The state must be Closed for OpenSpreadsheetLog to accept the call. The close job is also
    // queued ahead of the opening, so the old workbook is finished first.
    CloseSpreadsheetLog();
    // The continuation is a new workbook: a name that already holds a file is passed over.
    std::string next;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ++m_settings.record.SheetLogSequence;
        // Built from m_target rather than m_path, so a name derives from the original target and
        // not from the previous continuation. If 1000 names in a row are taken, the last one is
        // used and runOpen appends to that file.
        next = TextLogWriter::continuationName(m_target, m_settings.record.SheetLogSequence);
        std::error_code ec;
        if (!std::filesystem::exists(next, ec)) break;
    }
    m_settings.record.SheetNextRow = 0;
    m_settings.SaveSettings();
    m_path = next;
    const int r = OpenSpreadsheetLog();
    if (r == kOpenInProgress) {
        // Until endOfTick sees the opening finish, WriteSpreadsheetRow collects the rows in
        // m_backlog.
        m_rollingOver = true;
        return 0;
    }
    if (r != 0) {
        m_log.LogSystemEvent(format("Error %d creating new logging file ", r) + m_path);
        m_log.LogSystemEvent("Logging to file cancelled");
        return r;
    }
    m_log.LogSystemEvent("Logging continues in " + m_path);
    return 0;
}

// --- Closing ---------------------------------------------------------------------------

int SpreadsheetLogWriter::CloseSpreadsheetLog() {
    if (m_state == State::Closed) return 0;
    const bool opening = m_state == State::Opening;
    m_state = State::Closed;
    m_rollingOver = false;
    m_backlog.clear();
    m_reactToDisconnect = false;
    // closeConversation saves by itself, so a waiting request is dropped. Row jobs already posted
    // stay in the queue and run before the close.
    m_worker.cancelSave();
    Handle system = m_system;
    Handle workbook = m_workbook;
    m_system = 0;
    m_workbook = 0;
    m_worker.post([this, opening, system, workbook]() mutable {
        if (opening) {
            // The opening ran before this job: close what it opened.
            std::lock_guard lock(m_shared);
            // An outcome that pollOpen has not collected still holds the handles. A failed opening
            // has already been cleaned up by abandon, so code 0 is the one case left to close.
            if (m_outcome && m_outcome->code == 0) {
                system = m_outcome->system;
                workbook = m_outcome->workbook;
            }
            m_outcome.reset();
        }
        if (system > 0) closeConversation(system, workbook);
        // Set again after the conversation has been closed, so disconnects caused by the close
        // itself go unanswered.
        m_reactToDisconnect = true;
    });
    return 0;
}

void SpreadsheetLogWriter::closeConversation(Handle system, Handle workbook) {
    // Gives 0 at the first success, otherwise the last error. The pause follows every failed
    // attempt, so five attempts at 0.1 s add at most 0.5 s.
    const auto retry = [this](int attempts, double pause, const std::function<int()>& call) {
        int r = 0;
        for (int i = 0; i < attempts; ++i) {
            r = call();
            if (r == 0) return 0;
            m_clock.delay(seconds(pause));
        }
        return r;
    };
    // A step that fails does not stop the ones after it, so the program is still asked to quit.
    // The program conversation is disconnected last because the save, the closing of the workbook
    // and the quit are sent through it.
    int r = retry(5, 0.1, [&] { return m_client.save(system); });
    if (r != 0) logEvent(format("DDE Error %d during last save", r));
    r = retry(5, 0.1, [&] { return m_client.disconnect(workbook); });
    if (r != 0) logEvent(format("DisconnectFromDDEServer Error %d ", r));
    r = retry(5, 0.1, [&] { return m_client.closeWorkbook(system, CloseAction::SaveChanges); });
    if (r != 0) logEvent(format("DDE Error %d during CLOSE cmd", r));
    retry(8, 0.2, [&] { return m_client.quit(system); });
    m_client.disconnect(system);
}

// --- The other side going away ---------------------------------------------------------

int SpreadsheetLogWriter::OnSpreadsheetDisconnect(Handle conversation, int transaction) {
    if (transaction != kSheetTransactionDisconnect || !m_reactToDisconnect) return 0;
    // When the program goes, both conversations may report it. The first report sets the state to
    // Closed, and the second returns here.
    if (m_state != State::Open || conversation <= 0) return 0;
    if (conversation != m_system && conversation != m_workbook) return 0;
    m_aborted = true;
    const Handle system = m_system;
    const Handle workbook = m_workbook;
    m_state = State::Closed;
    m_system = 0;
    m_workbook = 0;
    m_backlog.clear();
    m_worker.cancelSave();
    // With the other side gone there is nothing to save or quit, so the job just releases the two
    // handles, after the row jobs queued before it.
    m_worker.post([this, system, workbook] {
        m_client.disconnect(workbook);
        m_client.disconnect(system);
    });
    return 0;
}

}  // namespace tvx
