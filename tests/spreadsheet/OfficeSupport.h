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

// Forwards to a real client and records the commands it was given.
class RecordingClient final : public ForwardingSpreadsheetClient {
  public:
    using ForwardingSpreadsheetClient::ForwardingSpreadsheetClient;
    int execute(Handle conversation, const std::string& command,
                std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(command);
        }
        return ForwardingSpreadsheetClient::execute(conversation, command, timeout);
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
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

}  // namespace tvx::test
