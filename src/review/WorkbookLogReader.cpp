/*
 * Turns a run's workbooks into one review log by way of text. The first sheet of each workbook is
 * streamed in batches of rows through a sink, which writes every row with rowText() to a numbered
 * copy in a new temporary folder. Once the workbooks are copied, the text reader parses the copies
 * as one run. The folder must outlast that parsing, so it is handed to the finished log, while an
 * exit without a log removes it on the spot.
 */
#include "review/WorkbookLogReader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "model/SheetTableSource.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"

namespace tvx {

namespace {

// The share of the progress bar reading the workbooks takes; the rest is the copies'.
constexpr double kSheetShare = 0.8;
// Days from 30/12/1899 (a spreadsheet's day 0) to 01/01/1970.
constexpr double kSheetEpochDays = 25569.0;

// Without a precision, to_chars gives the fewest digits that read back as the same double, and it
// ignores the locale, so 0.1 stays "0.1" with a point. A failed conversion gives an empty cell.
std::string shortest(double v) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

// Only the first two columns are read as date and time, and only when their number is in range;
// any other number is written plainly. Empty cells at the end leave trailing tabs, which are
// dropped so that a row ends at its last filled cell.
std::string WorkbookLogReader::rowText(const std::vector<CellValue>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += '\t';
        const CellValue& c = cells[i];
        if (!c.number) {
            // A tab or line break inside a cell would split the column or the row in the copy, so
            // each becomes a space.
            for (char ch : c.text) line += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
            continue;
        }
        const double v = *c.number;
        // The upper bound lies 2958466 - 25569 = 2932897 days after 1970, which is 01/01/10000.
        // Below it the year has four digits, so the fixed substr positions hold.
        if (i == 0 && v >= 1.0 && v < 2958466.0) {
            // A date: its day, read as written.
            const std::string iso = isoText(std::floor(v - kSheetEpochDays) * 86400.0);
            // For example 42088 is day 16519 after 1970, "2015-03-25", and is written as
            // "25/03/2015".
            line += iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
        } else if (i == 1 && v >= 0.0 && v < 1.0) {
            // Rounded to whole seconds. 0.999999 gives 86399.9, which rounds to 86400, and the
            // remainder makes that 00:00:00 instead of 24:00:00.
            const auto s = static_cast<long>(std::lround(v * 86400.0)) % 86400;
            char text[16];
            std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
            line += text;
        } else {
            line += shortest(v);
        }
    }
    while (!line.empty() && line.back() == '\t') line.pop_back();
    return line;
}

TextLogReader::Result WorkbookLogReader::read(SheetTableSource& source,
                                              const std::vector<std::string>& workbooks,
                                              TextLogReader::Options options,
                                              const std::atomic<bool>& cancel,
                                              std::atomic<double>* progress) {
    TextLogReader::Result result;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "termivox-review-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        result.error = "No temporary folder for reading the workbook.";
        return result;
    }
    const std::string folder = pattern;
    // The error_code form keeps a failed removal from throwing, so the result is still returned.
    const auto removeFolder = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    std::vector<ReviewSource> copies;
    std::vector<std::string> notes;
    for (std::size_t w = 0; w < workbooks.size(); ++w) {
        const std::string name = std::filesystem::path(workbooks[w]).filename().string();
        // Named by position, so two workbooks of the same name in different folders do not
        // overwrite each other's copy.
        const std::string copy = folder + "/" + std::to_string(w) + ".tem";
        std::ofstream out(copy, std::ios::binary);
        int nextRow = 1;
        bool wroteAny = false;
        const auto sink = [&](int firstRow, const std::vector<std::vector<CellValue>>& rows) {
            // Rows the sheet skips become empty lines, so a line's number in the copy stays the
            // row's number in the sheet. With nextRow 3 and firstRow 6, three empty lines are
            // written.
            for (; nextRow < firstRow; ++nextRow) out << "\n";
            for (const auto& cells : rows) {
                out << rowText(cells) << "\n";
                ++nextRow;
                wroteAny = true;
            }
            return !cancel.load();
        };
        const auto step = [&](double f) {
            if (progress != nullptr)
                progress->store(kSheetShare * (double(w) + f) / double(workbooks.size()));
        };
        const std::string error = source.readFirstSheet(workbooks[w], sink, cancel, step);
        // Closed before `out` is tested, because buffered text may fail to reach the disk only
        // now.
        out.close();
        // Tested before the error, so that a cancelled reading is not reported as a failed one.
        if (cancel.load()) {
            removeFolder();
            result.cancelled = true;
            return result;
        }
        if (!error.empty() || !out) {
            const std::string why = error.empty() ? "its copy cannot be written" : error;
            // Without the first workbook there is nothing to show. A later failure only ends the
            // run there: its partial copy is not added, and the workbooks after it are not tried.
            if (w == 0) {
                removeFolder();
                result.error = name + " cannot be read: " + why;
                if (result.error.back() != '.') result.error += '.';
                return result;
            }
            notes.push_back(name + " cannot be read (" + why +
                            "); the workbooks before it are shown.");
            break;
        }
        // Only an empty first workbook ends the reading; an empty continuation is passed on as an
        // empty copy.
        if (!wroteAny && w == 0) {
            removeFolder();
            result.error = name + " is empty: nothing was logged in it.";
            return result;
        }
        copies.push_back({copy, name});
    }
    std::atomic<double> textProgress{0.0};
    options.unit = "row";
    options.currentMaker = "Kelmori, Inc.";
    result =
        TextLogReader::read(copies, options, cancel, progress != nullptr ? &textProgress : nullptr);
    if (progress != nullptr) progress->store(1.0);
    if (!result.log) {
        removeFolder();
        return result;
    }
    for (const std::string& n : notes) result.log->addNote(n, true);
    // The log takes over the folder only here, so every earlier return has to call removeFolder()
    // itself.
    result.log->removeWithLog(folder);
    return result;
}

}  // namespace tvx
