#pragma once
// Writes rows of a reviewed log as CSV: UTF-8, a title row ("Time" and each channel's
// label and unit, "CH 20 Top oil (°C)"), then one row per log row with its ISO 8601 clock
// time (as logged, no time zone) and one column per chosen channel. Markers and channels a
// run did not log are empty cells. The separator is the comma, or the semicolon when numbers are written
// with a decimal comma (as a spreadsheet of such a locale expects). Any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace tvx {

class ReviewLog;

struct CsvFormat {
    char decimalPoint = '.';  // ',' writes "61,25" and separates cells with ';'
};

struct CsvResult {
    std::size_t rows = 0;  // data rows written
    std::string error;     // empty on success
};

// Rows [first, last) of `log`, channels `channels` (indices into log.channels()), to `path`
// (replaced as a whole: written beside it, then renamed).
[[nodiscard]] CsvResult writeCsv(const ReviewLog& log, std::size_t first, std::size_t last,
                                 const std::vector<int>& channels, const std::string& path,
                                 CsvFormat format);

}  // namespace tvx
