#pragma once
// How the station history records: section [history] of <DataFolder>/history.conf, a small
// INI file the plant's staff may edit:
//   [history]
//   enabled=true        record while Acquisition runs
//   recent_days=31      the one-second tier is kept this many days (1 to 3660)
//   long_years=10       the one-minute tier is kept this many years (1 to 100)
//   max_size_mb=4096    the store's size cap; the oldest readings go first (16 to 1048576)
// A missing file gives the defaults; a value that is not understood or out of range gives
// its default or the nearest allowed value, each repair said in one event line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

inline constexpr const char* kHistoryConfigFileName = "history.conf";
inline constexpr const char* kHistoryStoreFileName = "history.sqlite";

struct HistoryConfig {
    bool enabled = true;
    int recentDays = 31;
    int longYears = 10;
    std::int64_t maxSizeMb = 4096;

    // Reads `dataFolder` + "history.conf" (a regular file of at most 64 KB, read without
    // blocking); what was repaired goes to `problems`.
    [[nodiscard]] static HistoryConfig load(const std::string& dataFolder,
                                            std::vector<std::string>* problems);
    // The same from the file's text.
    [[nodiscard]] static HistoryConfig parse(std::string_view text,
                                             std::vector<std::string>* problems);

    friend bool operator==(const HistoryConfig&, const HistoryConfig&) = default;
};

}  // namespace tvx
