/*
 * Recognises the lines of a text log and parses them. classifyLine sorts a line by how it begins,
 * cellsFrom splits it at tabs, and parseDataLine turns a data line into a clock time, a seconds
 * value and one number per channel. Parse errors are returned as text that names the column, and
 * an empty string means success.
 */
#include "review/LogLine.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "graph/CivilDays.h"
#include "platform/IsoTime.h"

namespace tvx {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A run of digits as a number; false when the text is not exactly that.
bool digits(std::string_view s, int& out) {
    // Four digits at most, so the sum cannot overflow an int.
    if (s.empty() || s.size() > 4) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "a<sep>b<sep>c" as three numbers.
bool triple(std::string_view s, char sep, int& a, int& b, int& c) {
    const std::size_t p = s.find(sep);
    if (p == std::string_view::npos) return false;
    const std::size_t q = s.find(sep, p + 1);
    if (q == std::string_view::npos) return false;
    // A further separator ends up in the third part, where digits() refuses it: "1/2/3/4" fails on
    // "3/4".
    return digits(s.substr(0, p), a) && digits(s.substr(p + 1, q - p - 1), b) &&
           digits(s.substr(q + 1), c);
}

std::string quoted(std::string_view cell) {
    // Long cells are cut to 24 characters to keep error messages short.
    std::string s(cell.substr(0, 24));
    if (cell.size() > 24) s += "...";
    return "\"" + s + "\"";
}

}  // namespace

bool startsLikeLog(std::string_view firstBytes) {
    const std::string_view head = firstBytes.substr(0, 2);
    return head == "Ha" || head == "Ke" || head == "Oo";
}

// Looks only at the start of the line. A leading digit is enough for Data, so a damaged data line
// is still classed as one and parseDataLine reports what is wrong with it.
LogLineKind classifyLine(std::string_view line) {
    if (line.empty()) return LogLineKind::Empty;
    const char c = line.front();
    if (c >= '0' && c <= '9') return LogLineKind::Data;
    if (startsWith(line, "Instrument(serial):")) return LogLineKind::Serials;
    if (startsWith(line, "Channel name:")) return LogLineKind::Names;
    if (startsWith(line, "Channel #")) return LogLineKind::Numbers;
    if (startsWith(line, "dd/mm/yyyy")) return LogLineKind::ColumnTitles;
    if (startsWith(line, "No channel selected for logging")) return LogLineKind::NoChannel;
    if (startsLikeLog(line)) return LogLineKind::Maker;
    if (line.find_first_not_of(" \t") == std::string_view::npos) return LogLineKind::Empty;
    return LogLineKind::Other;
}

// Columns count from 1. For "a", "b" and two empty cells with `first` 2, the result is just "b";
// empty cells between filled ones are kept. The views point into `line`, which must outlive them.
std::vector<std::string_view> cellsFrom(std::string_view line, int first) {
    std::vector<std::string_view> cells;
    int column = 1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view cell = line.substr(
            start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (column >= first) cells.push_back(cell);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
        ++column;
    }
    // Trailing empty cells carry nothing.
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

// On an error `out` may be partly filled, so use it only when the returned text is empty.
std::string parseDataLine(std::string_view line, std::size_t channels, DataLine& out) {
    out.values.clear();
    std::size_t start = 0;
    int column = 0;
    const auto next = [&](std::string_view& cell) {
        // After the last cell `start` is one past the line's size, which marks the end. A `start`
        // equal to the size means the line ended in a tab, and gives one more empty cell.
        if (start > line.size()) return false;
        const std::size_t tab = line.find('\t', start);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        cell = line.substr(start, end - start);
        start = end + 1;
        ++column;
        return true;
    };
    std::string_view cell;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!next(cell) || !triple(cell, '/', day, month, year) || month < 1 || month > 12 || day < 1 ||
        day > 31) {
        return "column 1: " + quoted(cell) + " is not a date dd/mm/yyyy";
    }
    // A second of 60 is let through; civilSeconds then counts it as the first second of the next
    // minute.
    if (!next(cell) || !triple(cell, ':', hour, minute, second) || hour > 23 || minute > 59 ||
        second > 60) {
        return "column 2: " + quoted(cell) + " is not a time hh:mm:ss";
    }
    out.wallSeconds = civilSeconds(year, month, day, hour, minute, second);
    if (!next(cell)) return "column 3: the seconds are missing";
    {
        const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), out.seconds);
        // The number must fill the whole cell, so "12x" is refused. from_chars also reads "inf"
        // and "nan", hence the test for a finite value.
        if (ec != std::errc() || end != cell.data() + cell.size() || !std::isfinite(out.seconds))
            return "column 3: " + quoted(cell) + " is not a number of seconds";
    }
    out.values.reserve(channels);
    while (start <= line.size()) {
        next(cell);
        if (out.values.size() == channels) {
            // One closing tab is tolerated; a second one counts as an extra value.
            if (cell.empty() && start > line.size()) break;  // a tab at the very end
            return "column " + std::to_string(column) + ": more values than the header names (" +
                   std::to_string(channels) + ")";
        }
        float v = 0;
        const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
        if (cell.empty() || ec != std::errc() || end != cell.data() + cell.size() ||
            !std::isfinite(v)) {
            return "column " + std::to_string(column) + ": " + quoted(cell) + " is not a number";
        }
        out.values.push_back(v);
    }
    if (out.values.size() < channels) {
        return "only " + std::to_string(out.values.size()) + " of the " + std::to_string(channels) +
               " values the header names";
    }
    return {};
}

// Plain arithmetic with no time zone: 01:02:03 adds 3600 + 120 + 3 = 3723 to the seconds of the
// day's start.
double civilSeconds(int year, int month, int day, int hour, int minute, int second) {
    return double(daysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 + minute * 60.0 +
           second;
}

std::string isoText(double wallSeconds) {
    // The small addition keeps a time just under a whole second, such as 99.9999999, from being
    // shown as 99; a real fraction like 99.5 is still cut to 99.
    const auto seconds = static_cast<std::int64_t>(std::floor(wallSeconds + 1e-6));
    return isoLocalTime(seconds * 1000, kIsoAsWritten);
}

}  // namespace tvx
