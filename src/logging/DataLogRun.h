#pragma once
// The data-log run: its state (LogState), the queue of records that the acquisition thread
// fills and the 100 ms tick empties, the record interval, the count of records logged, the
// time stamp the seconds column counts from, the text and spreadsheet writers, and the
// user's commands of the data log (target, start and stop, format switches, interval).
//
// Threads: the records come from the station's acquisition feed on the acquisition thread
// (recordTaken(), readingsTaken()), which touch only the state, the tick counter, the
// record interval, the start time and the queue, all of them safe to share; everything else runs on
// the user-interface thread. The run attaches itself to the core when it is built and detaches when
// it goes, so it must go before the core; its spreadsheet writer finishes a close in progress
// before it goes.

#include <atomic>
#include <cstdint>
#include <memory>

#include "logging/SheetWorker.h"
#include "logging/TextLogWriter.h"
#include "model/DataLog.h"
#include "model/FeedSubscriber.h"
#include "model/LogFormat.h"
#include "model/Readings.h"
#include "platform/TsQueue.h"
#include "platform/TsVariable.h"

namespace tvx {

class BusyCursor;
class Clock;
class DataLogHost;
class DataLogWriter;
class Dialogs;
class MainView;
class SpreadsheetClient;
class SpreadsheetLogWriter;
class Station;

// The states of a run, with the numbers they have always had.
enum class LogState : int {
    Idle = 0,
    Running = 1,
    StopRequested = 2,
    Abort = 3,
    StartRequested = 4,
};

// The two switches of the data log's format.
enum class SheetSwitch {
    Spreadsheet,  // on: the spreadsheet log, off: the text log
    Format,       // on: .xlsx, off: .xls
};

class DataLogRun final : public DataLog, public FeedSubscriber {
  public:
    // Attaches itself to `core` and subscribes to the station's acquisition feed. Without
    // `spreadsheet` the spreadsheet log is left out; its conversation runs on a worker thread (the
    // program) or at once on the caller's thread (unit tests), as `spreadsheetMode` says.
    DataLogRun(DataLogHost& core, Station& station, MainView& view, Dialogs& dialogs, Clock& clock,
               BusyCursor& cursor, SpreadsheetClient* spreadsheet = nullptr,
               SheetWorker::Mode spreadsheetMode = SheetWorker::Mode::Thread);
    // Unsubscribes and detaches first: no acquisition tick reaches it afterwards.
    ~DataLogRun() override;
    DataLogRun(const DataLogRun&) = delete;
    DataLogRun& operator=(const DataLogRun&) = delete;

    // FeedSubscriber, on the acquisition thread: the tick's readings go to readingsTaken().
    void recordTaken(const FeedRecord& record) override;
    // Acquisition thread, every 0.1 s tick: the tick's readings and its time stamp
    // (seconds on the acquisition timer's clock). While a run goes, every record interval
    // one record is queued for the user-interface thread. Returns at once.
    void readingsTaken(const ReadingsRecord& readings, double timeSeconds);

    // DataLog.
    void settingsLoaded() override;
    void panelReady() override;
    void serviceDataLog(int activityStep) override;
    [[nodiscard]] bool running() const override { return state() == LogState::Running; }
    void completeLogStopOnLeave() override;
    // Refused during a scan, without a target (says so) and outside Acquisition. A start
    // switches to the acquisition view first; the target opens on the next tick.
    void StartLogging(bool loggingControl) override;

    // The target selection button, the spreadsheet switch and the format switch (with the
    // switch's new value), and the logging interval control (the entered value, truncated
    // to a multiple of 0.2 s, at least 1 s for a spreadsheet log). From the moment a start
    // is accepted until the run has ended they change nothing (the view dims them then);
    // a switch or the interval shown is set back to what stays.
    void selectlogfile();
    void EnDisDDE(SheetSwitch control, bool on);
    void set_acqui_speed(double seconds);

    // The run's state. A writer whose target ended the run by itself (the spreadsheet
    // program going away) makes a running run read Abort until the next tick ends it.
    // User-interface thread.
    [[nodiscard]] LogState state() const;
    // Records written since the target was chosen (the main panel's count).
    [[nodiscard]] double recordsLogged() const { return m_recordsLogged; }
    // Acquisition ticks per record: the logging interval in 0.1 s ticks.
    [[nodiscard]] std::uint32_t ticksPerRecord() const { return m_ticksPerRecord.load(); }
    // The time stamp of the run's first record, 0 until it is taken.
    [[nodiscard]] double logStartTime() const { return m_logStartTime.load(); }

    // The writers. The spreadsheet log is null without a spreadsheet conversation.
    [[nodiscard]] TextLogWriter& textLog() { return m_textLog; }
    [[nodiscard]] SpreadsheetLogWriter* sheetLog() { return m_sheetLog.get(); }
    // The targets the tick drives in place of the text and the spreadsheet log (not owned;
    // null for none).
    void setDataLogWriters(DataLogWriter* text, DataLogWriter* spreadsheet);

  private:
    // The writer of a format: the text log's for Text, the spreadsheet log's for any other.
    [[nodiscard]] DataLogWriter* writerFor(LogFormat format) const;
    // The writer of the settings' current format.
    [[nodiscard]] DataLogWriter* activeWriter() const;
    void loggingStarted();
    void loggingStopped();
    void showCountReset();
    // True from an accepted start until the run has ended.
    [[nodiscard]] bool setupLocked() const;
    // Adds what reached the target this tick: the writer's own count, else `accepted`.
    void countWritten(DataLogWriter& writer, int accepted);

    DataLogHost& m_core;
    Station& m_station;
    MainView& m_view;
    Dialogs& m_dialogs;
    Clock& m_clock;
    BusyCursor& m_cursor;

    // Shared with the acquisition thread.
    TsVariable<LogState> m_state{LogState::Idle};
    std::atomic<std::uint32_t> m_ticksPerRecord{0};
    std::atomic<double> m_logStartTime{0.0};
    TsQueue<LogRecord> m_records;
    std::uint32_t m_tickCounter = 0;  // acquisition thread

    // User-interface thread.
    double m_recordsLogged = 0.0;
    bool m_openPending = false;  // the target is still being opened
    TextLogWriter m_textLog;
    // Declared after what its worker's jobs read: it goes first.
    std::unique_ptr<SpreadsheetLogWriter> m_sheetLog;
    DataLogWriter* m_textWriter = &m_textLog;
    DataLogWriter* m_sheetWriter = nullptr;
};

}  // namespace tvx
