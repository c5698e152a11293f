/*
 * Reads text data logs into a ReviewLog in two passes over the same open files. The first pass
 * collects the header blocks and counts the data lines; from these the channels are merged and the
 * history and row index sized. The second pass checks each data line, places it on one continuous
 * time axis and adds it to the history, the summaries and the index. Both passes count header
 * blocks in the same order, which is how a data line finds its columns. Trouble after the start
 * becomes a note and keeps the rows read so far, while a cancel or an unusable first file ends
 * without a log.
 */
#include "review/TextLogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "model/Records.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"

namespace tvx {

namespace {

// Must stay larger than kLongestLine, so that an unfinished line always leaves room to read more
// behind it.
constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
constexpr std::size_t kLongestLine = 65536;
// ReviewLog::readRow splits a place with the same shift; the two must agree.
constexpr int kPlaceShift = 48;
// The share of the progress bar the first look at the files takes.
constexpr double kScanShare = 0.15;
// The recent rows of the history (kept as they are) may take this share of the budget.
constexpr double kRecentShare = 0.62;

// Reads a file line by line through one large buffer.
class LineSource {
  public:
    enum class Next { Line, End, TooLong, Error };

    // The descriptor must stand at the start of its file, since offsets are counted from 0 here.
    // Callers seek there first.
    explicit LineSource(int fd) : m_fd(fd), m_buffer(kBufferBytes) {}

    // The next line without its line end; `complete` is false for a last line that has
    // no line end.
    Next next(std::string_view& line, std::uint64_t& offset, bool& complete) {
        for (;;) {
            const char* start = m_buffer.data() + m_begin;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            if (nl != nullptr) {
                // The view points into the buffer and holds until the next call, which may move or
                // overwrite those bytes.
                line = std::string_view(start, static_cast<std::size_t>(nl - start));
                // m_base is the file offset of the buffer's first byte: with m_base 4194000 and
                // m_begin 300 the line starts at byte 4194300.
                offset = m_base + m_begin;
                m_begin = static_cast<std::size_t>(nl - m_buffer.data()) + 1;
                complete = true;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                return Next::Line;
            }
            // Tested before reading more: the kept part is then below 64 KiB and the read below
            // has room. A full buffer would make read() return 0 and look like the end of the
            // file.
            if (m_end - m_begin >= kLongestLine) return Next::TooLong;
            // What is left after the last line feed is handed out once as an incomplete line; the
            // call after that finds nothing and returns End.
            if (m_eof) {
                if (m_begin == m_end) return Next::End;
                line = std::string_view(start, m_end - m_begin);
                offset = m_base + m_begin;
                m_begin = m_end;
                complete = false;
                return Next::Line;
            }
            // Moves the unfinished line to the front so that it can be completed in one piece;
            // m_base grows by the bytes dropped, which keeps the offsets true.
            std::memmove(m_buffer.data(), start, m_end - m_begin);
            m_base += m_begin;
            m_end -= m_begin;
            m_begin = 0;
            const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (n < 0) {
                // A signal interrupted the read before it got anything, so it is tried again.
                // Other failures leave errno for the caller's message.
                if (errno == EINTR) continue;
                return Next::Error;
            }
            if (n == 0) m_eof = true;
            m_end += static_cast<std::size_t>(n);
            m_read += static_cast<std::uint64_t>(n);
        }
    }
    [[nodiscard]] std::uint64_t bytesRead() const { return m_read; }

  private:
    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_base = 0;
    std::uint64_t m_read = 0;
    bool m_eof = false;
};

// A header block as the first look found it.
struct HeaderBlock {
    std::vector<std::string> serials;
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    // The three header lines may differ in length. With 8 serials, 8 names and 6 numbers a data
    // line must have 8 values, and the last two columns have no global number.
    [[nodiscard]] std::size_t width() const {
        return std::max({serials.size(), names.size(), numbers.size()});
    }
};

// Columns 1 to 3 hold date, time and seconds, so channels start at 4. The cells are copied because
// the line's bytes do not outlast the next read.
std::vector<std::string> cellTexts(std::string_view line) {
    std::vector<std::string> cells;
    for (std::string_view c : cellsFrom(line, 4)) cells.emplace_back(c);
    return cells;
}

// The lead byte gives the length of a sequence and the bytes after it must have the form 10xxxxxx.
// C3 A9 passes as one character; E9 followed by a plain letter fails, as E9 announces two such
// bytes.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        }
        i += n;
    }
    return true;
}

// Text of the log as UTF-8: as it is when it already is, else read as Latin-1.
std::string utf8(std::string_view s) {
    if (validUtf8(s)) return std::string(s);
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Latin-1 codes equal the Unicode ones, so each high byte becomes two bytes: B0, the
            // degree sign, gives C2 B0.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A line's text as a message may quote it: printable, at most 40 characters.
std::string shown(std::string_view line) {
    std::string s;
    // Tabs, control characters and bytes beyond ASCII become question marks, one per byte, so
    // cutting at 40 bytes cannot leave half a character.
    for (char c : line.substr(0, 40)) s += (c >= 32 && c < 127) ? c : '?';
    if (line.size() > 40) s += "...";
    return "\"" + s + "\"";
}

// Takes at most six digits, so the value stays below 1000000 and cannot overflow; further digits
// remain in the rest. `used` tells how many were taken, and without a digit both are 0.
int leadingNumber(std::string_view s, std::size_t& used) {
    int v = 0;
    used = 0;
    while (used < s.size() && used < 6 && s[used] >= '0' && s[used] <= '9') {
        v = v * 10 + (s[used] - '0');
        ++used;
    }
    return v;
}

// "1(A1234)": Instrument 1, serial number A1234.
void readSerial(std::string_view cell, ReviewChannel& c) {
    std::size_t used = 0;
    c.instrument = leadingNumber(cell, used);
    std::string_view rest = cell.substr(used);
    // Either bracket may be missing; the serial is then whatever follows the digits.
    if (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    c.serial = utf8(rest);
}

// "1:Winding A" (a text log) or "1(Winding A)" (a workbook).
void readName(std::string_view cell, ReviewChannel& c) {
    std::size_t used = 0;
    c.channel = leadingNumber(cell, used);
    std::string_view rest = cell.substr(used);
    // The closing bracket is dropped just when an opening one followed the number, so "1:Oil
    // (top)" keeps its own brackets.
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
    } else if (!rest.empty() && rest.front() == '(') {
        rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    }
    c.name = utf8(rest);
}

// Estimates the history's memory from rows kept as they are and older, reduced rows, which cost
// far less. With 8 channels a recent row counts 44 bytes and a reduced one about 5.3. Zero
// channels count as one.
std::size_t historyBytes(std::size_t channels, std::size_t recent, std::size_t reduced) {
    const double t = double(std::max<std::size_t>(channels, 1));
    return static_cast<std::size_t>(double(recent) * (8.0 + 4.0 * t + t / 2.0) +
                                    double(reduced) / 16.0 * (16.0 + 8.0 * t) * 17.0 / 16.0);
}

// The inverse of the recent part of historyBytes, so both must use the same cost per row. With 8
// channels and a budget of 44 million bytes, 62 % of it pays for about 620000 rows.
std::size_t recentRowsFor(std::size_t channels, std::size_t budget) {
    const double t = double(std::max<std::size_t>(channels, 1));
    return static_cast<std::size_t>(double(budget) * kRecentShare / (8.0 + 4.0 * t + t / 2.0));
}

}  // namespace

// At least 16 rows, the same floor that sizeHistory hands to the history.
std::size_t TextLogReader::recentRowLimit(std::size_t channels, std::size_t traceBudget) {
    return std::max<std::size_t>(recentRowsFor(channels, traceBudget), 16);
}

// Adds the recent rows and as many reduced ones as the rest of the budget pays for. With 8
// channels and 44 million bytes, 620000 recent rows leave 16.72 million bytes, enough for about
// 2.99 million more, 3.61 million in all.
std::size_t TextLogReader::rowLimit(std::size_t channels, std::size_t traceBudget) {
    const std::size_t recent = recentRowsFor(channels, traceBudget);
    const std::size_t used = historyBytes(channels, recent, 0);
    // The subtraction below is unsigned and must not go under zero. A budget of 0 also ends here.
    if (used >= traceBudget) return recent;
    const double t = double(std::max<std::size_t>(channels, 1));
    const double perReduced = (16.0 + 8.0 * t) / 16.0 * 17.0 / 16.0;
    // A little room is left for the gap rows and the history's rounding.
    return recent + static_cast<std::size_t>(double(traceBudget - used) / perReduced * 0.95);
}

// One read(): the files, what the first look found in them, the channels, and the rows as
// the reading takes them, in the order read() runs its phases. A phase that ends the read
// returns false; the result then says why (an error, or the cancel).
class TextLogReader::Reading {
  public:
    // Options and cancel flag are kept by reference and must outlive the reading; progress may be
    // null.
    Reading(const Options& options, const std::atomic<bool>& cancel, std::atomic<double>* progress)
        : m_options(options),
          m_cancel(cancel),
          m_progress(progress),
          m_log(std::make_unique<ReviewLog>()) {}

    // Opens every file read-only. False when there is none or the first cannot be read; a
    // later one that cannot ends the list there, with a note.
    bool openFiles(const std::vector<ReviewSource>& sources);
    // The first look: the header blocks (for the channels) and the number of data lines (for
    // the history's size). It ends where the reading will stop at the latest. False when
    // cancelled.
    bool firstLook();
    // The channels: every column of every header block, the same Instrument serial number
    // and global channel number being the same channel.
    void gatherChannels();
    // The history and the row index, sized for the rows the first look counted.
    void sizeHistory();
    // The reading itself, file by file. False when cancelled or when the first file is no
    // data log.
    bool readRows();

    // Hands out the error or the cancel without the log, which stays in m_log and is destroyed
    // with this object.
    [[nodiscard]] Result failed() { return std::move(m_result); }
    [[nodiscard]] Result done();

  private:
    // Where a line is, as the notes name it: "plant.txt, line 12".
    struct LinePlace {
        // Both names are references. The file's points into m_log->m_files, which must not change
        // while the place is in use; the list is complete once openFiles returns.
        const std::string& file;
        const std::string& unit;
        std::size_t line;
        [[nodiscard]] std::string text() const {
            return file + ", " + unit + " " + std::to_string(line);
        }
    };
    // A row's place on the time axis, and whether a gap comes before it.
    struct RowPlace {
        double key = 0;
        bool gap = false;
    };

    // Each pass fills its own part of the bar. Halfway through the second pass, base 0.15 and
    // share 0.85 give 0.575. openFiles keeps m_totalBytes at 1 or more, so the division holds.
    void report(double share, double base, std::uint64_t bytes) const {
        if (m_progress != nullptr)
            m_progress->store(base + share * double(bytes) / double(m_totalBytes));
    }
    void stopAt(const std::string& where, const std::string& why);
    [[nodiscard]] ReviewChannel channelOf(const HeaderBlock& b, std::size_t i,
                                          const std::string& number) const;
    // One file of the reading; false as readRows().
    bool readFile(std::size_t fi);
    // A maker line: a header block starts.
    void headerStarts(std::string_view line, const LinePlace& at);
    // A data line: checked, placed and kept as a row. False when the reading stops at it.
    bool takeDataLine(std::string_view line, const LinePlace& at, std::size_t fi,
                      std::uint64_t offset, bool complete);
    // The run's seconds, a new run after the clock time that passed, a gap where time jumps.
    [[nodiscard]] RowPlace placeOnTimeAxis();
    void addRow(const std::vector<int>& columns, RowPlace place, std::size_t fi,
                std::uint64_t offset);

    // From here on, members filled by one phase are input to the next, so the phases must run in
    // the order read() calls them.
    const Options& m_options;
    const std::atomic<bool>& m_cancel;
    std::atomic<double>* m_progress;
    Result m_result;
    // Owns the open descriptors, so a read that ends early closes them through the log's
    // destructor.
    std::unique_ptr<ReviewLog> m_log;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_doneBytes = 0;  // of the files the reading is through

    // The first look's findings and the channels.
    std::vector<HeaderBlock> m_blocks;
    std::size_t m_dataLines = 0;
    // One entry per header block, in file order: element i is the channel index of the block's
    // value column i.
    std::vector<std::vector<int>> m_blockColumns;
    std::size_t m_channels = 0;
    std::size_t m_limit = 0;
    std::size_t m_gapRoom = 0;

    // The reading's state.
    std::size_t m_blockIndex = SIZE_MAX;
    // Set by a maker line and cleared once a row is added; placeOnTimeAxis then also compares the
    // clock.
    bool m_newBlock = false;
    bool m_haveRow = false;
    bool m_olderNoted = false;
    double m_lastKey = 0;
    double m_lastWall = 0;
    double m_lastSeconds = 0;
    // The key at which the current run's seconds would be 0, so a row's key is this plus its
    // seconds.
    double m_runBase = 0;
    double m_minStep = 0;  // the smallest step between two rows of the run, 0 while unknown
    std::size_t m_gapsLeft = 0;
    // Reused for each row to avoid an allocation per line.
    std::vector<float> m_row;
    DataLine m_parsed;
    // Ends the loop over the files. The log's own m_stoppedEarly cannot serve for that, as
    // openFiles also sets it when a later file fails to open and the files before it are still to
    // be read.
    bool m_stopped = false;
};

namespace {

std::string shownNameOf(const ReviewSource& s) {
    return s.shownName.empty() ? std::filesystem::path(s.path).filename().string() : s.shownName;
}

}  // namespace

bool TextLogReader::Reading::openFiles(const std::vector<ReviewSource>& sources) {
    if (sources.empty()) {
        m_result.error = "No file to review.";
        return false;
    }
    m_log->m_title = shownNameOf(sources.front());
    for (const ReviewSource& s : sources) {
        ReviewLog::File f;
        f.path = s.path;
        f.shownName = shownNameOf(s);
        f.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0) {
            // Taken at once, before another call can change errno.
            const std::string why = std::strerror(errno);
            if (m_log->m_files.empty()) {
                m_result.error = f.shownName + " cannot be opened: " + why + ".";
                return false;
            }
            m_log->m_notes.push_back(f.shownName + " cannot be opened (" + why +
                                     "); the files before it are shown.");
            m_log->m_stoppedEarly = true;
            break;
        }
        struct stat st {};
        // Opening a directory read-only succeeds, so the type has to be checked on the open
        // descriptor.
        if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string name = f.shownName;
            ::close(f.fd);
            if (m_log->m_files.empty()) {
                m_result.error = name + " is not a regular file.";
                return false;
            }
            m_log->m_notes.push_back(name +
                                     " is not a regular file; the files before it are shown.");
            m_log->m_stoppedEarly = true;
            break;
        }
        // An empty first file is an error, while an empty later one is kept and simply adds no
        // rows.
        if (st.st_size == 0 && m_log->m_files.empty()) {
            ::close(f.fd);
            m_result.error = f.shownName + " is empty (0 bytes): nothing was logged in it.";
            return false;
        }
        m_totalBytes += static_cast<std::uint64_t>(st.st_size);
        // From here the log closes the descriptor; the failing paths above close it themselves.
        m_log->m_files.push_back(std::move(f));
    }
    // Keeps report from dividing by zero.
    m_totalBytes = std::max<std::uint64_t>(m_totalBytes, 1);
    return true;
}

// Counts may come out too high, for instance by a last line without a line end, since they serve
// for sizes alone. The header blocks must reach at least as far as the second pass does, as it
// looks up their columns by position.
bool TextLogReader::Reading::firstLook() {
    std::uint64_t doneBytes = 0;
    for (std::size_t fi = 0; fi < m_log->m_files.size(); ++fi) {
        ::lseek(m_log->m_files[fi].fd, 0, SEEK_SET);
        LineSource lines(m_log->m_files[fi].fd);
        std::string_view line;
        std::uint64_t offset = 0;
        bool complete = false;
        bool first = true;
        bool stop = false;
        while (!stop && lines.next(line, offset, complete) == LineSource::Next::Line) {
            if (m_cancel.load()) {
                m_result.cancelled = true;
                return false;
            }
            // Just the first line of a file is tested. The second pass tests it again and turns a
            // mismatch into an error or a note.
            if (first && !startsLikeLog(line)) break;
            first = false;
            switch (classifyLine(line)) {
                case LogLineKind::Data:
                    ++m_dataLines;
                    break;
                case LogLineKind::Maker:
                    m_blocks.emplace_back();
                    break;
                case LogLineKind::Serials:
                    // Header cells before any maker line belong to no block and are dropped.
                    if (!m_blocks.empty()) m_blocks.back().serials = cellTexts(line);
                    break;
                case LogLineKind::Names:
                    if (!m_blocks.empty()) m_blocks.back().names = cellTexts(line);
                    break;
                case LogLineKind::Numbers:
                    if (!m_blocks.empty()) m_blocks.back().numbers = cellTexts(line);
                    break;
                case LogLineKind::Other:
                    // readFile stops at such a line too, so nothing after it, in this file or
                    // later ones, needs counting.
                    stop = true;
                    break;
                default:
                    break;
            }
            // Reports at multiples of 4096 data lines, and on header lines while the count still
            // stands at one.
            if ((m_dataLines & 0xFFF) == 0) report(kScanShare, 0.0, doneBytes + lines.bytesRead());
        }
        doneBytes += lines.bytesRead();
        if (stop) break;
    }
    return true;
}

// Cells the header lacks leave the fields at 0 or empty. The number comes as an argument because
// gatherChannels has already looked it up for its key.
ReviewChannel TextLogReader::Reading::channelOf(const HeaderBlock& b, std::size_t i,
                                                const std::string& number) const {
    ReviewChannel c;
    if (i < b.serials.size()) readSerial(b.serials[i], c);
    if (i < b.names.size()) readName(b.names[i], c);
    std::size_t used = 0;
    c.number = leadingNumber(number, used);
    c.column = static_cast<int>(i) + 4;
    // The caller's colours are asked for when the header gives a channel number. Without one, or
    // without a colour function, the default colours are used, counted from 0, and an unknown
    // channel gets the first.
    c.color = m_options.color && c.channel > 0
                  ? m_options.color(c.serial, c.channel)
                  : static_cast<std::uint32_t>(defaultChannelColor(std::max(c.channel - 1, 0)));
    return c;
}

// Merges the columns of all header blocks into one channel list. If the first block has global
// numbers 1 and 2 and the next has 2 and 3 on the same Instrument, the log has three channels and
// the blocks map to {0, 1} and {1, 2}.
void TextLogReader::Reading::gatherChannels() {
    std::map<std::string, int> channelOfKey;
    for (const HeaderBlock& b : m_blocks) {
        std::vector<int> columns;
        for (std::size_t i = 0; i < b.width(); ++i) {
            const std::string serial = i < b.serials.size() ? b.serials[i] : std::string();
            const std::string number = i < b.numbers.size() ? b.numbers[i] : std::string();
            // The serial cell enters whole, as "1(A1234)", and a control character keeps it apart
            // from the number, so different pairs do not run together into one key. A column with
            // neither is matched by its position.
            const std::string key = serial.empty() && number.empty() ? "#" + std::to_string(i)
                                                                     : serial + '\x1f' + number;
            // The index offered is the one the channel gets if it is appended. When the key
            // exists, emplace keeps the old index, and the name, colour and column of the first
            // header stand.
            auto [it, added] =
                channelOfKey.emplace(key, static_cast<int>(m_log->m_channels.size()));
            if (added) m_log->m_channels.push_back(channelOf(b, i, number));
            columns.push_back(it->second);
        }
        m_blockColumns.push_back(std::move(columns));
    }
}

// Needs the channels and the line count. The limit set here is the one takeDataLine enforces,
// which keeps the rows within the space reserved.
void TextLogReader::Reading::sizeHistory() {
    m_channels = m_log->m_channels.size();
    m_limit = rowLimit(m_channels, m_options.traceBudget);
    const std::size_t rows = std::min(m_dataLines, m_limit);
    // Room for the gap rows: one per header block, and a few within runs.
    m_gapRoom = m_blocks.size() + rows / 64 + 16;
    m_log->m_history.reset(
        static_cast<int>(m_channels), rows + m_gapRoom,
        std::max<std::size_t>(recentRowsFor(m_channels, m_options.traceBudget), 16));
    m_log->m_keys.reserve(rows);
    m_log->m_places.reserve(rows);
}

// Writes the note and sets the flags, but does not leave any loop; the caller must break or return
// false itself.
void TextLogReader::Reading::stopAt(const std::string& where, const std::string& why) {
    m_log->m_notes.push_back(where + ": " + why + "; reading stopped there.");
    m_log->m_stoppedEarly = true;
    m_stopped = true;
}

bool TextLogReader::Reading::readRows() {
    // Gap rows are budgeted over the whole log, not per file.
    m_gapsLeft = m_gapRoom;
    m_row.assign(m_channels, 0.0f);
    for (std::size_t fi = 0; fi < m_log->m_files.size() && !m_stopped; ++fi) {
        if (!readFile(fi)) return false;
    }
    return true;
}

// A stop with a note still returns true, so that the rows read so far are kept; readRows then sees
// m_stopped and opens no further file for reading.
bool TextLogReader::Reading::readFile(std::size_t fi) {
    const ReviewLog::File& file = m_log->m_files[fi];
    const std::string& unit = m_options.unit;
    ::lseek(file.fd, 0, SEEK_SET);
    LineSource lines(file.fd);
    std::string_view line;
    std::uint64_t offset = 0;
    bool complete = false;
    LinePlace at{file.shownName, unit, 0};
    for (;;) {
        const LineSource::Next got = lines.next(line, offset, complete);
        if (got == LineSource::Next::End) break;
        // Counted before the failures are handled, so a note names the line that could not be
        // read. The first line is 1.
        ++at.line;
        if (got == LineSource::Next::TooLong) {
            stopAt(at.text(), "longer than any " + unit + " of a data log (over 64 KiB)");
            break;
        }
        if (got == LineSource::Next::Error) {
            stopAt(at.text(),
                   std::string("the file cannot be read (") + std::strerror(errno) + ")");
            break;
        }
        // Polls the cancel flag and reports progress once in 1024 lines, to keep the cost per line
        // low.
        if ((at.line & 0x3FF) == 0) {
            if (m_cancel.load()) {
                m_result.cancelled = true;
                return false;
            }
            report(1.0 - kScanShare, kScanShare, m_doneBytes + lines.bytesRead());
        }
        if (at.line == 1 && !startsLikeLog(line)) {
            // With nothing read yet there is no log to show, so this is an error; in a later file
            // the rows before it are kept and a note is written.
            if (fi == 0 && m_log->m_keys.empty()) {
                m_result.error = file.shownName +
                                 " is not a data log of this program: it starts with " +
                                 shown(line) + ", not with the maker " + unit + " \"" +
                                 m_options.currentMaker + "\".";
                return false;
            }
            stopAt(at.text(), "this file is not a data log of this program (it starts with " +
                                  shown(line) + ")");
            break;
        }
        const LogLineKind kind = classifyLine(line);
        if (kind == LogLineKind::Maker) {
            headerStarts(line, at);
            continue;
        }
        if (kind != LogLineKind::Data) {
            if (kind == LogLineKind::Other) {
                stopAt(at.text(), "not a " + unit + " of a data log (" + shown(line) + ")");
                break;
            }
            continue;  // the header's own lines, empty lines
        }
        // False means that takeDataLine has already written the note.
        if (!takeDataLine(line, at, fi, offset, complete)) break;
    }
    m_doneBytes += lines.bytesRead();
    return true;
}

void TextLogReader::Reading::headerStarts(std::string_view line, const LinePlace& at) {
    // Starts at SIZE_MAX, so the first header wraps it to 0. From then on it matches the entry
    // that gatherChannels made for the same block.
    ++m_blockIndex;
    m_newBlock = true;
    const std::string& maker = m_options.currentMaker;
    // Compares the start of the line, as more cells may follow the maker's name. The note is given
    // once per log.
    if (!m_olderNoted && line.substr(0, maker.size()) != maker) {
        m_log->m_notes.push_back(at.text() +
                                 ": the header comes from an older version of the "
                                 "program (" +
                                 shown(line.substr(0, line.find('\t'))) +
                                 "); its channels are read as today's header names them.");
        m_olderNoted = true;
    }
    // Compared with the block just before, so a continuation file that repeats the same channels
    // adds no note. A header without channels adds none either.
    if (m_blockIndex > 0 && m_blockIndex < m_blockColumns.size() &&
        m_blockColumns[m_blockIndex] != m_blockColumns[m_blockIndex - 1] &&
        !m_blockColumns[m_blockIndex].empty()) {
        m_log->m_notes.push_back(at.text() +
                                 ": from here the log holds other channels; a "
                                 "channel a run did not log is left empty there.");
    }
}

bool TextLogReader::Reading::takeDataLine(std::string_view line, const LinePlace& at,
                                          std::size_t fi, std::uint64_t offset, bool complete) {
    const std::string& unit = m_options.unit;
    // Tested before parsing: a value cut from 12.53 to 12.5 would still read as a number and pass
    // unnoticed.
    if (!complete) {
        stopAt(at.text(), "the last " + unit +
                              " is cut short (it has no line end), so it "
                              "is left out");
        return false;
    }
    // Also catches the starting value SIZE_MAX, when no maker line has come yet.
    if (m_blockIndex >= m_blockColumns.size()) {
        stopAt(at.text(), "a data " + unit + " before any header");
        return false;
    }
    const std::vector<int>& columns = m_blockColumns[m_blockIndex];
    if (const std::string why = parseDataLine(line, columns.size(), m_parsed); !why.empty()) {
        // "column 5: ..." names the column beside the line.
        const std::size_t colon = why.rfind("column ", 0) == 0 ? why.find(':') : std::string::npos;
        if (colon == std::string::npos) {
            stopAt(at.text(), why);
        } else {
            stopAt(at.text() + ", " + why.substr(0, colon), why.substr(colon + 2));
        }
        return false;
    }
    // Tested after parsing, so the note about the limit appears just when another valid row really
    // follows.
    if (m_log->m_keys.size() >= m_limit) {
        stopAt(at.text(), "the review holds at most " + std::to_string(m_limit) + " rows of " +
                              std::to_string(m_channels) + " channels, and the log goes on");
        return false;
    }
    // The place is worked out from the previous row's values, which addRow then replaces.
    addRow(columns, placeOnTimeAxis(), fi, offset);
    return true;
}

// Turns the run's own seconds into keys that never go back across runs and files, as the binary
// searches in ReviewLog need.
TextLogReader::Reading::RowPlace TextLogReader::Reading::placeOnTimeAxis() {
    RowPlace place;
    if (!m_haveRow) {
        // The first row gets key 0 whatever its seconds: if it stands at 5, the base is -5 and a
        // row at 6 gets key 1.
        m_runBase = -m_parsed.seconds;
        place.key = 0;
        return place;
    }
    const double step = m_parsed.seconds - m_lastSeconds;
    const double wallStep = m_parsed.wallSeconds - m_lastWall;
    // After a header, seconds that go on are not enough, since a new run may have passed the old
    // count. The clock must have moved by the same amount within 2 seconds: from 100 to 101 with
    // the clock 1 second on continues the run, from 100 to 150 with the clock an hour on does not.
    const bool sameRun = step >= 0 && (!m_newBlock || std::abs(wallStep - step) <= 2.0);
    if (sameRun) {
        place.key = m_runBase + m_parsed.seconds;
        // Compared before this step can lower the minimum. With a smallest step of 10 s a gap is a
        // step over 25 s; with 0.5 s the second term rules and it takes more than 1.5 s.
        if (m_minStep > 0 && step > std::max(2.5 * m_minStep, m_minStep + 1.0)) place.gap = true;
        if (step > 0 && (m_minStep == 0 || step < m_minStep)) m_minStep = step;
    } else {
        // After key 500, a run that starts an hour later begins at 4100. If the clock was set back
        // the key still moves on by 1, to 501.
        place.key = m_lastKey + std::max(wallStep, 1.0);
        m_runBase = place.key - m_parsed.seconds;
        m_minStep = 0;
        place.gap = true;
    }
    return place;
}

void TextLogReader::Reading::addRow(const std::vector<int>& columns, RowPlace place, std::size_t fi,
                                    std::uint64_t offset) {
    // A row of NaN halfway between the two rows marks the gap in the history alone; it gets no
    // key, place or summary, so history rows and log rows are numbered differently. Once the room
    // is used up, rows follow without it.
    if (place.gap && m_gapsLeft > 0) {
        --m_gapsLeft;
        std::fill(m_row.begin(), m_row.end(), std::numeric_limits<float>::quiet_NaN());
        m_log->m_history.append(0.5 * (m_lastKey + place.key),
                                0.5 * (m_lastWall + m_parsed.wallSeconds), m_row);
    }
    // Cleared again for each row, so that channels this run did not log stay NaN instead of
    // keeping an earlier row's value.
    std::fill(m_row.begin(), m_row.end(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_row[static_cast<std::size_t>(columns[i])] = m_parsed.values[i];
    }
    // A block is added just when the columns change, and before the key is pushed, so
    // m_keys.size() is this row's index.
    if (m_log->m_blocks.empty() || m_log->m_blocks.back().columns != columns) {
        m_log->m_blocks.push_back({m_log->m_keys.size(), columns});
    }
    m_newBlock = false;
    m_log->m_history.append(place.key, m_parsed.wallSeconds, m_row);
    // Must also run before the key is pushed, for the same index.
    m_log->addStats(m_log->m_keys.size(), m_row);
    m_log->m_keys.push_back(place.key);
    // ReviewLog::readRow takes this apart again to find the line, so the offset must be that of
    // the line's first byte and stay below 2^48.
    m_log->m_places.push_back((static_cast<std::uint64_t>(fi) << kPlaceShift) | offset);
    m_haveRow = true;
    m_lastKey = place.key;
    m_lastWall = m_parsed.wallSeconds;
    m_lastSeconds = m_parsed.seconds;
}

// Also used when the reading stopped early: the log goes out with its notes, and progress still
// ends at 1.
TextLogReader::Result TextLogReader::Reading::done() {
    if (m_progress != nullptr) m_progress->store(1.0);
    m_result.log = std::move(m_log);
    return std::move(m_result);
}

TextLogReader::Result TextLogReader::read(const std::vector<ReviewSource>& sources,
                                          const Options& options, const std::atomic<bool>& cancel,
                                          std::atomic<double>* progress) {
    Reading reading(options, cancel, progress);
    // The first look runs just when the files are open; either one failing leaves the reason in
    // the result.
    if (!reading.openFiles(sources) || !reading.firstLook()) return reading.failed();
    reading.gatherChannels();
    reading.sizeHistory();
    if (!reading.readRows()) return reading.failed();
    return reading.done();
}

}  // namespace tvx
