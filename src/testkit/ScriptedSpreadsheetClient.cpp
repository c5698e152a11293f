#include "testkit/ScriptedSpreadsheetClient.h"

#include "model/SheetAddress.h"

namespace tvx {

bool ScriptedSpreadsheetClient::consume(std::map<std::string, int>& failures,
                                        const std::string& key) {
    for (auto& [prefix, count] : failures) {
        if (count == 0 || key.rfind(prefix, 0) != 0) continue;
        if (count > 0) --count;
        return true;
    }
    return false;
}

bool ScriptedSpreadsheetClient::consume(int& failures) {
    if (failures == 0) return false;
    if (failures > 0) --failures;
    return true;
}

int ScriptedSpreadsheetClient::launch(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::Launch, 0, path, {}, {}});
    int result = 0;
    if (!m_launchResults.empty()) {
        result = m_launchResults.front();
        m_launchResults.erase(m_launchResults.begin());
    }
    if (result == 0) m_running = true;
    m_lastError = result == 0 ? "" : "cannot start " + path;
    return result;
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::connect(const std::string& service,
                                                             const std::string& topic) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::Connect, 0, topic, {}, {}});
    const bool known = topic == "system" || m_workbooks.count(topic) != 0;
    if (!m_running || service != "excel" || !known || consume(m_connectFailures, topic)) {
        m_lastError = "no answer on " + topic;
        return -1;
    }
    const Handle h = m_nextHandle++;
    m_open[h] = topic;
    return h;
}

int ScriptedSpreadsheetClient::execute(Handle conversation, const std::string& command,
                                       std::chrono::milliseconds timeout) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({Call::Kind::Execute, conversation, command, {}, timeout});
        hook = m_commandHook;
    }
    if (hook) hook(command);
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(conversation);
    const std::optional<SheetCommand> parsed = parseSheetCommand(command);
    if (it == m_open.end() || it->second != "system" || !parsed ||
        consume(m_commandFailures, command)) {
        m_lastError = "command refused: " + command;
        return -1;
    }
    switch (parsed->name) {
        case SheetCommand::Name::Open:
        case SheetCommand::Name::SaveAs:
            m_workbooks.insert(parsed->argument);
            break;
        case SheetCommand::Name::Quit:
            m_running = false;
            break;
        default:
            break;
    }
    return 0;
}

int ScriptedSpreadsheetClient::poke(Handle conversation, std::span<const ItemWrite> cells,
                                    std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::Poke, conversation, cells.empty() ? "" : cells[0].item,
                       std::vector<ItemWrite>(cells.begin(), cells.end()), timeout});
    const auto it = m_open.find(conversation);
    if (it == m_open.end() || it->second == "system" ||
        consume(m_pokeFailures, cells.empty() ? std::string() : cells[0].item)) {
        m_lastError = "cells not written";
        return -1;
    }
    for (const ItemWrite& w : cells) {
        if (!parseCellItem(w.item)) return -1;
    }
    for (const ItemWrite& w : cells) m_cells[w.item] = w.cell;
    return 0;
}

std::optional<ItemValue> ScriptedSpreadsheetClient::read(Handle conversation,
                                                         const std::string& item,
                                                         std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::Read, conversation, item, {}, timeout});
    const auto it = m_open.find(conversation);
    if (it == m_open.end() || it->second == "system") return std::nullopt;
    if (const auto preset = m_readResults.find(item); preset != m_readResults.end()) {
        return preset->second;
    }
    if (const auto written = m_cells.find(item); written != m_cells.end()) {
        const SheetCell& c = written->second;
        return ItemValue{c.text, c.kind == SheetCell::Kind::Text ? std::nullopt
                                                                 : std::optional<double>(c.value)};
    }
    return std::nullopt;
}

int ScriptedSpreadsheetClient::disconnect(Handle conversation) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::Disconnect, conversation, "", {}, {}});
    if (consume(m_disconnectFailures)) return -1;
    return m_open.erase(conversation) != 0 ? 0 : -1;
}

void ScriptedSpreadsheetClient::endProgram() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({Call::Kind::EndProgram, 0, "", {}, {}});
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

void ScriptedSpreadsheetClient::failConnects(const std::string& topic, int attempts) {
    std::lock_guard lock(m_mutex);
    m_connectFailures[topic] = attempts;
}

void ScriptedSpreadsheetClient::failCommands(const std::string& prefix, int times) {
    std::lock_guard lock(m_mutex);
    m_commandFailures[prefix] = times;
}

void ScriptedSpreadsheetClient::failPokes(const std::string& item, int times) {
    std::lock_guard lock(m_mutex);
    m_pokeFailures[item] = times;
}

void ScriptedSpreadsheetClient::failDisconnects(int times) {
    std::lock_guard lock(m_mutex);
    m_disconnectFailures = times;
}

void ScriptedSpreadsheetClient::setReadResult(const std::string& item,
                                              std::optional<ItemValue> value) {
    std::lock_guard lock(m_mutex);
    m_readResults[item] = std::move(value);
}

void ScriptedSpreadsheetClient::setCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(m_mutex);
    m_commandHook = std::move(hook);
}

void ScriptedSpreadsheetClient::dropConversation(Handle conversation) {
    DisconnectHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_open.erase(conversation) == 0) return;
        if (m_open.empty()) m_running = false;
        handler = m_handler;
    }
    if (handler) handler(conversation);
}

std::vector<ScriptedSpreadsheetClient::Call> ScriptedSpreadsheetClient::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void ScriptedSpreadsheetClient::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<std::string> ScriptedSpreadsheetClient::texts(Call::Kind kind) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const Call& c : m_calls) {
        if (c.kind == kind) out.push_back(c.text);
    }
    return out;
}

std::optional<SheetCell> ScriptedSpreadsheetClient::cell(const std::string& item) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cells.find(item);
    if (it == m_cells.end()) return std::nullopt;
    return it->second;
}

SpreadsheetClient::Handle ScriptedSpreadsheetClient::handleOf(const std::string& topic) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [h, t] : m_open) {
        if (t == topic) return h;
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
