#pragma once
// Data logs for the review tests, written by the program's own text log writer, and an
// independent reading of their data lines (split at the tabs, nothing shared with the
// review's reader).

#include <cstddef>
#include <string>
#include <vector>

namespace tvx {
class Application;
class Dialogs;
}  // namespace tvx

namespace tvx::test {

// A data line of a text log as the test reads it.
struct LoggedLine {
    std::string date;
    std::string time;
    std::vector<std::string> values;
};

// The data lines of a text log, in order (header lines skipped).
std::vector<LoggedLine> loggedLines(const std::string& text);

// The value written for record `i` of channel `c` of the logs below; markers at a few
// records (-999.66 on channel 0 of record 3, -999.22 on channel 2 of records 5 and 6).
float loggedValue(std::size_t i, int c);

// Writes `records` records `interval` seconds apart from 25/03/2015 14:02:07 into `path`
// with the worked example's three channels, as one run of the text log writer.
// `startRecord` numbers the first record (for loggedValue); `startSeconds` is the clock
// time of the first record, in seconds after 14:02:07.
void writeTextRun(Application& app, Dialogs& dialogs, const std::string& path, std::size_t records,
                  double interval, std::size_t startRecord = 0, double startSeconds = 0);

}  // namespace tvx::test
