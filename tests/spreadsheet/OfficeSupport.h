#pragma once
// Support of the tests with the real LibreOffice: a client that records what the writer
// said, the office's shared profile, and the independent reader of the workbooks.

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "WorkbookReader.h"
#include "testkit/ForwardingSpreadsheetClient.h"

namespace tvx::test {

// The profile folder every office of this test program shares: only the first start
// pays for creating it.
[[nodiscard]] std::string sharedOfficeProfile();

// Pumps the event loop for `d` (the client's notifications arrive through it).
void processEventsFor(std::chrono::milliseconds d);

// Forwards to a real client and records the commands it was given, one line each:
// "Open <path> (xlsx)", "Create <path> (xls)", "Save", "Close saving", "Close discarding",
// "Quit".
class RecordingClient final : public ForwardingSpreadsheetClient {
  public:
    using ForwardingSpreadsheetClient::ForwardingSpreadsheetClient;
    int openWorkbook(Handle program, const std::string& path, WorkbookFormat format) override {
        note("Open " + path + formatText(format));
        return ForwardingSpreadsheetClient::openWorkbook(program, path, format);
    }
    int createWorkbook(Handle program, const std::string& path, WorkbookFormat format) override {
        note("Create " + path + formatText(format));
        return ForwardingSpreadsheetClient::createWorkbook(program, path, format);
    }
    int save(Handle program) override {
        note("Save");
        return ForwardingSpreadsheetClient::save(program);
    }
    int closeWorkbook(Handle program, CloseAction action) override {
        note(action == CloseAction::SaveChanges ? "Close saving" : "Close discarding");
        return ForwardingSpreadsheetClient::closeWorkbook(program, action);
    }
    int quit(Handle program) override {
        note("Quit");
        return ForwardingSpreadsheetClient::quit(program);
    }

    [[nodiscard]] std::vector<std::string> commands() const {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_commands.clear();
    }

  private:
    static std::string formatText(WorkbookFormat format) {
        return format == WorkbookFormat::Xlsx ? " (xlsx)" : " (xls)";
    }
    void note(std::string command) {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

}  // namespace tvx::test
