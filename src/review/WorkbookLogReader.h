#pragma once
// Reads spreadsheet data logs (a workbook, or a run's workbook and its continuation
// workbooks in order) into a ReviewLog. Each workbook's first sheet is read through a
// SheetTableSource (the program's own LibreOffice, the workbook opened hidden and
// read-only) and copied row by row, as the text log would hold it, into a text file of
// a temporary folder that the log removes when it goes; TextLogReader then reads the
// copies, so messages name the workbook and its row.
//
// read() blocks; it is meant for a worker thread, like TextLogReader::read().

#include <atomic>
#include <string>
#include <vector>

#include "review/TextLogReader.h"

namespace tvx {

class SheetTableSource;
struct CellValue;

class WorkbookLogReader {
  public:
    // The text line of one workbook row (no line end): cells joined by tabs, a date in
    // the first column as "dd/mm/yyyy", a time in the second as "hh:mm:ss", other
    // numbers in their shortest exact form.
    [[nodiscard]] static std::string rowText(const std::vector<CellValue>& cells);

    [[nodiscard]] static TextLogReader::Result read(SheetTableSource& source,
                                                    const std::vector<std::string>& workbooks,
                                                    TextLogReader::Options options,
                                                    const std::atomic<bool>& cancel,
                                                    std::atomic<double>* progress);
};

}  // namespace tvx
