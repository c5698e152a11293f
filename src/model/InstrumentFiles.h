#pragma once
// The Instrument configuration files: one DevFile record of 1112 bytes per Instrument,
// named after its serial number, in the data folder.

#include <string>
#include <string_view>

namespace tvx {

struct InstrumentRecords;
class EventSink;

// The file name for a serial number: the first "(" and the first ")" removed (the name
// saves have always produced), and every character that would not give a plain name in
// the data folder ('/', '\\', control characters, a name of only dots, an empty name)
// replaced by '_'. Loading and saving both use it.
[[nodiscard]] std::string instrumentFileName(std::string_view serialNumber);

// The serial number text of a configuration block field (up to its NUL, at most 16).
[[nodiscard]] std::string serialText(const char (&field)[16]);

class InstrumentFiles {
  public:
    // Its event lines go to `log`.
    InstrumentFiles(InstrumentRecords& records, const std::string& dataFolder, EventSink& log);

    // Reads the file of serial number `name` into DevFile[slot]: only a regular file,
    // without blocking, of exactly one record. Returns 0 when it was read, -1 otherwise
    // (the record is then not changed: the caller gives it the defaults). A file of
    // another size is set aside as "<name>.bad-<date>"; each case has its event line.
    int LoadDevFile(int slot, std::string_view name);
    // Writes DevFile[slot] to the file of serial number `name`: a temporary file, synced,
    // renamed over the old one. Returns 0, or -1 when the file cannot be written (the old
    // file is then as it was; the event lines say why). The serial number in the records
    // is not changed.
    int SaveDevFile(int slot, std::string_view name);

  private:
    InstrumentRecords& m_records;
    const std::string& m_dataFolder;
    EventSink& m_log;
};

}  // namespace tvx
