#pragma once
// Support of the tests with the real LibreOffice: a client that records what the writer
// said, the office's shared profile, and the independent reader of the workbooks.

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "WorkbookReader.h"
#include "platform/SpreadsheetClient.h"

namespace tvx::test {

// The profile folder every office of this test program shares: only the first start
// pays for creating it.
[[nodiscard]] std::string sharedOfficeProfile();

// Pumps the event loop for `d` (the client's notifications arrive through it).
void processEventsFor(std::chrono::milliseconds d);

// Forwards to a real client and records the commands it was given.
class RecordingClient final : public SpreadsheetClient {
  public:
    explicit RecordingClient(SpreadsheetClient& inner) : m_inner(inner) {}
    int launch(const std::string& path) override { return m_inner.launch(path); }
    Handle connect(const std::string& service, const std::string& topic) override {
        return m_inner.connect(service, topic);
    }
    int execute(Handle conversation, const std::string& command,
                std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(command);
        }
        return m_inner.execute(conversation, command, timeout);
    }
    int poke(Handle conversation, std::span<const ItemWrite> cells,
             std::chrono::milliseconds timeout) override {
        return m_inner.poke(conversation, cells, timeout);
    }
    std::optional<ItemValue> read(Handle conversation, const std::string& item,
                                  std::chrono::milliseconds timeout) override {
        return m_inner.read(conversation, item, timeout);
    }
    int disconnect(Handle conversation) override { return m_inner.disconnect(conversation); }
    void endProgram() override { m_inner.endProgram(); }
    void setDisconnectHandler(DisconnectHandler handler) override {
        m_inner.setDisconnectHandler(std::move(handler));
    }
    [[nodiscard]] std::string lastError() const override { return m_inner.lastError(); }

    [[nodiscard]] std::vector<std::string> commands() const {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_commands.clear();
    }

  private:
    SpreadsheetClient& m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

}  // namespace tvx::test
