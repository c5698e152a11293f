#pragma once
// Reads the cells of a workbook's first sheet without changing the workbook: what the log
// review needs to show a spreadsheet log again. The program reads through its own
// LibreOffice (opened hidden and read-only, ended afterwards); tests may read otherwise.
//
// A call blocks until the whole sheet is read, the reader is cancelled or it fails; it is
// meant for a worker thread, one call at a time per object.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "model/SpreadsheetClient.h"

namespace tvx {

class SheetTableSource {
  public:
    // Rows of cells, the first being row `firstRow` (from 1); a cell holding a number,
    // date or time has `number` set (dates as days since 30/12/1899, times as a fraction
    // of a day), a text cell only `text`, an empty cell neither. Return false to stop.
    using RowSink =
        std::function<bool(int firstRow, const std::vector<std::vector<CellValue>>& rows)>;
    // How far the reading is, 0 to 1 (called from the reading thread).
    using Progress = std::function<void(double fraction)>;

    virtual ~SheetTableSource() = default;

    // Reads the first sheet of `path` in order, a block of rows at a time. Empty when the
    // whole sheet was read (or `sink` stopped it, or `cancel` became true); otherwise why
    // it could not be read, as a sentence that can be shown to the user.
    [[nodiscard]] virtual std::string readFirstSheet(const std::string& path, const RowSink& sink,
                                                     const std::atomic<bool>& cancel,
                                                     const Progress& progress) = 0;
};

}  // namespace tvx
