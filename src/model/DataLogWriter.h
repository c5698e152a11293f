#pragma once
// A data-log target as the 100 ms tick drives it: the text log and the spreadsheet log
// both plug in here.

#include <optional>
#include <string>

#include "model/Readings.h"

namespace tvx {

// open() or pollOpen(): the target is still being opened; ask again on a later tick.
inline constexpr int kOpenInProgress = 1;

class DataLogWriter {
  public:
    virtual ~DataLogWriter() = default;
    // The target the next run writes to, as the user chose it (the whole path).
    virtual void setTargetPath(std::string path) = 0;
    // Opens the target for a logging run. 0 on success; kOpenInProgress when the opening
    // goes on in the background (the tick then calls pollOpen()); any other value aborts
    // the start.
    virtual int open() = 0;
    // After open() gave kOpenInProgress: kOpenInProgress while it goes on, then its result.
    virtual int pollOpen() { return 0; }
    // Writes one record. 0 on success; non-zero when the record did not reach the target.
    virtual int writeRecord(const TimeRecord& time, const ReadingsRecord& readings) = 0;
    // Runs after the records of a tick were written (flush, rollover). 0 to go on,
    // non-zero to abort the run.
    virtual int endOfTick() = 0;
    // Closes the target (also an opening still in progress).
    virtual void close() = 0;
    // The records that reached the target since the last call, for a writer that may write
    // a record later than writeRecord() took it (held while its target could not be
    // written) or take one back; nullopt for a writer whose writeRecord() result says it.
    virtual std::optional<int> takeRecordsWritten() { return std::nullopt; }
    // True when the target ended the run by itself since it was last opened (the
    // spreadsheet program going away): the run then stops without closing it.
    [[nodiscard]] virtual bool aborted() const { return false; }
};

}  // namespace tvx
