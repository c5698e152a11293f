#pragma once
// The tab-separated text log: a header block each time a run opens the file, then one
// line per record, CR LF line ends. After 65000 lines the log continues in
// "<name>_NNN<ext>".
//
// A station is left alone, so a fault of the target does not end the run:
// - Every line goes out whole: a write that fails half way is cut back to the line's start.
// - The file is synced to the device (fdatasync) at least once a second while lines come,
//   and at every rollover and close. Before each sync the path is looked up again: a file
//   that was deleted or replaced, a folder that is gone or a file system that was unmounted
//   no longer names the open file, and what was written since the last sync is taken back.
// - What cannot be written (a write or sync error, a full disk, a target that vanished) is
//   held in memory, in order, up to kMaxHeldBytes (past that the oldest records go); the
//   target is tried again every kRetrySeconds (the same file while it is still the one at
//   the path, else the path opened again, with a header block as any opening gives) and,
//   once it takes lines again, every held record is written in order (at most
//   kCatchUpPerTick per tick, so the tick stays short). Event lines say when the holding
//   began and why, when the held records were written, and how many were dropped.
// - The records counter counts the lines that reached the file (takeRecordsWritten()).

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "logging/LoggedChannels.h"
#include "model/DataLogWriter.h"
#include "platform/Clock.h"

namespace tvx {

struct InstrumentRecords;
class Settings;
class EventLog;
class Dialogs;

inline constexpr int kRolloverLines = 65000;

class TextLogWriter final : public DataLogWriter {
  public:
    static constexpr std::size_t kMaxHeldBytes = 64u * 1024u * 1024u;
    static constexpr double kSyncSeconds = 0.9;  // on the first tick this long after a sync
    static constexpr double kRetrySeconds = 2.0;
    static constexpr int kCatchUpPerTick = 20000;

    // `clock` paces the syncs and the retries.
    TextLogWriter(const InstrumentRecords& records, Settings& settings, EventLog& log,
                  Dialogs& dialogs, const std::atomic<double>& logStartTime, Clock& clock);
    ~TextLogWriter() override;
    TextLogWriter(const TextLogWriter&) = delete;
    TextLogWriter& operator=(const TextLogWriter&) = delete;

    // The target a run writes to (the whole path, never shortened).
    void setTargetPath(std::string path) override;
    [[nodiscard]] const std::string& currentPath() const { return m_path; }

    int open() override { return OpenTextLog(); }
    // Writes the record's line, or holds the record when the target cannot take it. 0.
    int writeRecord(const TimeRecord& time, const ReadingsRecord& readings) override;
    // Syncs, checks the target, retries it and writes held records as they fall due, then
    // rolls over. 0, or the error of a rollover that could not even start.
    int endOfTick() override;
    void close() override { CloseTextLog(); }
    std::optional<int> takeRecordsWritten() override;

    // 0, or -2 the file cannot be opened for appending, -3 an existing file has no valid
    // header, -4 an existing file cannot be read, -5 no channel is selected for logging.
    int OpenTextLog();
    // Writes one line at once. 0, or -6 when the line did not reach the file (nothing of
    // it is left there).
    int WriteTextLogLine(const TimeRecord& time, const ReadingsRecord& readings);
    // Writes what is held if it can, syncs and closes. Held records that still cannot be
    // written are said lost in an event line.
    void CloseTextLog();
    // Continues in the next file once the current one holds more than 65000 lines.
    int RollOverLogFile();

    [[nodiscard]] int lineCount() const { return m_lines; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // True while the target cannot be written and records are held.
    [[nodiscard]] bool holding() const { return m_holding; }
    [[nodiscard]] std::size_t heldRecords() const { return m_held.size(); }
    // A lower bound on what is held, for tests.
    void setHeldLimit(std::size_t bytes) { m_maxHeld = std::max<std::size_t>(1, bytes / sizeof(LogRecord)); }

    // The continuation file name for sequence number `n`: "plant.tem" -> "plant_001.tem".
    [[nodiscard]] static std::string continuationName(const std::string& target, int n);

  private:
    int openPath(const std::string& path, bool interactive);
    void closeFile();
    // Appends `text` whole or not at all; false with errno set.
    [[nodiscard]] bool writeAll(const std::string& text);
    [[nodiscard]] std::string lineOf(const LogRecord& record) const;
    // Writes one record's line; counts it. False with errno set.
    bool writeLine(const LogRecord& record);
    void hold(const LogRecord& record);
    void startHolding(const std::string& reason);
    // Why the open file is no longer the one at the path; empty while it is.
    [[nodiscard]] std::string vanished() const;
    // The sync point: checks the path, syncs, or takes back what was written since.
    void syncNow();
    // Takes back the lines written since the last sync: they are held again, in front.
    void takeBackUnsynced();
    void retry();
    // Writes up to `most` held records; ends the holding once none is left.
    void writeHeld(int most);
    [[nodiscard]] double secondsSince(Clock::TimePoint t) const;

    const InstrumentRecords& m_records;
    // The channels of the open file's header, in its column order; each line follows it.
    std::vector<LoggedChannel> m_channels;
    Settings& m_settings;
    EventLog& m_log;
    Dialogs& m_dialogs;
    const std::atomic<double>& m_logStartTime;
    Clock& m_clock;
    std::string m_target;  // what the user chose
    std::string m_path;    // the file being written (the target or a continuation)
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_size = 0;        // where the last whole line ends
    off_t m_syncedSize = 0;  // what the last sync covered
    int m_lines = 0;
    int m_written = 0;  // lines that reached the file since takeRecordsWritten()

    std::deque<LogRecord> m_unsynced;  // written since the last sync
    std::deque<LogRecord> m_held;      // not written yet, oldest first
    std::size_t m_maxHeld = kMaxHeldBytes / sizeof(LogRecord);
    bool m_holding = false;  // the target does not take lines now
    bool m_catchingUp = false;  // held records are being written after a holding
    Clock::TimePoint m_holdingSince{};
    Clock::TimePoint m_lastRetry{};
    Clock::TimePoint m_lastSync{};
    std::int64_t m_heldWritten = 0;  // of this holding, written so far
    std::int64_t m_dropped = 0;      // of this holding, the oldest dropped past the bound
};

}  // namespace tvx
