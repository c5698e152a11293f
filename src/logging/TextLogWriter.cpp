#include "logging/TextLogWriter.h"

#include <fcntl.h>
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
#include "platform/SafeFile.h"

namespace tvx {

namespace {

// A device or pipe taken as the target (/dev/null) has nothing to sync: EINVAL.
bool dataSynced(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL; }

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
                             Dialogs& dialogs, const std::atomic<double>& logStartTime,
                             Clock& clock)
    : m_records(records),
      m_settings(settings),
      m_log(log),
      m_dialogs(dialogs),
      m_logStartTime(logStartTime),
      m_clock(clock) {}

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

double TextLogWriter::secondsSince(Clock::TimePoint t) const {
    return std::chrono::duration<double>(m_clock.now() - t).count();
}

bool TextLogWriter::writeAll(const std::string& text) {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // Every write completes or is taken back, so the file always ends with a whole line:
    // a full disk never leaves half a record behind, and the next line never joins it.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n == 0 ? EIO : errno;
        if (done > 0 && ::ftruncate(m_fd, m_size) != 0) {
            m_log.LogSystemEvent("Error removing an incomplete line from " + m_path + ": " +
                                 fileErrorText(errno));
        }
        errno = error;
        return false;
    }
    m_size += static_cast<off_t>(text.size());
    return true;
}

int TextLogWriter::OpenTextLog() {
    m_held.clear();
    m_unsynced.clear();
    m_holding = false;
    m_catchingUp = false;
    m_written = 0;
    return openPath(m_path, true);
}

void TextLogWriter::closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int TextLogWriter::openPath(const std::string& path, bool interactive) {
    closeFile();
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
        m_lines = existing.lines;
    }
    // Without blocking: a FIFO with no reader fails (ENXIO) instead of holding the thread.
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) != 0) closeFile();
    if (m_fd < 0) {
        const int error = errno;
        if (interactive) {
            m_log.LogSystemEvent("Error opening logging file " + path + ": " + fileErrorText(error));
            m_dialogs.message(
                "File could not be opened",
                "The file you specified could not be opened, this might be either because of "
                "file permission problems or the containing directory no longer exists. Please "
                "select a new target location and try again.");
        }
        errno = error;
        return -2;
    }
    m_path = path;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_size = st.st_size;
    m_syncedSize = st.st_size;
    m_lastSync = m_clock.now();

    m_channels = loggedChannels(m_records);
    const std::vector<LoggedChannel>& channels = m_channels;
    std::string header = std::string("Harrowell Corporation") + kEol + "Instrument(serial):\t\t";
    for (const LoggedChannel& c : channels) {
        header += "\t" + std::to_string(c.slot + 1) + "(" +
                  serialText(m_records.eeprom[c.slot].SerialNumber) + ")";
    }
    if (channels.empty()) {
        header +=
            std::string(kEol) + "No channel selected for logging.  Logging to file aborted." + kEol;
        (void)writeAll(header);  // the note is best effort: the run is refused either way
        closeFile();
        return -5;
    }
    header += std::string(kEol) + "Channel name:\t\t";
    for (const LoggedChannel& c : channels) {
        const char* name = m_records.devFile[c.slot].Name[c.channel];
        header += "\t" + std::to_string(c.channel + 1) + ":" + std::string(name, strnlen(name, 17));
    }
    header += std::string(kEol) + "Channel # :\t\t";
    for (const LoggedChannel& c : channels) {
        header += "\t" + std::to_string(m_records.devFile[c.slot].FirstChannel + c.channel + 1);
    }
    header += std::string(kEol) + "dd/mm/yyyy\thh:mm:ss" + kEol;
    // The header is on the device before any line is counted below it.
    if (!writeAll(header) || !dataSynced(m_fd)) {
        const int error = errno;
        if (interactive)
            m_log.LogSystemEvent("Error writing logging file " + m_path + ": " + fileErrorText(error));
        if (::ftruncate(m_fd, st.st_size) == 0) m_size = st.st_size;
        closeFile();
        errno = error;
        return -2;
    }
    m_syncedSize = m_size;
    return 0;
}

std::string TextLogWriter::lineOf(const LogRecord& record) const {
    const TimeRecord& t = record.time;
    std::string line = format("%02d/%02d/%02d\t%02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                              t.minute, t.second);
    appendFixed(line, t.timestamp - m_logStartTime.load(), 1);
    for (const LoggedChannel& c : m_channels) {
        appendFixed(line, static_cast<double>(record.readings.values[c.index()]), 2);
    }
    line += kEol;
    return line;
}

bool TextLogWriter::writeLine(const LogRecord& record) {
    if (!writeAll(lineOf(record))) return false;
    ++m_lines;
    ++m_written;
    m_unsynced.push_back(record);
    return true;
}

int TextLogWriter::WriteTextLogLine(const TimeRecord& time, const ReadingsRecord& readings) {
    return writeLine(LogRecord{time, readings}) ? 0 : -6;
}

int TextLogWriter::writeRecord(const TimeRecord& time, const ReadingsRecord& readings) {
    const LogRecord record{time, readings};
    // Behind held records, a record waits its turn.
    if (m_holding || !m_held.empty()) {
        hold(record);
        return 0;
    }
    if (!writeLine(record)) {
        startHolding(fileErrorText(errno));
        hold(record);
    }
    return 0;
}

std::optional<int> TextLogWriter::takeRecordsWritten() {
    const int n = m_written;
    m_written = 0;
    return n;
}

void TextLogWriter::hold(const LogRecord& record) {
    if (m_held.size() >= m_maxHeld) {
        if (m_dropped == 0) {
            m_log.LogSystemEvent("Logging file " + m_path + ": more than " +
                                 std::to_string(m_maxHeld * sizeof(LogRecord) / (1024 * 1024)) +
                                 " MB of records held, the oldest are dropped");
        }
        m_held.pop_front();
        ++m_dropped;
    }
    m_held.push_back(record);
}

void TextLogWriter::startHolding(const std::string& reason) {
    m_lastRetry = m_clock.now();
    if (m_holding) return;
    m_holding = true;
    // A retry that fails again, or a catching up cut short, goes on with the same holding.
    if (m_catchingUp) return;
    m_catchingUp = true;
    m_holdingSince = m_clock.now();
    m_heldWritten = 0;
    m_dropped = 0;
    m_log.LogSystemEvent("Logging file " + m_path + " cannot be written (" + reason +
                         "): records are held until it can be written again");
}

std::string TextLogWriter::vanished() const {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        const int error = errno;
        const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
        struct stat dir {};
        if (!folder.empty() && ::stat(folder.c_str(), &dir) != 0) return "its folder is gone";
        // The folder is on another file system than the file was: this one was unmounted.
        if (!folder.empty() && dir.st_dev != m_dev) return "its file system was unmounted";
        if (error == ENOENT) return "the file was deleted";
        return fileErrorText(error);
    }
    if (st.st_dev != m_dev) return "its file system was unmounted or replaced";
    if (st.st_ino != m_ino) return "the file was replaced";
    return {};
}

void TextLogWriter::takeBackUnsynced() {
    m_lines -= static_cast<int>(m_unsynced.size());
    m_written -= static_cast<int>(m_unsynced.size());
    m_held.insert(m_held.begin(), m_unsynced.begin(), m_unsynced.end());
    m_unsynced.clear();
    while (m_held.size() > m_maxHeld) {
        m_held.pop_front();
        ++m_dropped;
    }
}

void TextLogWriter::syncNow() {
    if (m_fd < 0) return;
    m_lastSync = m_clock.now();
    if (m_unsynced.empty() && m_size == m_syncedSize) return;
    const std::string gone = vanished();
    if (!gone.empty()) {
        // What went into a file nobody can reach any more is written again where the path
        // leads.
        closeFile();
        takeBackUnsynced();
        startHolding(gone);
        return;
    }
    if (!dataSynced(m_fd)) {
        const int error = errno;
        // The device may not have the lines since the last sync: they are cut off and held.
        if (::ftruncate(m_fd, m_syncedSize) == 0) m_size = m_syncedSize;
        takeBackUnsynced();
        startHolding(fileErrorText(error));
        return;
    }
    m_syncedSize = m_size;
    m_unsynced.clear();
}

void TextLogWriter::retry() {
    m_lastRetry = m_clock.now();
    if (m_fd >= 0 && !vanished().empty()) closeFile();
    if (m_fd < 0) {
        // The path opened again: a new file (or another valid log) gets a header block.
        if (openPath(m_path, false) != 0) return;
    }
    m_holding = false;
    writeHeld(kCatchUpPerTick);
}

void TextLogWriter::writeHeld(int most) {
    // A full file stops the catching up: the rollover comes first, then the rest.
    for (int i = 0; i < most && !m_held.empty() && m_lines <= kRolloverLines; ++i) {
        if (!writeLine(m_held.front())) {
            startHolding(fileErrorText(errno));
            return;
        }
        m_held.pop_front();
        ++m_heldWritten;
    }
    if (!m_held.empty()) return;
    m_catchingUp = false;
    char held[32];
    std::snprintf(held, sizeof held, "%.0f", secondsSince(m_holdingSince));
    std::string line = "Logging file " + m_path + " written again: " +
                       std::to_string(m_heldWritten) + " records written after " + held +
                       " s held";
    if (m_dropped > 0) {
        line += ", the " + std::to_string(m_dropped) + " oldest dropped (more than " +
                std::to_string(m_maxHeld * sizeof(LogRecord) / (1024 * 1024)) + " MB held)";
    }
    m_log.LogSystemEvent(line);
    m_heldWritten = 0;
    m_dropped = 0;
}

int TextLogWriter::endOfTick() {
    if (m_holding) {
        if (secondsSince(m_lastRetry) >= kRetrySeconds) retry();
    } else if (!m_held.empty()) {
        writeHeld(kCatchUpPerTick);
    }
    if (!m_holding && secondsSince(m_lastSync) >= kSyncSeconds) syncNow();
    return RollOverLogFile();
}

void TextLogWriter::CloseTextLog() {
    if (m_fd < 0 && m_held.empty()) return;
    if (!m_held.empty()) {
        if (m_holding) {
            m_lastRetry = m_clock.now();
            if (m_fd >= 0 && !vanished().empty()) closeFile();
            if (m_fd >= 0 || openPath(m_path, false) == 0) m_holding = false;
        }
        while (!m_holding && !m_held.empty()) {
            writeHeld(kCatchUpPerTick);
            RollOverLogFile();
        }
    }
    syncNow();
    if (!m_held.empty()) {
        m_log.LogSystemEvent("Logging file " + m_path + ": " + std::to_string(m_held.size()) +
                             " held records could not be written");
        m_held.clear();
    }
    m_unsynced.clear();
    m_holding = false;
    m_catchingUp = false;
    closeFile();
}

int TextLogWriter::RollOverLogFile() {
    if (m_lines <= kRolloverLines || m_fd < 0) return 0;
    syncNow();
    if (m_fd < 0) return 0;  // the target vanished: its lines are held, the count is back
    closeFile();
    // The continuation starts below the threshold: a name that already holds a full
    // file, or a file that is not a log, is passed over.
    std::string next;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ++m_settings.record.TextLogSequence;
        next = continuationName(m_target, m_settings.record.TextLogSequence);
        const ExistingFile existing = inspect(next);
        if (!existing.exists || (existing.valid && existing.lines <= kRolloverLines)) break;
    }
    m_settings.SaveSettings();
    m_path = next;
    const int r = openPath(next, false);
    if (r != 0) {
        // The continuation is tried again like any target that cannot be written.
        const int error = errno;
        m_log.LogSystemEvent("Error " + std::to_string(r) + " creating new logging file " + next);
        startHolding(fileErrorText(error));
        return 0;
    }
    m_log.LogSystemEvent("Logging continues in " + next);
    return 0;
}

}  // namespace tvx
