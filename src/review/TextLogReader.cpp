/*
 * Turns the files of one log into a ReviewLog in two passes over the same open descriptors. The
 * first pass collects the header blocks and counts data lines, which settles the channels and the
 * history's size before a row is stored. The second parses each data line, places it on one
 * continuous time axis and adds it to the history, the statistics and the row index in step. A
 * first file that cannot be opened or is not a log gives an error and no log; later trouble keeps
 * the rows read so far and leaves a note.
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

constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
constexpr std::size_t kLongestLine = 65536;
// Must equal the shift ReviewLog unpacks with, or readRow would look in the wrong file.
constexpr int kPlaceShift = 48;
// The share of the progress bar the first look at the files takes.
constexpr double kScanShare = 0.15;
// The recent rows of the history (kept as they are) may take this share of the budget.
constexpr double kRecentShare = 0.62;

// Reads a file line by line through one large buffer.
class LineSource {
  public:
    enum class Next { Line, End, TooLong, Error };

    explicit LineSource(int fd) : m_fd(fd), m_buffer(kBufferBytes) {}

    // The next line without its line end; `complete` is false for a last line that has
    // no line end.
    Next next(std::string_view& line, std::uint64_t& offset, bool& complete) {
        // Each turn returns a line from the bytes between m_begin and m_end, or moves the unread
        // tail to the front and reads more behind it. The returned view points into the buffer and
        // holds only until the next call.
        for (;;) {
            const char* start = m_buffer.data() + m_begin;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            if (nl != nullptr) {
                line = std::string_view(start, static_cast<std::size_t>(nl - start));
                offset = m_base + m_begin;
                m_begin = static_cast<std::size_t>(nl - m_buffer.data()) + 1;
                complete = true;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                return Next::Line;
            }
            // Giving up here also keeps room for the read below: fewer than 65536 bytes stay in a
            // 4 MiB buffer, so a read of 0 bytes can only mean the end of the file.
            if (m_end - m_begin >= kLongestLine) return Next::TooLong;
            // What is left at the end of the file becomes one last line with `complete` false; the
            // call after it finds nothing and returns End.
            if (m_eof) {
                if (m_begin == m_end) return Next::End;
                line = std::string_view(start, m_end - m_begin);
                offset = m_base + m_begin;
                m_begin = m_end;
                complete = false;
                return Next::Line;
            }
            std::memmove(m_buffer.data(), start, m_end - m_begin);
            // m_base follows the bytes dropped from the front, so m_base + m_begin remains the
            // line's offset in the file.
            m_base += m_begin;
            m_end -= m_begin;
            m_begin = 0;
            const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Next::Error;
            }
            if (n == 0) m_eof = true;
            m_end += static_cast<std::size_t>(n);
            m_read += static_cast<std::uint64_t>(n);
        }
    }
    // Includes buffered bytes not yet returned as lines, so progress can run ahead by up to one
    // buffer.
    [[nodiscard]] std::uint64_t bytesRead() const { return m_read; }

  private:
    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    // File offset of the buffer's first byte.
    std::uint64_t m_base = 0;
    std::uint64_t m_read = 0;
    bool m_eof = false;
};

// A header block as the first look found it.
struct HeaderBlock {
    std::vector<std::string> serials;
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    [[nodiscard]] std::size_t width() const {
        // The three header lines can differ in their number of cells; the widest sets the column
        // count, and a cell missing from another is taken as empty.
        return std::max({serials.size(), names.size(), numbers.size()});
    }
};

std::vector<std::string> cellTexts(std::string_view line) {
    std::vector<std::string> cells;
    // Columns 1 to 3 are date, time and seconds, so the channels start at 4. The cells are copied
    // because the line's view dies with the next read.
    for (std::string_view c : cellsFrom(line, 4)) cells.emplace_back(c);
    return cells;
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the sequence's length: 0xC3 >> 5 is 6, so two bytes.
        // A byte that cannot start a sequence, such as a lone 0x80, gives 0 and fails the text.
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
            // Latin-1 codes equal the Unicode code points, so each high byte becomes two: 0xE9
            // gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A line's text as a message may quote it: printable, at most 40 characters.
std::string shown(std::string_view line) {
    std::string s;
    for (char c : line.substr(0, 40)) s += (c >= 32 && c < 127) ? c : '?';
    if (line.size() > 40) s += "...";
    return "\"" + s + "\"";
}

// Reads at most six digits, so the int cannot overflow. With no digit in front it returns 0 and
// `used` is 0, which the callers keep as "not said".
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
    // Each bracket is dropped only if present, so an empty cell simply gives Instrument 0 and an
    // empty serial number.
    if (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    c.serial = utf8(rest);
}

// "1:Winding A" (a text log) or "1(Winding A)" (a workbook).
void readName(std::string_view cell, ReviewChannel& c) {
    std::size_t used = 0;
    c.channel = leadingNumber(cell, used);
    std::string_view rest = cell.substr(used);
    // Only the bracketed form loses a closing bracket: "1:Top (oil)" and "1(Top (oil))" both give
    // "Top (oil)".
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
    } else if (!rest.empty() && rest.front() == '(') {
        rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    }
    c.name = utf8(rest);
}

// Estimates the history's memory. With 10 channels a recent row takes 8 + 40 + 5 = 53 bytes and a
// reduced one 96 / 16 * 17 / 16 = 6.375. recentRowsFor and rowLimit repeat these factors, so the
// three must change together.
std::size_t historyBytes(std::size_t channels, std::size_t recent, std::size_t reduced) {
    const double t = double(std::max<std::size_t>(channels, 1));
    return static_cast<std::size_t>(double(recent) * (8.0 + 4.0 * t + t / 2.0) +
                                    double(reduced) / 16.0 * (16.0 + 8.0 * t) * 17.0 / 16.0);
}

std::size_t recentRowsFor(std::size_t channels, std::size_t budget) {
    const double t = double(std::max<std::size_t>(channels, 1));
    return static_cast<std::size_t>(double(budget) * kRecentShare / (8.0 + 4.0 * t + t / 2.0));
}

}  // namespace

// Spends the recent share first and fills the rest with reduced rows. For 10 channels and
// 53,000,000 bytes that is about 620,000 recent rows, then 20,140,000 / 6.375 * 0.95, about
// 3,001,000 more.
std::size_t TextLogReader::rowLimit(std::size_t channels, std::size_t traceBudget) {
    const std::size_t recent = recentRowsFor(channels, traceBudget);
    const std::size_t used = historyBytes(channels, recent, 0);
    // Covers a budget of 0, where both sides are 0 and the limit is 0 rows.
    if (used >= traceBudget) return recent;
    const double t = double(std::max<std::size_t>(channels, 1));
    const double perReduced = (16.0 + 8.0 * t) / 16.0 * 17.0 / 16.0;
    // A little room is left for the gap rows and the history's rounding.
    return recent + static_cast<std::size_t>(double(traceBudget - used) / perReduced * 0.95);
}

TextLogReader::Result TextLogReader::read(const std::vector<ReviewSource>& sources,
                                          const Options& options, const std::atomic<bool>& cancel,
                                          std::atomic<double>* progress) {
    Result result;
    auto log = std::make_unique<ReviewLog>();
    const auto nameOf = [](const ReviewSource& s) {
        return s.shownName.empty() ? std::filesystem::path(s.path).filename().string()
                                   : s.shownName;
    };
    if (sources.empty()) {
        result.error = "No file to review.";
        return result;
    }
    log->m_title = nameOf(sources.front());

    // Open every file read-only.
    std::uint64_t totalBytes = 0;
    for (const ReviewSource& s : sources) {
        ReviewLog::File f;
        f.path = s.path;
        f.shownName = nameOf(s);
        f.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0) {
            const std::string why = std::strerror(errno);
            // Only the first file is indispensable. When a later one fails, the files after it are
            // not opened either, so the log has no hole in its middle.
            if (log->m_files.empty()) {
                result.error = f.shownName + " cannot be opened: " + why + ".";
                return result;
            }
            log->m_notes.push_back(f.shownName + " cannot be opened (" + why +
                                   "); the files before it are shown.");
            log->m_stoppedEarly = true;
            break;
        }
        struct stat st {};
        // `f` is not in m_files yet, so the log's destructor would not close it; it is closed here
        // by hand.
        if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string name = f.shownName;
            ::close(f.fd);
            if (log->m_files.empty()) {
                result.error = name + " is not a regular file.";
                return result;
            }
            log->m_notes.push_back(name + " is not a regular file; the files before it are shown.");
            log->m_stoppedEarly = true;
            break;
        }
        // An empty file is an error only in first place; a later one is kept and adds no rows.
        if (st.st_size == 0 && log->m_files.empty()) {
            ::close(f.fd);
            result.error = f.shownName + " is empty (0 bytes): nothing was logged in it.";
            return result;
        }
        totalBytes += static_cast<std::uint64_t>(st.st_size);
        log->m_files.push_back(std::move(f));
    }
    // Keeps the division in `report` defined when the sizes add up to 0.
    totalBytes = std::max<std::uint64_t>(totalBytes, 1);
    std::uint64_t doneBytes = 0;
    // Both passes run over all the bytes, each with its own share: halfway through the second, the
    // value is 0.15 + 0.85 * 0.5 = 0.575.
    const auto report = [&](double share, double base, std::uint64_t bytes) {
        if (progress != nullptr) progress->store(base + share * double(bytes) / double(totalBytes));
    };

    // First look: the header blocks (for the channels) and the number of data lines (for
    // the history's size). It ends where the reading below will stop at the latest.
    std::vector<HeaderBlock> blocks;
    std::size_t dataLines = 0;
    for (std::size_t fi = 0; fi < log->m_files.size(); ++fi) {
        ::lseek(log->m_files[fi].fd, 0, SEEK_SET);
        LineSource lines(log->m_files[fi].fd);
        std::string_view line;
        std::uint64_t offset = 0;
        bool complete = false;
        bool first = true;
        bool stop = false;
        while (!stop && lines.next(line, offset, complete) == LineSource::Next::Line) {
            if (cancel.load()) {
                // Returning drops the unfinished log, whose destructor closes the files.
                result.cancelled = true;
                return result;
            }
            // The second pass stops at such a file, so what later files add to the count here only
            // makes it an upper bound.
            if (first && !startsLikeLog(line)) break;
            first = false;
            switch (classifyLine(line)) {
                case LogLineKind::Data:
                    ++dataLines;
                    break;
                case LogLineKind::Maker:
                    // Blocks are kept in the order of the maker lines, because the second pass
                    // finds its block by counting those lines again.
                    blocks.emplace_back();
                    break;
                case LogLineKind::Serials:
                    if (!blocks.empty()) blocks.back().serials = cellTexts(line);
                    break;
                case LogLineKind::Names:
                    if (!blocks.empty()) blocks.back().names = cellTexts(line);
                    break;
                case LogLineKind::Numbers:
                    if (!blocks.empty()) blocks.back().numbers = cellTexts(line);
                    break;
                case LogLineKind::Other:
                    // The second pass stops at this line too, so nothing after it needs counting.
                    stop = true;
                    break;
                default:
                    break;
            }
            if ((dataLines & 0xFFF) == 0) report(kScanShare, 0.0, doneBytes + lines.bytesRead());
        }
        doneBytes += lines.bytesRead();
        if (stop) break;
    }

    // The channels: every column of every header block, the same Instrument serial number
    // and global channel number being the same channel.
    std::map<std::string, int> channelOf;
    std::vector<std::vector<int>> blockColumns;
    for (const HeaderBlock& b : blocks) {
        std::vector<int> columns;
        for (std::size_t i = 0; i < b.width(); ++i) {
            const std::string serial = i < b.serials.size() ? b.serials[i] : std::string();
            const std::string number = i < b.numbers.size() ? b.numbers[i] : std::string();
            // The separator keeps serial "1" with number "23" apart from "12" with "3". A column
            // with neither text is matched by its position alone, so it is the same channel in
            // every block that leaves it unnamed.
            const std::string key = serial.empty() && number.empty() ? "#" + std::to_string(i)
                                                                     : serial + '\x1f' + number;
            // emplace keeps an existing entry, so a channel known from an earlier block keeps its
            // index, and its name and colour come from the block that named it first.
            auto [it, added] = channelOf.emplace(key, static_cast<int>(log->m_channels.size()));
            if (added) {
                ReviewChannel c;
                if (i < b.serials.size()) readSerial(b.serials[i], c);
                if (i < b.names.size()) readName(b.names[i], c);
                std::size_t used = 0;
                c.number = leadingNumber(number, used);
                // The name counts columns as the file does: i = 0 is column 4.
                if (c.name.empty()) c.name = "Column " + std::to_string(i + 4);
                // options.color is asked only when it is set and the channel's number is known.
                // The default takes a number from 0, and an unknown channel shares the colour of
                // channel 1.
                c.color = options.color && c.channel > 0
                              ? options.color(c.serial, c.channel)
                              : static_cast<std::uint32_t>(
                                    defaultChannelColor(std::max(c.channel - 1, 0)));
                log->m_channels.push_back(std::move(c));
            }
            columns.push_back(it->second);
        }
        blockColumns.push_back(std::move(columns));
    }
    const std::size_t channels = log->m_channels.size();
    const std::size_t limit = rowLimit(channels, options.traceBudget);
    // dataLines may count rows the second pass never reaches, so this is a ceiling and not the
    // final row count.
    const std::size_t rows = std::min(dataLines, limit);
    // Room for the gap rows: one per header block, and a few within runs.
    const std::size_t gapRoom = blocks.size() + rows / 64 + 16;
    log->m_history.reset(static_cast<int>(channels), rows + gapRoom,
                         std::max<std::size_t>(recentRowsFor(channels, options.traceBudget), 16));
    log->m_keys.reserve(rows);
    log->m_places.reserve(rows);

    // The reading itself.
    const std::string& unit = options.unit;
    // The first maker line wraps this round to 0. Until then it is beyond any block, which is how
    // a data line before the header is noticed.
    std::size_t blockIndex = SIZE_MAX;
    bool newBlock = false;
    bool haveRow = false;
    bool olderNoted = false;
    double lastKey = 0;
    double lastWall = 0;
    double lastSeconds = 0;
    // Added to a run's own seconds to give the key on the shared axis.
    double runBase = 0;
    double minStep = 0;  // the smallest step between two rows of the run, 0 while unknown
    std::size_t gapsLeft = gapRoom;
    std::vector<float> row(channels);
    DataLine parsed;
    bool stopped = false;
    // Ends the reading but not the result: the rows stored so far are still returned, with the
    // reason as a note. The caller must also break out of its line loop.
    const auto stopAt = [&](const std::string& where, const std::string& why) {
        log->m_notes.push_back(where + ": " + why + "; reading stopped there.");
        log->m_stoppedEarly = true;
        stopped = true;
    };
    doneBytes = 0;
    for (std::size_t fi = 0; fi < log->m_files.size() && !stopped; ++fi) {
        const ReviewLog::File& file = log->m_files[fi];
        ::lseek(file.fd, 0, SEEK_SET);
        // The first pass left the descriptor further on, hence the seek. A fresh source counts
        // from 0, so its offsets are true file offsets, as the places need.
        LineSource lines(file.fd);
        std::string_view line;
        std::uint64_t offset = 0;
        bool complete = false;
        std::size_t lineNo = 0;
        const auto where = [&] {
            return file.shownName + ", " + unit + " " + std::to_string(lineNo);
        };
        for (;;) {
            const LineSource::Next got = lines.next(line, offset, complete);
            if (got == LineSource::Next::End) break;
            // Counted before the failure checks, so a message names the line that could not be
            // read.
            ++lineNo;
            if (got == LineSource::Next::TooLong) {
                stopAt(where(), "longer than any " + unit + " of a data log (over 64 KiB)");
                break;
            }
            if (got == LineSource::Next::Error) {
                stopAt(where(),
                       std::string("the file cannot be read (") + std::strerror(errno) + ")");
                break;
            }
            if ((lineNo & 0x3FF) == 0) {
                if (cancel.load()) {
                    result.cancelled = true;
                    return result;
                }
                report(1.0 - kScanShare, kScanShare, doneBytes + lines.bytesRead());
            }
            // Every file must open with a maker line. In the first file that is an error, since
            // there is nothing to show; in a later one the earlier rows are kept.
            if (lineNo == 1 && !startsLikeLog(line)) {
                if (fi == 0 && log->m_keys.empty()) {
                    result.error = file.shownName +
                                   " is not a data log of this program: it starts with " +
                                   shown(line) + ", not with the maker " + unit + " \"" +
                                   options.currentMaker + "\".";
                    return result;
                }
                stopAt(where(), "this file is not a data log of this program (it starts with " +
                                    shown(line) + ")");
                break;
            }
            const LogLineKind kind = classifyLine(line);
            if (kind == LogLineKind::Maker) {
                ++blockIndex;
                newBlock = true;
                if (!olderNoted &&
                    line.substr(0, options.currentMaker.size()) != options.currentMaker) {
                    log->m_notes.push_back(
                        where() +
                        ": the header comes from an older version of the "
                        "program (" +
                        shown(line.substr(0, line.find('\t'))) +
                        "); its channels are read as today's header names them.");
                    olderNoted = true;
                }
                // Noted only when the columns differ from the block before, so a continuation file
                // that repeats its header stays silent.
                if (blockIndex > 0 && blockIndex < blockColumns.size() &&
                    blockColumns[blockIndex] != blockColumns[blockIndex - 1] &&
                    !blockColumns[blockIndex].empty()) {
                    log->m_notes.push_back(where() +
                                           ": from here the log holds other channels; a "
                                           "channel a run did not log is left empty there.");
                }
                continue;
            }
            if (kind != LogLineKind::Data) {
                if (kind == LogLineKind::Other) {
                    stopAt(where(), "not a " + unit + " of a data log (" + shown(line) + ")");
                    break;
                }
                continue;  // the header's own lines, empty lines
            }
            // A cut line could still parse, with its last number shortened, so it is refused
            // before parsing.
            if (!complete) {
                stopAt(where(), "the last " + unit +
                                    " is cut short (it has no line end), so it "
                                    "is left out");
                break;
            }
            if (blockIndex >= blockColumns.size()) {
                stopAt(where(), "a data " + unit + " before any header");
                break;
            }
            const std::vector<int>& columns = blockColumns[blockIndex];
            if (const std::string why = parseDataLine(line, columns.size(), parsed); !why.empty()) {
                // "column 5: ..." names the column beside the line.
                const std::size_t colon =
                    why.rfind("column ", 0) == 0 ? why.find(':') : std::string::npos;
                // The column moves from the reason to the place, and colon + 2 skips the colon and
                // the space: "column 5: \"abc\" is not a number" ends up as "..., column 5:
                // \"abc\" is not a number".
                if (colon == std::string::npos) {
                    stopAt(where(), why);
                } else {
                    stopAt(where() + ", " + why.substr(0, colon), why.substr(colon + 2));
                }
                break;
            }
            // Checked before the row is stored, so a log of exactly `limit` rows ends without this
            // note.
            if (log->m_keys.size() >= limit) {
                stopAt(where(), "the review holds at most " + std::to_string(limit) + " rows of " +
                                    std::to_string(channels) + " channels, and the log goes on");
                break;
            }
            // The row's place on the time axis: the run's seconds, a new run after the
            // clock time that passed, a gap where time jumps.
            double key = 0;
            bool gap = false;
            if (!haveRow) {
                // Puts the first row at key 0 even if its seconds are not: a start at 5 gives
                // runBase -5, and a row at 15 then gets key 10.
                runBase = -parsed.seconds;
                key = 0;
            } else {
                const double step = parsed.seconds - lastSeconds;
                const double wallStep = parsed.wallSeconds - lastWall;
                // Seconds that go back always mean a new run. After a header, seconds that go on
                // count as the same run only if the clock moved by the same amount within 2 s, as
                // in a continuation file.
                const bool sameRun = step >= 0 && (!newBlock || std::abs(wallStep - step) <= 2.0);
                if (sameRun) {
                    key = runBase + parsed.seconds;
                    // With a smallest step of 10 s a gap needs more than 25 s; with 0.5 s it needs
                    // more than 1.5 s. The step is tested before it can lower minStep, and the
                    // first step of a run is never a gap.
                    if (minStep > 0 && step > std::max(2.5 * minStep, minStep + 1.0)) gap = true;
                    if (step > 0 && (minStep == 0 || step < minStep)) minStep = step;
                } else {
                    // The clock time between runs is kept: last key 600 and 120 s later give 720.
                    // At least 1 s is added, so the keys still ascend when the clock was set back,
                    // as the binary searches need.
                    key = lastKey + std::max(wallStep, 1.0);
                    runBase = key - parsed.seconds;
                    minStep = 0;
                    gap = true;
                }
            }
            // The empty row halfway breaks the trace. It goes to the history alone, so row numbers
            // count data lines only, and gapsLeft keeps such rows within the room reserved for
            // them.
            if (gap && gapsLeft > 0) {
                --gapsLeft;
                std::fill(row.begin(), row.end(), std::numeric_limits<float>::quiet_NaN());
                log->m_history.append(0.5 * (lastKey + key), 0.5 * (lastWall + parsed.wallSeconds),
                                      row);
            }
            // `row` is reused, so it is cleared first; otherwise channels this run did not log
            // would repeat older values.
            std::fill(row.begin(), row.end(), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                row[static_cast<std::size_t>(columns[i])] = parsed.values[i];
            }
            // A new block is stored only when the columns change, at its first data row. Row 0
            // always starts one, so blockOf finds a block for any stored row.
            if (log->m_blocks.empty() || log->m_blocks.back().columns != columns) {
                log->m_blocks.push_back({log->m_keys.size(), columns});
            }
            newBlock = false;
            log->m_history.append(key, parsed.wallSeconds, row);
            // m_keys.size() is this row's index only until the key is pushed, so the statistics
            // come first. Keys and places are then pushed together to stay parallel.
            log->addStats(log->m_keys.size(), row);
            log->m_keys.push_back(key);
            // The file's index goes above bit 48 and the offset below, so file 1 at offset 4096 is
            // stored as 2^48 + 4096.
            log->m_places.push_back((static_cast<std::uint64_t>(fi) << kPlaceShift) | offset);
            haveRow = true;
            lastKey = key;
            lastWall = parsed.wallSeconds;
            lastSeconds = parsed.seconds;
        }
        doneBytes += lines.bytesRead();
    }
    if (progress != nullptr) progress->store(1.0);
    result.log = std::move(log);
    return result;
}

}  // namespace tvx
