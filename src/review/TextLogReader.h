#pragma once
// Reads text data logs (one file, or a run's file and its continuation files in order)
// into a ReviewLog: the header blocks name the channels (a later run that logs other
// channels adds its own), every data line becomes a row of the trend history and of the
// row index, and gaps in time (the log stopped, a new run, lines missing) become gaps in
// the traces. Reading stops at the first line that is not what a data log holds, keeping
// every row before it and saying which line it was and why.
//
// The files are opened read-only and never written. read() blocks; it is meant for a
// worker thread and reports its progress and watches `cancel` as it goes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

class ReviewLog;

struct ReviewSource {
    std::string path;
    std::string shownName;  // the name messages give it; the file name when empty
};

class TextLogReader {
  public:
    struct Options {
        // "line" for a text log; "row" for the text copy of a workbook, whose lines are
        // the workbook's rows.
        std::string unit = "line";
        // The maker line a header of today's program starts with; another one is read
        // as an older version's, with a note.
        std::string currentMaker = "Harrowell Corporation";
        // The bytes the traces may take (the trend's history bound).
        std::size_t traceBudget = std::size_t{64} << 20;
        // The colour of a channel from its Instrument's serial number and its number
        // within that Instrument (from 1); empty: the default colours by channel.
        std::function<std::uint32_t(const std::string& serial, int channel)> color;
    };

    struct Result {
        std::unique_ptr<ReviewLog> log;  // null when there is nothing to show
        std::string error;               // why there is nothing to show
        bool cancelled = false;
    };

    // The most rows `channels` channels may have within `traceBudget` bytes of traces.
    [[nodiscard]] static std::size_t rowLimit(std::size_t channels, std::size_t traceBudget);
    // Of those, the most that are kept as they are (the recent rows of the trend history).
    [[nodiscard]] static std::size_t recentRowLimit(std::size_t channels, std::size_t traceBudget);

    // `progress` (may be null) goes from 0 to 1.
    [[nodiscard]] static Result read(const std::vector<ReviewSource>& files, const Options& options,
                                     const std::atomic<bool>& cancel,
                                     std::atomic<double>* progress);

  private:
    class Reading;  // one read(), phase by phase
};

}  // namespace tvx
