#pragma once
// A spreadsheet client that hands every call to another one. A subclass overrides the calls
// it watches, e.g. to note the commands or time the saves of a real conversation.

#include "model/SpreadsheetClient.h"

namespace tvx {

class ForwardingSpreadsheetClient : public SpreadsheetClient {
  public:
    explicit ForwardingSpreadsheetClient(SpreadsheetClient& inner) : m_inner(inner) {}

    int launch(const std::string& path) override { return m_inner.launch(path); }
    Handle connect(const std::string& service, const std::string& topic) override {
        return m_inner.connect(service, topic);
    }
    int execute(Handle conversation, const std::string& command,
                std::chrono::milliseconds timeout) override {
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

  private:
    SpreadsheetClient& m_inner;
};

}  // namespace tvx
