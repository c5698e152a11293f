/*
 * Writes a text log from computed records and reads its data lines back by plain tab splitting.
 * loggedValue() ties the two halves together: writeTextRun() hands its values to the log writer,
 * and a test can compare the cells from loggedLines() with the same function. Record times are
 * worked out from the arguments alone, so a run with the same arguments carries the same
 * timestamps.
 */
#include "ReviewLogs.h"

#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "AppFixture.h"
#include "logging/TextLogWriter.h"

namespace tvx::test {

std::vector<LoggedLine> loggedLines(const std::string& text) {
    std::vector<LoggedLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A data line is known by the digit it starts with, here the first digit of its date.
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // With no further tab the length is npos, which takes the rest of the line; a trailing
            // tab therefore yields an empty last cell.
            cells.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        LoggedLine l;
        l.date = cells.at(0);
        l.time = cells.at(1);
        // The third cell is skipped; the channel values start at the fourth.
        l.values.assign(cells.begin() + 3, cells.end());
        lines.push_back(std::move(l));
    }
    return lines;
}

float loggedValue(std::size_t i, int c) {
    if (c == 0 && i == 3) return -999.66f;
    if (c == 2 && (i == 5 || i == 6)) return -999.22f;
    // Rounded to two decimals: record 0 of channel 1 is 50 + 15 * sin(1) = 62.622..., so 62.62.
    return float(std::round((40.0 + 10.0 * c + 15.0 * std::sin(double(i) * 0.01 + c)) * 100.0) /
                 100.0);
}

void writeTextRun(Application& app, Dialogs& dialogs, const std::string& path, std::size_t records,
                  double interval, std::size_t startRecord, double startSeconds) {
    const double t0 = 1000.0 + startSeconds;
    // Equal to the first record's time, so record k lies k * interval after the log start whatever
    // startSeconds is.
    const std::atomic<double> logStartTime{t0};
    TextLogWriter log(app.station().records, app.station().settings, app.station().eventLog,
                      dialogs, logStartTime, app.clock());
    log.setTargetPath(path);
    if (log.OpenTextLog() != 0) throw std::runtime_error("the text log does not open");
    for (std::size_t k = 0; k < records; ++k) {
        const std::size_t i = startRecord + k;
        const double at = startSeconds + double(k) * interval;
        // Whole seconds since midnight of the 25th. Midnight falls at 86400 - 50527 = 35873: there
        // `whole` is 86400, which gives day 26 and 00:00:00.
        const auto whole = static_cast<long>(std::floor(at)) + (14 * 3600 + 2 * 60 + 7);
        const int day = 25 + static_cast<int>(whole / 86400);
        const long s = whole % 86400;
        const TimeRecord t{day,
                           3,
                           2015,
                           static_cast<int>(s / 3600),
                           static_cast<int>(s / 60 % 60),
                           static_cast<int>(s % 60),
                           t0 + double(k) * interval};
        // The worked example's channels: slot 0 channels 0 and 1, slot 1 channel 2 (index 18).
        log.WriteTextLogLine(
            t, readings({{0, loggedValue(i, 0)}, {1, loggedValue(i, 1)}, {18, loggedValue(i, 2)}}));
        if (log.RollOverLogFile() != 0) throw std::runtime_error("the rollover failed");
    }
    log.CloseTextLog();
}

}  // namespace tvx::test
