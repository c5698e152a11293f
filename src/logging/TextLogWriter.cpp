/*
 * Appends tab-separated measurement lines to a log and moves on to a numbered file when the
 * current one grows too long. A target path comes first; opening checks what the file already
 * holds and writes a header, then records follow, and the end-of-tick check closes a long file and
 * opens the next. Header and records both take their columns from loggedChannels and reach the
 * file through writeAll. A non-null m_file marks an open log, and m_lines carries its length from
 * opening through writing to the rollover check.
 */
#include "logging/TextLogWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "model/EventLog.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "logging/LoggedChannels.h"
#include "platform/Dialogs.h"

namespace tvx {

namespace {

constexpr const char* kEol = "\r\n";

std::string format(const char* fmt, auto... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    return std::string(
        buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// Appends a tab and `value` as "%.*f" would print it in the C locale, whatever the
// locale of the process.
void appendFixed(std::string& line, double value, int decimals) {
    // The longest finite double has 309 digits before the point, so 400 bytes hold it with tab,
    // sign and the one or two decimals used here.
    char cell[400];
    cell[0] = '\t';
    const auto [end, ec] =
        std::to_chars(cell + 1, cell + sizeof cell, value, std::chars_format::fixed, decimals);
    // If the conversion fails, the tab still goes in, so later cells keep their columns. A value
    // of 23.456 with 2 decimals gives a tab and "23.46".
    line.append(cell, ec == std::errc() ? end : cell + 1);
}

struct ExistingFile {
    bool exists = false;
    bool valid = false;
    bool readable = true;
    int lines = 0;
};

// Looks at an existing log: its first two bytes and its line feeds. An empty file is
// taken as a new one.
ExistingFile inspect(const std::string& path) {
    ExistingFile f;
    std::error_code ec;
    // Only a regular file holds a log to check; a device (/dev/null) is written as new.
    if (!std::filesystem::is_regular_file(path, ec)) return f;
    // A file that cannot be opened for reading is reported as not existing; openPath then meets
    // the failure in its own fopen and returns -2.
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return f;
    f.exists = true;
    char buffer[65536];
    std::size_t total = 0;
    char first[2] = {};
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            // total + i is the offset in the whole file, so the two bytes are found even if the
            // first read returns only one.
            if (total + i < 2) first[total + i] = buffer[i];
            if (buffer[i] == '\n') ++f.lines;
        }
        total += n;
    }
    f.readable = std::ferror(in) == 0;
    std::fclose(in);
    const std::string head(first, std::min<std::size_t>(total, 2));
    // "Ha" is how the header written by openPath begins. A file of a single byte matches none of
    // these and is refused.
    f.valid = total == 0 || head == "Ha" || head == "Ke" || head == "Oo";
    return f;
}

}  // namespace

TextLogWriter::TextLogWriter(const InstrumentRecords& records, Settings& settings, EventLog& log,
                             Dialogs& dialogs, const std::atomic<double>& logStartTime)
    : m_records(records),
      m_settings(settings),
      m_log(log),
      m_dialogs(dialogs),
      m_logStartTime(logStartTime) {}

TextLogWriter::~TextLogWriter() {
    CloseTextLog();
}

void TextLogWriter::setTargetPath(std::string path) {
    m_target = std::move(path);
    m_path = m_target;
}

// Only the last extension is split off: "/data/plant.v2.tem" with 12 gives
// "/data/plant.v2_012.tem". Numbers above 999 simply take more digits.
std::string TextLogWriter::continuationName(const std::string& target, int n) {
    const std::filesystem::path p(target);
    std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    const std::string number = format("_%03d", n);
    const std::string parent = p.has_parent_path() ? p.parent_path().string() + "/" : "";
    return parent + stem + number + ext;
}

bool TextLogWriter::writeAll(const std::string& text) {
    if (m_file == nullptr) return false;
    // The file is unbuffered and every write completes or is taken back, so its end is
    // always the end of a whole line: a full disk never leaves half a record behind.
    const int fd = fileno(m_file);
    // The size before the write is the point to cut back to; if it cannot be read, a failed write
    // is not taken back.
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    const std::size_t n = std::fwrite(text.data(), 1, text.size(), m_file);
    if (n == text.size() && std::fflush(m_file) == 0) return true;
    // Callers build their message from errno, which the truncation and the logging below may
    // overwrite, so it is kept and restored.
    const int error = errno;
    if (sized && ::ftruncate(fd, st.st_size) != 0) {
        m_log.LogSystemEvent("Error removing an incomplete line from " + m_path + ": " +
                             std::strerror(errno));
    }
    std::clearerr(m_file);
    errno = error;
    return false;
}

// After a rollover m_path names the continuation, so reopening without a new setTargetPath appends
// there and not to the target.
int TextLogWriter::OpenTextLog() {
    return openPath(m_path, true);
}

// `interactive` decides only whether a refusal is also shown in a dialog. m_path changes only once
// the file is open, so earlier failures leave the previous path in place.
int TextLogWriter::openPath(const std::string& path, bool interactive) {
    CloseTextLog();
    m_lines = 0;
    const ExistingFile existing = inspect(path);
    if (existing.exists) {
        if (!existing.readable) return -4;
        if (!existing.valid) {
            if (interactive) {
                m_dialogs.message(
                    "Error",
                    "This existing file is not a valid log. It does not have a well-formatted log "
                    "file header. Select a new file name instead and try again.");
            }
            return -3;
        }
        // Lines of earlier runs count towards the rollover too.
        m_lines = existing.lines;
    }
    m_file = std::fopen(path.c_str(), "a+");
    // setvbuf has to come before any other operation on the stream.
    if (m_file != nullptr) std::setvbuf(m_file, nullptr, _IONBF, 0);
    if (m_file == nullptr) {
        if (interactive) {
            m_dialogs.message(
                "File could not be opened",
                "The file you specified could not be opened, this might be either because of "
                "file permission problems or the containing directory no longer exists. Please "
                "select a new target location and try again.");
        }
        return -2;
    }
    m_path = path;

    const std::vector<LoggedChannel> channels = loggedChannels(m_records);
    // The two extra tabs skip the time and elapsed-time columns, so the first channel lands in
    // column four, as in the data lines.
    std::string header = std::string("Harrowell Corporation") + kEol + "Instrument(serial):\t\t";
    for (const LoggedChannel& c : channels) {
        header += "\t" + std::to_string(c.slot + 1) + "(" +
                  serialText(m_records.eeprom[c.slot].SerialNumber) + ")";
    }
    if (channels.empty()) {
        header +=
            std::string(kEol) + "No channel selected for logging.  Logging to file aborted." + kEol;
        (void)writeAll(header);  // the note is best effort: the run is refused either way
        CloseTextLog();
        return -5;
    }
    header += std::string(kEol) + "Channel name:\t\t";
    for (const LoggedChannel& c : channels) {
        const char* name = m_records.devFile[c.slot].Name[c.channel];
        // The length limit keeps a name without a terminator from running on past 17 characters.
        header += "\t" + std::to_string(c.channel + 1) + ":" + std::string(name, strnlen(name, 17));
    }
    header += std::string(kEol) + "Channel # :\t\t";
    for (const LoggedChannel& c : channels) {
        header += "\t" + std::to_string(m_records.devFile[c.slot].FirstChannel + c.channel + 1);
    }
    header += std::string(kEol) + "dd/mm/yyyy\thh:mm:ss" + kEol;
    if (!writeAll(header)) {
        m_log.LogSystemEvent("Error writing logging file " + m_path + ": " + std::strerror(errno));
        CloseTextLog();
        return -2;
    }
    return 0;
}

// Channels are looked up again for each line, so the selection must stay unchanged while the file
// is open, or values no longer stand under their headings.
int TextLogWriter::WriteTextLogLine(const TimeRecord& t, const ReadingsRecord& r) {
    std::string line = format("%02d/%02d/%02d\t%02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                              t.minute, t.second);
    // Elapsed time since the log start: timestamp 1000.26 and start 940.0 give "60.3".
    appendFixed(line, t.timestamp - m_logStartTime.load(), 1);
    for (const LoggedChannel& c : loggedChannels(m_records)) {
        appendFixed(line, static_cast<double>(r.values[c.index()]), 2);
    }
    line += kEol;
    if (!writeAll(line)) {
        const int error = errno;
        m_log.LogSystemEvent("Error writing logging file " + m_path + ": " + std::strerror(error));
        m_log.LogSystemEvent("Logging to file cancelled");
        CloseTextLog();
        return -6;
    }
    ++m_lines;
    return 0;
}

int TextLogWriter::writeRecord(const TimeRecord& time, const ReadingsRecord& readings) {
    return WriteTextLogLine(time, readings);
}

// Clearing the pointer makes repeated calls harmless; the destructor, openPath and the error paths
// all rely on that.
void TextLogWriter::CloseTextLog() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
}

int TextLogWriter::RollOverLogFile() {
    // Exactly 65000 lines still stay in this file; 65001 move on.
    if (m_lines <= kRolloverLines) return 0;
    CloseTextLog();
    // The continuation starts below the threshold: a name that already holds a full
    // file, or a file that is not a log, is passed over.
    std::string next;
    int r = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ++m_settings.record.TextLogSequence;
        // Names build on m_target, not m_path, so suffixes do not pile up. With sequence 4 and a
        // full plant_005.tem, the loop passes 5 and stops at plant_006.tem if that is absent.
        next = continuationName(m_target, m_settings.record.TextLogSequence);
        const ExistingFile existing = inspect(next);
        if (!existing.exists || (existing.valid && existing.lines <= kRolloverLines)) break;
    }
    // Saved before opening, so the sequence number is kept even when the new file is refused.
    m_settings.SaveSettings();
    r = openPath(next, false);
    if (r != 0) {
        m_log.LogSystemEvent("Error " + std::to_string(r) + " creating new logging file " + next);
        m_log.LogSystemEvent("Logging to file cancelled");
        return r;
    }
    m_log.LogSystemEvent("Logging continues in " + next);
    return 0;
}

}  // namespace tvx
