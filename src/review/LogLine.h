#pragma once
// The pieces of a text data log's lines that reading it back needs: what kind of line a
// line is, and the cells of a data line ("dd/mm/yyyy", TAB, "hh:mm:ss", TAB, seconds since
// the first record, then one TAB and value per logged channel). Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

enum class LogLineKind {
    Maker,         // the line naming the maker, which starts a header block
    Serials,       // "Instrument(serial):"
    Names,         // "Channel name:"
    Numbers,       // "Channel # :" (a workbook's "Channel #:")
    ColumnTitles,  // "dd/mm/yyyy", "hh:mm:ss"
    NoChannel,     // "No channel selected for logging.  Logging to file aborted."
    Empty,
    Data,  // starts with a digit
    Other,
};

// The maker line of the current header, and the first two bytes of the makers' lines a
// log may start with (older versions of the program wrote the others).
inline constexpr std::string_view kCurrentMaker = "Harrowell Corporation";
[[nodiscard]] bool startsLikeLog(std::string_view firstBytes);

// The kind of a line (without its line end).
[[nodiscard]] LogLineKind classifyLine(std::string_view line);

// The cells of a tab-separated line from column `first` (from 1) on.
[[nodiscard]] std::vector<std::string_view> cellsFrom(std::string_view line, int first);

struct DataLine {
    double wallSeconds = 0;  // the date and time as seconds since 1970-01-01, read as written
    double seconds = 0;      // seconds since the first record of the run
    std::vector<float> values;
};

// Reads a data line expecting `channels` values. Empty on success; otherwise what is
// wrong with it, as a sentence naming the column ("column 5: \"abc\" is not a number").
[[nodiscard]] std::string parseDataLine(std::string_view line, std::size_t channels, DataLine& out);

// Seconds since 1970-01-01 of a civil date and time, with no time zone.
[[nodiscard]] double civilSeconds(int year, int month, int day, int hour, int minute, int second);
// "2015-03-25T14:02:07" for such a count of seconds.
[[nodiscard]] std::string isoText(double wallSeconds);

}  // namespace tvx
