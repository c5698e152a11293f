/*
 * Streams the chosen rows and channels of a log into a CSV file, one line at a time. The text goes
 * to a temporary file that takes the target's name only after it was written and closed without
 * error, so a failed export leaves an existing target alone.
 */
#include "review/CsvExport.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "review/LogLine.h"
#include "review/ReviewLog.h"

namespace tvx {

namespace {

// Quotes a cell only when it must, doubling inner quotes: 5" pipe becomes "5"" pipe".
std::string quoted(const std::string& cell, char separator) {
    if (cell.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) return cell;
    std::string q = "\"";
    for (char c : cell) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

CsvResult writeCsv(const ReviewLog& log, std::size_t first, std::size_t last,
                   const std::vector<int>& channels, const std::string& path, CsvFormat format) {
    CsvResult result;
    // A decimal comma would split 61,25 into two cells if the comma also separated them.
    const char separator = format.decimalPoint == ',' ? ';' : ',';
    const std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        result.error = "cannot write " + path + ": " + std::strerror(errno);
        return result;
    }
    std::string line = "Time";
    for (int c : channels) {
        line += separator;
        line += quoted(log.channels()[static_cast<std::size_t>(c)].headerText(), separator);
    }
    line += "\r\n";
    bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    ReviewRow row;
    // A `last` beyond the log is cut to its end; if `first` is not below it, only the title row is
    // written.
    last = std::min(last, log.rowCount());
    for (std::size_t r = first; ok && r < last; ++r) {
        if (!log.readRow(r, row)) {
            result.error = "row " + std::to_string(r + 1) + " can no longer be read from the log";
            ok = false;
            break;
        }
        line = isoText(row.wallSeconds);
        for (int c : channels) {
            line += separator;
            const float v = row.values[static_cast<std::size_t>(c)];
            // The separator is already in the line, so skipping the value leaves an empty cell and
            // later columns stay in place.
            if (valueState(v) != ValueState::Reading) continue;
            char cell[32];
            const auto [end, ec] =
                std::to_chars(cell, cell + sizeof cell, v, std::chars_format::fixed, 2);
            if (ec != std::errc()) continue;
            for (char* p = cell; p < end; ++p) {
                if (*p == '.') *p = format.decimalPoint;
            }
            line.append(cell, end);
        }
        line += "\r\n";
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        // Counts rows in the temporary file, so after a failure it may not be zero; `error` tells
        // whether the export succeeded.
        if (ok) ++result.rows;
    }
    const int closed = std::fclose(out);
    if (!ok || closed != 0) {
        if (result.error.empty())
            result.error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return result;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        result.error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
    }
    return result;
}

}  // namespace tvx
