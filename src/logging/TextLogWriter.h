#pragma once
// The tab-separated text log: a header block each time a run opens the file, then one
// line per record, CR LF line ends. Every line is flushed as it is written, so a crash
// or power cut loses nothing that was counted as logged. After 65000 lines the log
// continues in "<name>_NNN<ext>".

#include <atomic>
#include <cstdio>
#include <string>

#include "model/DataLogWriter.h"

namespace tvx {

struct InstrumentRecords;
class Settings;
class EventLog;
class Dialogs;

inline constexpr int kRolloverLines = 65000;

class TextLogWriter final : public DataLogWriter {
  public:
    TextLogWriter(const InstrumentRecords& records, Settings& settings, EventLog& log,
                  Dialogs& dialogs, const std::atomic<double>& logStartTime);
    ~TextLogWriter() override;
    TextLogWriter(const TextLogWriter&) = delete;
    TextLogWriter& operator=(const TextLogWriter&) = delete;

    // The target a run writes to (the whole path, never shortened).
    void setTargetPath(std::string path) override;
    [[nodiscard]] const std::string& currentPath() const { return m_path; }

    int open() override { return OpenTextLog(); }
    int writeRecord(const TimeRecord& time, const ReadingsRecord& readings) override;
    int endOfTick() override { return RollOverLogFile(); }
    void close() override { CloseTextLog(); }

    // 0, or -2 the file cannot be opened for appending, -3 an existing file has no valid
    // header, -4 an existing file cannot be read, -5 no channel is selected for logging.
    int OpenTextLog();
    // Writes one line. 0, or -6 when the line did not reach the file (the run ends).
    int WriteTextLogLine(const TimeRecord& time, const ReadingsRecord& readings);
    void CloseTextLog();
    // Continues in the next file once the current one holds more than 65000 lines.
    // 0, or the error of the reopening (the run ends).
    int RollOverLogFile();

    [[nodiscard]] int lineCount() const { return m_lines; }
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }

    // The continuation file name for sequence number `n`: "plant.tem" -> "plant_001.tem".
    [[nodiscard]] static std::string continuationName(const std::string& target, int n);

  private:
    int openPath(const std::string& path, bool interactive);
    [[nodiscard]] bool writeAll(const std::string& text);

    const InstrumentRecords& m_records;
    Settings& m_settings;
    EventLog& m_log;
    Dialogs& m_dialogs;
    const std::atomic<double>& m_logStartTime;
    std::string m_target;  // what the user chose
    std::string m_path;    // the file being written (the target or a continuation)
    std::FILE* m_file = nullptr;
    int m_lines = 0;
};

}  // namespace tvx
