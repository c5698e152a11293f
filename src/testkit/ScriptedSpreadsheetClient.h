#pragma once
// A SpreadsheetClient for tests: it records every call in order, keeps the cells written
// (by item name, as the writer spelt them), and fails or blocks where the test says.
// A workbook topic answers only once "[OPEN]" or "[SAVE.AS]" named that path, as the real
// program behaves. Thread-safe, so a writer that talks from a worker thread can be watched.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "model/SpreadsheetClient.h"

namespace tvx {

class ScriptedSpreadsheetClient final : public SpreadsheetClient {
  public:
    struct Call {
        enum class Kind { Launch, Connect, Execute, Poke, Read, Disconnect, EndProgram };
        Kind kind = Kind::Launch;
        Handle conversation = 0;
        std::string text;  // path, topic, command or item
        std::vector<ItemWrite> cells;
        std::chrono::milliseconds timeout{0};
    };

    int launch(const std::string& path) override;
    Handle connect(const std::string& service, const std::string& topic) override;
    int execute(Handle conversation, const std::string& command,
                std::chrono::milliseconds timeout) override;
    int poke(Handle conversation, std::span<const ItemWrite> cells,
             std::chrono::milliseconds timeout) override;
    std::optional<ItemValue> read(Handle conversation, const std::string& item,
                                  std::chrono::milliseconds timeout) override;
    int disconnect(Handle conversation) override;
    void endProgram() override;
    void setDisconnectHandler(DisconnectHandler handler) override;
    [[nodiscard]] std::string lastError() const override;

    // --- Script ---
    // Results of the next launches (then 0), in order.
    void queueLaunchResult(int result);
    // The next `attempts` connections to `topic` fail; -1 fails every one.
    void failConnects(const std::string& topic, int attempts);
    // The next `times` commands that start with `prefix` ("[SAVE(") fail; -1 fails all.
    void failCommands(const std::string& prefix, int times);
    // The next `times` pokes whose first item starts with `item` fail ("" for any); -1
    // fails all.
    void failPokes(const std::string& item, int times);
    // The next `times` disconnects fail; -1 fails all.
    void failDisconnects(int times);
    // What a read of `item` returns (nullopt: the read fails). Unset items read back what
    // was written, or fail when nothing was.
    void setReadResult(const std::string& item, std::optional<ItemValue> value);
    // Runs before every command is carried out, outside the lock (to block a save).
    void setCommandHook(std::function<void(const std::string&)> hook);
    // The other side ends `conversation`: the disconnect handler hears it at once.
    void dropConversation(Handle conversation);

    // --- Observation ---
    [[nodiscard]] std::vector<Call> calls() const;
    void clearCalls();
    // The calls of one kind, as text (commands, topics, items).
    [[nodiscard]] std::vector<std::string> texts(Call::Kind kind) const;
    // The last cell written to `item`; nullopt when never written.
    [[nodiscard]] std::optional<SheetCell> cell(const std::string& item) const;
    // The handle of the open conversation on `topic`; 0 when there is none.
    [[nodiscard]] Handle handleOf(const std::string& topic) const;
    [[nodiscard]] int openConversations() const;
    [[nodiscard]] bool programRunning() const;

  private:
    static bool consume(std::map<std::string, int>& failures, const std::string& key);
    static bool consume(int& failures);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<int> m_launchResults;
    std::map<std::string, int> m_connectFailures;
    std::map<std::string, int> m_commandFailures;
    std::map<std::string, int> m_pokeFailures;
    int m_disconnectFailures = 0;
    std::map<std::string, std::optional<ItemValue>> m_readResults;
    std::map<std::string, SheetCell> m_cells;
    std::map<Handle, std::string> m_open;  // handle -> topic
    std::set<std::string> m_workbooks;     // paths opened or saved
    Handle m_nextHandle = 1;
    bool m_running = false;
    std::string m_lastError;
    DisconnectHandler m_handler;
    std::function<void(const std::string&)> m_commandHook;
};

}  // namespace tvx
