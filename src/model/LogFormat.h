#pragma once
// The data log's format: the text log or a workbook, as the settings record stores it
// (its LogFormat field, a 32-bit number in the settings file).
//
// A stored number that is none of these (a damaged or foreign settings file) is kept as it
// was read and written back unchanged. Such a format is no spreadsheet format: the switches,
// the target's file dialog and the logging interval treat it as the text log. The data log's
// writer for it is the spreadsheet log's, as for every format other than Text.

#include <cstdint>

namespace tvx {

enum class LogFormat : std::int32_t {
    Text = 0,  // ".tem"
    Xls = 1,   // a workbook, ".xls"
    Xlsx = 2,  // a workbook, ".xlsx"
};
static_assert(sizeof(LogFormat) == sizeof(std::int32_t), "the settings file's field");

// Xls or Xlsx.
[[nodiscard]] constexpr bool isSpreadsheetFormat(LogFormat format) {
    return format == LogFormat::Xls || format == LogFormat::Xlsx;
}

// The workbook format the format switch chooses: on for .xlsx, off for .xls.
[[nodiscard]] constexpr LogFormat spreadsheetFormat(bool xlsx) {
    return xlsx ? LogFormat::Xlsx : LogFormat::Xls;
}

}  // namespace tvx
