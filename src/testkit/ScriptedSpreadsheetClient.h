#pragma once
// A SpreadsheetClient for tests: it records every call in order, keeps the cells written,
// and fails or blocks where the test says. A workbook conversation answers only once the
// workbook was opened or created under that path, as the real program behaves.
// Thread-safe, so a writer that talks from a worker thread can be watched.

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
        enum class Kind {
            Launch,
            ConnectProgram,
            OpenWorkbook,
            CreateWorkbook,
            Save,
            CloseWorkbook,
            Quit,
            ConnectWorkbook,
            WriteCells,
            ReadCell,
            FitColumns,
            Disconnect,
            EndProgram,
        };
        Kind kind = Kind::Launch;
        Handle conversation = 0;
        std::string path{};  // launch, open, create, connectWorkbook
        WorkbookFormat format = WorkbookFormat::Xls;
        CloseAction action = CloseAction::SaveChanges;
        CellAddress at{};    // the cell read, the first cell written, or the first column fitted
        int lastColumn = 0;  // the last column fitted
        std::vector<SheetCell> cells{};

        // The call as one line: "Launch /bin/sh", "Connect program", "Create /d/a.xls (xls)",
        // "Connect /d/a.xls", "Write 6,1..6,6", "Read 1,3", "Fit columns 1..6", "Save",
        // "Close saving", "Quit", "Disconnect", "EndProgram".
        [[nodiscard]] std::string describe() const;
        // Open, create, save, close or quit: a command to the program.
        [[nodiscard]] bool isCommand() const;
    };
    using Kind = Call::Kind;

    int launch(const std::string& path) override;
    Handle connectProgram() override;
    int openWorkbook(Handle program, const std::string& path, WorkbookFormat format) override;
    int createWorkbook(Handle program, const std::string& path, WorkbookFormat format) override;
    int save(Handle program) override;
    int closeWorkbook(Handle program, CloseAction action) override;
    int quit(Handle program) override;
    Handle connectWorkbook(const std::string& path) override;
    int writeCells(Handle workbook, CellAddress first, std::span<const SheetCell> cells) override;
    std::optional<CellValue> readCell(Handle workbook, CellAddress at) override;
    int fitColumns(Handle workbook, int firstColumn, int lastColumn) override;
    int disconnect(Handle conversation) override;
    void endProgram() override;
    void setDisconnectHandler(DisconnectHandler handler) override;
    [[nodiscard]] std::string lastError() const override;

    // --- Script ---
    // Results of the next launches (then 0), in order.
    void queueLaunchResult(int result);
    // The next `attempts` attempts to reach the program fail; -1 fails every one.
    void failProgramConnects(int attempts);
    // The next `attempts` attempts to reach the workbook at `path` fail; -1 fails every one.
    void failWorkbookConnects(const std::string& path, int attempts);
    // The next `times` commands of `kind` (open, create, save, close, quit) fail; -1 fails
    // all.
    void failCommands(Kind kind, int times);
    // The next `times` writes that start at `first` fail; -1 fails all.
    void failWrites(CellAddress first, int times);
    // The next `times` disconnects fail; -1 fails all.
    void failDisconnects(int times);
    // What a read of `cell` returns (nullopt: the read fails). Cells not set read back
    // what was written, or fail when nothing was.
    void setReadResult(CellAddress cell, std::optional<CellValue> value);
    // Runs before every command is carried out, outside the lock (to block a save).
    void setCommandHook(std::function<void(Kind)> hook);
    // The other side ends `conversation`: the disconnect handler hears it at once.
    void dropConversation(Handle conversation);

    // --- Observation ---
    [[nodiscard]] std::vector<Call> calls() const;
    void clearCalls();
    // Every call as one line (Call::describe), in order.
    [[nodiscard]] std::vector<std::string> transcript() const;
    // The commands to the program as lines, in order.
    [[nodiscard]] std::vector<std::string> commands() const;
    // How many calls of `kind` were made.
    [[nodiscard]] int count(Kind kind) const;
    // The last cell written at `at`; nullopt when never written.
    [[nodiscard]] std::optional<SheetCell> cell(CellAddress at) const;
    // The handle of the open program conversation; 0 when there is none.
    [[nodiscard]] Handle programConversation() const;
    // The handle of the open conversation with the workbook at `path`; 0 when there is none.
    [[nodiscard]] Handle workbookConversation(const std::string& path) const;
    [[nodiscard]] int openConversations() const;
    [[nodiscard]] bool programRunning() const;

  private:
    struct Conversation {
        bool program = true;
        std::string path;  // a workbook's
    };
    static bool consume(int& failures);
    // A command on `program`: recorded, the hook run, then refused or carried out by `act`.
    int command(Call call, const std::function<void()>& act);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<int> m_launchResults;
    int m_programConnectFailures = 0;
    std::map<std::string, int> m_workbookConnectFailures;
    std::map<Kind, int> m_commandFailures;
    std::map<CellAddress, int> m_writeFailures;
    int m_disconnectFailures = 0;
    std::map<CellAddress, std::optional<CellValue>> m_readResults;
    std::map<CellAddress, SheetCell> m_cells;
    std::map<Handle, Conversation> m_open;
    std::set<std::string> m_workbooks;  // paths opened or created
    Handle m_nextHandle = 1;
    bool m_running = false;
    std::string m_lastError;
    DisconnectHandler m_handler;
    std::function<void(Kind)> m_commandHook;
};

}  // namespace tvx
