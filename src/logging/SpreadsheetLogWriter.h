#pragma once
// The spreadsheet log: the data log written live into a workbook that the spreadsheet
// program keeps open. A run starts the program, holds a "system" conversation for commands
// and a workbook conversation for cells, writes a header block and then one row per record,
// and has the program save after every row; closing saves, closes the workbook and quits
// the program. Row 1, column 3 of the workbook holds the row that receives the next record,
// so a later run continues below the last one.
//
// The conversation runs on a worker (SheetWorker): the user-interface thread only queues
// cell writes and never waits for a save or for the program to start. Results come back
// to the user-interface thread on later ticks.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/SheetWorker.h"
#include "model/DataLogWriter.h"
#include "model/SpreadsheetClient.h"

namespace tvx {

struct InstrumentRecords;
class Settings;
class EventLog;
class Dialogs;
class Clock;

inline constexpr int kSheetRolloverRows = 65000;
// The transaction type of OnSpreadsheetDisconnect that means "the conversation ended".
inline constexpr int kSheetTransactionDisconnect = 1;
// The result of a run whose workbook could not be saved.
inline constexpr int kSheetSaveFailed = -9;

class SpreadsheetLogWriter final : public DataLogWriter {
  public:
    // Runs `job` on the user-interface thread (later, from any thread).
    using UiPoster = std::function<void(std::function<void()>)>;

    SpreadsheetLogWriter(SpreadsheetClient& client, const InstrumentRecords& records,
                         Settings& settings, EventLog& log, Dialogs& dialogs, Clock& clock,
                         const std::atomic<double>& logStartTime, SheetWorker::Mode mode,
                         UiPoster toUi = {});
    // Waits a bounded time for the conversation to finish (a close in progress), then ends
    // the spreadsheet program if it still hangs.
    ~SpreadsheetLogWriter() override;
    SpreadsheetLogWriter(const SpreadsheetLogWriter&) = delete;
    SpreadsheetLogWriter& operator=(const SpreadsheetLogWriter&) = delete;

    void setTargetPath(std::string path) override;
    int open() override { return OpenSpreadsheetLog(); }
    int pollOpen() override;
    int writeRecord(const TimeRecord& time, const ReadingsRecord& readings) override {
        return WriteSpreadsheetRow(time, readings);
    }
    // A failed save ends the run; a workbook past the rollover row continues in the next.
    int endOfTick() override;
    void close() override { CloseSpreadsheetLog(); }
    // The program or the workbook went away during the run (OnSpreadsheetDisconnect).
    [[nodiscard]] bool aborted() const override { return m_aborted; }

    // Starts the program and opens the workbook at the writer path. 0, kOpenInProgress
    // (worker mode), or -3 the existing workbook cannot be opened, -5 no channel is selected,
    // -6 the program cannot be started or does not answer, -7 the new workbook cannot be
    // saved under the target name, -8 no conversation with the workbook. A failure ends
    // what was started: conversations and the program.
    int OpenSpreadsheetLog();
    // Queues one data row at SheetNextRow, the next-row cell and a save. Returns 0.
    int WriteSpreadsheetRow(const TimeRecord& time, const ReadingsRecord& readings);
    // Queues the closing: save, disconnect the workbook, close it, quit the program.
    int CloseSpreadsheetLog();
    // The other side ended `conversation`: when a run is open and the conversation is one
    // of the run's, the writer reports the run aborted (aborted(), until the next opening)
    // and both conversations are dropped, without a command to the program.
    // User-interface thread.
    int OnSpreadsheetDisconnect(SpreadsheetClient::Handle conversation, int transaction);
    // When SheetNextRow is past the rollover row: closes, counts the sequence, and opens
    // the continuation workbook. 0, or the error of the reopening.
    int RollOverSpreadsheet();

    // The workbook being written (the target or a continuation).
    [[nodiscard]] const std::string& currentPath() const { return m_path; }
    [[nodiscard]] bool isOpen() const { return m_state == State::Open; }
    // Waits until the worker has nothing left to do; true when it got there in `limit`.
    bool waitIdle(std::chrono::milliseconds limit);
    // A lower rollover row, for tests.
    void setRolloverRows(int rows) { m_rolloverRows = rows; }

  private:
    enum class State { Closed, Opening, Open };

    // What the worker needs to open the workbook, taken on the user-interface thread.
    struct OpenJob {
        std::string program;
        std::string path;
        bool exists = false;
        char rowLetter = 'R';
        char columnLetter = 'C';
        std::vector<SheetCell> serials;
        std::vector<SheetCell> names;
        std::vector<SheetCell> numbers;
    };
    struct OpenOutcome {
        int code = 0;
        SpreadsheetClient::Handle system = 0;
        SpreadsheetClient::Handle workbook = 0;
        int nextRow = 0;
        std::string detail;
    };

    [[nodiscard]] OpenJob prepareOpen(const std::string& program) const;
    // Worker side of the opening: steps after the program start.
    OpenOutcome runOpen(const OpenJob& job);
    // Ends what a failed opening started.
    void abandon(SpreadsheetClient::Handle system, SpreadsheetClient::Handle workbook);
    SpreadsheetClient::Handle connectSystem();
    void closeConversation(SpreadsheetClient::Handle system, SpreadsheetClient::Handle workbook);
    void saveNow(SpreadsheetClient::Handle system);
    int finishOpen(OpenOutcome outcome);
    void writeRow(const TimeRecord& time, const ReadingsRecord& readings);
    // Logs `text` on the user-interface thread (from the worker: on a later turn).
    void logEvent(std::string text);
    void toUi(std::function<void()> job);

    SpreadsheetClient& m_client;
    const InstrumentRecords& m_records;
    Settings& m_settings;
    EventLog& m_log;
    Dialogs& m_dialogs;
    Clock& m_clock;
    const std::atomic<double>& m_logStartTime;
    UiPoster m_toUi;

    // User-interface thread.
    std::string m_target;
    std::string m_path;
    State m_state = State::Closed;
    bool m_aborted = false;
    bool m_rollingOver = false;
    SpreadsheetClient::Handle m_system = 0;
    SpreadsheetClient::Handle m_workbook = 0;
    char m_rowLetter = 'R';
    char m_columnLetter = 'C';
    int m_rolloverRows = kSheetRolloverRows;
    std::vector<std::pair<TimeRecord, ReadingsRecord>> m_backlog;

    // Held while the writer lives; jobs handed to the user-interface thread check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    const std::weak_ptr<bool> m_aliveWatch = m_alive;

    // Shared with the worker.
    std::atomic<bool> m_reactToDisconnect{true};
    std::mutex m_shared;
    std::optional<OpenOutcome> m_outcome;
    std::optional<std::string> m_saveError;

    // Last: the worker's thread ends before the members its jobs use.
    SheetWorker m_worker;
};

}  // namespace tvx
