/*
 * Plays a spreadsheet program in memory, with a running flag, a table of open conversations, a set
 * of known workbook paths and a map of cells. A normal run goes launch(), connectProgram(),
 * openWorkbook() or createWorkbook(), connectWorkbook(), then cell calls on the workbook's handle.
 * Requests are recorded before their outcome is decided, so refused ones appear in the transcript
 * too. Counters set by the test make calls fail, and consume() uses them up. One mutex guards the
 * state and is released while the command hook or the disconnect handler runs.
 */
#include "testkit/ScriptedSpreadsheetClient.h"

#include <algorithm>

namespace tvx {

namespace {

std::string position(CellAddress cell) {
    return std::to_string(cell.row) + "," + std::to_string(cell.column);
}

const char* formatName(WorkbookFormat format) {
    return format == WorkbookFormat::Xlsx ? "xlsx" : "xls";
}

}  // namespace

std::string ScriptedSpreadsheetClient::Call::describe() const {
    switch (kind) {
        case Kind::Launch:
            return "Launch " + path;
        case Kind::ConnectProgram:
            return "Connect program";
        case Kind::OpenWorkbook:
            return "Open " + path + " (" + formatName(format) + ")";
        case Kind::CreateWorkbook:
            return "Create " + path + " (" + formatName(format) + ")";
        case Kind::Save:
            return "Save";
        case Kind::CloseWorkbook:
            return action == CloseAction::SaveChanges ? "Close saving" : "Close discarding";
        case Kind::Quit:
            return "Quit";
        case Kind::ConnectWorkbook:
            return "Connect " + path;
        case Kind::WriteCells: {
            std::string line = "Write " + position(at);
            if (cells.size() > 1) {
                // The last column is the first plus the count less one: six cells from 6,1 give
                // "6,1..6,6". One cell, or none, is shown without a range.
                line += ".." + position({at.row, at.column + static_cast<int>(cells.size()) - 1});
            }
            return line;
        }
        case Kind::ReadCell:
            return "Read " + position(at);
        case Kind::FitColumns:
            return "Fit columns " + std::to_string(at.column) + ".." + std::to_string(lastColumn);
        case Kind::Disconnect:
            return "Disconnect";
        case Kind::EndProgram:
            return "EndProgram";
    }
    // Reached only when kind holds no named value, since each enumerator returns above.
    return "?";
}

// These are the kinds that pass through command(), so the ones the hook and failCommands() act on.
// EndProgram is not among them, although it stops the program as Quit does.
bool ScriptedSpreadsheetClient::Call::isCommand() const {
    switch (kind) {
        case Kind::OpenWorkbook:
        case Kind::CreateWorkbook:
        case Kind::Save:
        case Kind::CloseWorkbook:
        case Kind::Quit:
            return true;
        default:
            return false;
    }
}

// Tells whether the present call must fail and counts a positive counter down: 2 gives true, true,
// then false. A negative counter is never changed, so it fails every time. Callers test it last,
// because asking already uses up one failure.
bool ScriptedSpreadsheetClient::consume(int& failures) {
    if (failures == 0) return false;
    if (failures > 0) --failures;
    return true;
}

int ScriptedSpreadsheetClient::launch(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::Launch, .path = path});
    int result = 0;
    if (!m_launchResults.empty()) {
        result = m_launchResults.front();
        m_launchResults.erase(m_launchResults.begin());
    }
    // A failed launch leaves the flag alone, so a program already running keeps running.
    if (result == 0) m_running = true;
    // Only a successful launch clears the error text. The other methods leave the older text in
    // place when they succeed.
    m_lastError = result == 0 ? "" : "cannot start " + path;
    return result;
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::connectProgram() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::ConnectProgram});
    // While the program is not running the counter is not touched, so scripted failures are kept
    // for attempts that could otherwise succeed.
    if (!m_running || consume(m_programConnectFailures)) {
        m_lastError = "no answer from the program";
        return -1;
    }
    // Handles start at 1 and are not reused, which leaves 0 free for "none" and -1 for failure.
    const Handle h = m_nextHandle++;
    m_open[h] = Conversation{true, {}};
    return h;
}

// Works in three steps: record the call and copy the hook under the lock, run the hook unlocked,
// then lock again to decide and act. The conversation is looked up after the hook, so a hook that
// drops it makes this very command fail.
int ScriptedSpreadsheetClient::command(Call call, const std::function<void()>& act) {
    // Both values are read first because the call is moved into m_calls below.
    const Kind kind = call.kind;
    const Handle program = call.conversation;
    std::function<void(Kind)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        hook = m_commandHook;
    }
    // Without the lock here, a hook may block a save while another thread still reads calls() or
    // transcript().
    if (hook) hook(kind);
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(program);
    // The index creates a counter of 0 for a kind never scripted, which means no failure. A
    // command on a wrong handle is refused before the counter is asked.
    if (it == m_open.end() || !it->second.program || consume(m_commandFailures[kind])) {
        m_lastError = "command refused";
        return -1;
    }
    // Runs under the lock, so `act` must change members directly; a public method would lock the
    // same mutex again.
    act();
    return 0;
}

// No file is looked for: the path only becomes known to connectWorkbook(), and only if the command
// is not refused.
int ScriptedSpreadsheetClient::openWorkbook(Handle program, const std::string& path,
                                            WorkbookFormat format) {
    return command(
        {.kind = Kind::OpenWorkbook, .conversation = program, .path = path, .format = format},
        [&] { m_workbooks.insert(path); });
}

int ScriptedSpreadsheetClient::createWorkbook(Handle program, const std::string& path,
                                              WorkbookFormat format) {
    return command(
        {.kind = Kind::CreateWorkbook, .conversation = program, .path = path, .format = format},
        [&] { m_workbooks.insert(path); });
}

int ScriptedSpreadsheetClient::save(Handle program) {
    return command({.kind = Kind::Save, .conversation = program}, [] {});
}

// The action is recorded but changes nothing else: the path stays known, and cells and
// conversations are kept.
int ScriptedSpreadsheetClient::closeWorkbook(Handle program, CloseAction action) {
    return command({.kind = Kind::CloseWorkbook, .conversation = program, .action = action}, [] {});
}

int ScriptedSpreadsheetClient::quit(Handle program) {
    // Open conversations stay in the table until disconnect() or dropConversation() removes them,
    // but new connects fail until a launch succeeds again.
    return command({.kind = Kind::Quit, .conversation = program}, [this] { m_running = false; });
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::connectWorkbook(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::ConnectWorkbook, .path = path});
    // The path must match the opened one character for character. The counter is asked last, so an
    // attempt on an unknown path does not use up a scripted failure.
    if (!m_running || m_workbooks.count(path) == 0 || consume(m_workbookConnectFailures[path])) {
        m_lastError = "no answer on " + path;
        return -1;
    }
    const Handle h = m_nextHandle++;
    m_open[h] = Conversation{false, path};
    return h;
}

int ScriptedSpreadsheetClient::writeCells(Handle workbook, CellAddress first,
                                          std::span<const SheetCell> cells) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::WriteCells,
                       .conversation = workbook,
                       .at = first,
                       .cells = std::vector<SheetCell>(cells.begin(), cells.end())});
    const auto it = m_open.find(workbook);
    // A program handle is refused here, as cells are reached only through a handle from
    // connectWorkbook().
    if (it == m_open.end() || it->second.program) {
        m_lastError = "no workbook conversation";
        return -1;
    }
    // With no cells this lies one column before `first`, for instance column 0 for a start in
    // column 1. It is therefore tested only when there are cells, and an empty write at a valid
    // address succeeds.
    const CellAddress last{first.row, first.column + static_cast<int>(cells.size()) - 1};
    if (!isInSheet(first) || (!cells.empty() && !isInSheet(last))) {
        m_lastError = "not a cell";
        return -1;
    }
    // Matched on the first cell only: a failure set for 6,1 hits the write 6,1..6,6 but not one
    // starting at 6,2. It returns before the loop, so a failed write stores nothing.
    if (const auto failing = m_writeFailures.find(first);
        failing != m_writeFailures.end() && consume(failing->second)) {
        m_lastError = "cells not written";
        return -1;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Stored by address alone, not per workbook: conversations with different workbooks share
        // these cells, and a later write replaces an earlier one.
        m_cells[{first.row, first.column + static_cast<int>(i)}] = cells[i];
    }
    return 0;
}

std::optional<CellValue> ScriptedSpreadsheetClient::readCell(Handle workbook, CellAddress at) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::ReadCell, .conversation = workbook, .at = at});
    const auto it = m_open.find(workbook);
    if (it == m_open.end() || it->second.program || !isInSheet(at)) return std::nullopt;
    // A preset wins over a written cell and is not used up. A preset of nullopt makes the read
    // fail even where something was written.
    if (const auto preset = m_readResults.find(at); preset != m_readResults.end()) {
        return preset->second;
    }
    if (const auto written = m_cells.find(at); written != m_cells.end()) {
        const SheetCell& c = written->second;
        // A text cell reads back without a number; the other kinds give their value along with the
        // text.
        return CellValue{c.text, c.kind == SheetCell::Kind::Text ? std::nullopt
                                                                 : std::optional<double>(c.value)};
    }
    return std::nullopt;
}

int ScriptedSpreadsheetClient::fitColumns(Handle workbook, int firstColumn, int lastColumn) {
    std::lock_guard lock(m_mutex);
    // Row 1 only fills the address; describe() prints just the columns for this kind.
    m_calls.push_back({.kind = Kind::FitColumns,
                       .conversation = workbook,
                       .at = {1, firstColumn},
                       .lastColumn = lastColumn});
    const auto it = m_open.find(workbook);
    if (it == m_open.end() || it->second.program) {
        m_lastError = "no workbook conversation";
        return -1;
    }
    return 0;
}

int ScriptedSpreadsheetClient::disconnect(Handle conversation) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::Disconnect, .conversation = conversation});
    // A scripted failure leaves the conversation open, so a later attempt with the same handle can
    // succeed. A handle no longer open gives -1 as well.
    if (consume(m_disconnectFailures)) return -1;
    return m_open.erase(conversation) != 0 ? 0 : -1;
}

// Needs no handle, runs no hook and cannot be refused, unlike quit(). Conversations stay in the
// table and the disconnect handler is not called.
void ScriptedSpreadsheetClient::endProgram() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({.kind = Kind::EndProgram});
    m_running = false;
}

void ScriptedSpreadsheetClient::setDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::string ScriptedSpreadsheetClient::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void ScriptedSpreadsheetClient::queueLaunchResult(int result) {
    std::lock_guard lock(m_mutex);
    m_launchResults.push_back(result);
}

// Replaces the counter instead of adding to it, so 0 cancels failures still pending. The other
// fail methods work the same way.
void ScriptedSpreadsheetClient::failProgramConnects(int attempts) {
    std::lock_guard lock(m_mutex);
    m_programConnectFailures = attempts;
}

void ScriptedSpreadsheetClient::failWorkbookConnects(const std::string& path, int attempts) {
    std::lock_guard lock(m_mutex);
    m_workbookConnectFailures[path] = attempts;
}

void ScriptedSpreadsheetClient::failCommands(Kind kind, int times) {
    std::lock_guard lock(m_mutex);
    m_commandFailures[kind] = times;
}

void ScriptedSpreadsheetClient::failWrites(CellAddress first, int times) {
    std::lock_guard lock(m_mutex);
    m_writeFailures[first] = times;
}

void ScriptedSpreadsheetClient::failDisconnects(int times) {
    std::lock_guard lock(m_mutex);
    m_disconnectFailures = times;
}

void ScriptedSpreadsheetClient::setReadResult(CellAddress cell, std::optional<CellValue> value) {
    std::lock_guard lock(m_mutex);
    m_readResults[cell] = std::move(value);
}

void ScriptedSpreadsheetClient::setCommandHook(std::function<void(Kind)> hook) {
    std::lock_guard lock(m_mutex);
    m_commandHook = std::move(hook);
}

// The handle is erased before the handler hears of it, so the handler finds it already closed. An
// unknown handle does nothing. Losing the last conversation also stops the program, which
// disconnect() does not do, so reconnecting then needs a launch first.
void ScriptedSpreadsheetClient::dropConversation(Handle conversation) {
    DisconnectHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_open.erase(conversation) == 0) return;
        if (m_open.empty()) m_running = false;
        handler = m_handler;
    }
    // Called unlocked so that the handler can use this client's methods.
    if (handler) handler(conversation);
}

std::vector<ScriptedSpreadsheetClient::Call> ScriptedSpreadsheetClient::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void ScriptedSpreadsheetClient::clearCalls() {
    std::lock_guard lock(m_mutex);
    // Only the record is emptied; cells, conversations and failure counters stay.
    m_calls.clear();
}

std::vector<std::string> ScriptedSpreadsheetClient::transcript() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const Call& c : m_calls) out.push_back(c.describe());
    return out;
}

std::vector<std::string> ScriptedSpreadsheetClient::commands() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const Call& c : m_calls) {
        if (c.isCommand()) out.push_back(c.describe());
    }
    return out;
}

int ScriptedSpreadsheetClient::count(Kind kind) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [kind](const Call& c) { return c.kind == kind; }));
}

// Looks at written cells only; a value from setReadResult() does not show here.
std::optional<SheetCell> ScriptedSpreadsheetClient::cell(CellAddress at) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cells.find(at);
    if (it == m_cells.end()) return std::nullopt;
    return it->second;
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::programConversation() const {
    std::lock_guard lock(m_mutex);
    // The map runs by rising handle, so among several program conversations the oldest still open
    // is returned.
    for (const auto& [h, c] : m_open) {
        if (c.program) return h;
    }
    return 0;
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::workbookConversation(
    const std::string& path) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [h, c] : m_open) {
        if (!c.program && c.path == path) return h;
    }
    return 0;
}

int ScriptedSpreadsheetClient::openConversations() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_open.size());
}

bool ScriptedSpreadsheetClient::programRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

}  // namespace tvx
