#pragma once
// `termivox --history-export --from T --to T [--resolution 1s|1min] [--channels 1-8,12]`:
// the station history as CSV on standard output, for scripts and the plant's own tools.
// A header `time`, then one column per channel ("CH <n>", " <name>" when it has one,
// " (<unit>)"; at 1min the mean, then the same with "_min" and "_max"), then one line per
// second (or minute) the history holds in [from, to): ISO 8601 local time with its offset,
// empty cells for no reading or silent, '.' decimals. A channel that was another
// Instrument's or had another name in the range gets columns of its own.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/HistoryReader.h"

namespace tvx {

struct HistoryExportRequest {
    std::int64_t from = 0;  // Unix seconds, included
    std::int64_t to = 0;    // excluded
    HistoryTier tier = HistoryTier::Second;
    // Global channel ranges, both ends included; empty: every channel.
    std::vector<std::pair<int, int>> channels;

    [[nodiscard]] bool wants(int globalChannel) const;
};

// A local time "2027-01-04T02:00", with optional seconds (":SS") and an optional "Z" or
// "+HH:MM"/"-HH:MM" offset (a space may stand for the 'T'), as Unix seconds; nullopt when
// it is not such a time. Without an offset it is read in the local time zone.
[[nodiscard]] std::optional<std::int64_t> parseExportTime(std::string_view text);

// The arguments after the program name; `error` says what is wrong when nullopt.
[[nodiscard]] std::optional<HistoryExportRequest> parseHistoryExportArguments(
    std::span<const std::string> args, std::string& error);

// Writes the CSV to `out`; returns the lines written after the header, or -1 (with
// `error`) when the history cannot be read or `out` cannot be written.
long writeHistoryCsv(HistoryReader& reader, const HistoryExportRequest& request, std::FILE* out,
                     std::string& error);

// The column title of a channel: "CH 7 Top oil (°C)".
[[nodiscard]] std::string historyColumnTitle(const ChannelIdentity& channel);

}  // namespace tvx
