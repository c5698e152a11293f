#pragma once
// A workbook read back by an independent reader (read_workbook.py: openpyxl for .xlsx,
// xlrd for .xls), for checking what the spreadsheet log wrote. It shares no code with the
// program's own writing.

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace tvx::test {

struct WorkbookCell {
    std::string type;  // "number", "date", "time" or "text"
    std::string value;
    std::string format;
};

// The cells of a workbook's first sheet by (row, column), both from 1.
// Empty when the file cannot be read; `error` then says why.
struct Workbook {
    std::map<std::pair<int, int>, WorkbookCell> cells;
    // The widths the file stores, by column (from 1), in characters of the default font,
    // and the width of the columns it stores none for (0 when it does not say).
    std::map<int, double> columnWidths;
    double defaultColumnWidth = 0.0;
    std::string error;

    // `limit`: how long the reader may take (a large workbook on a busy machine is slow).
    [[nodiscard]] static Workbook read(const std::string& path,
                                       std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The value of a cell, "" when empty.
    [[nodiscard]] std::string value(int row, int column) const;
    [[nodiscard]] std::string type(int row, int column) const;
    [[nodiscard]] int lastRow() const;
    // The width of a column: its own, else the default width.
    [[nodiscard]] double columnWidth(int column) const;
};

}  // namespace tvx::test
