#pragma once
// "<DataFolder>/station.conf", beside publishing.conf: how a station finds its Instruments
// by itself. One INI section:
//
//   [station]
//   rescan_interval=60   # seconds between the rescans of a station without a screen
//                        # that has no Instrument; 0 turns them off
//
// A missing file or key gives the defaults; a value that is not a whole number of seconds
// from 0 to 86400 is replaced by the default and described in problems(). Plain data.

#include <chrono>
#include <string>
#include <vector>

namespace tvx {

struct StationConfig {
    static constexpr const char* kFileName = "station.conf";
    static constexpr std::chrono::seconds kDefaultRescanInterval{60};
    static constexpr std::chrono::seconds kMaxRescanInterval{86400};

    std::chrono::seconds rescanInterval = kDefaultRescanInterval;
    std::vector<std::string> problems;

    // Reads `<dataFolder>/station.conf` (`dataFolder` ends with '/'): only a regular file of
    // at most 64 kB, without blocking; anything else gives the defaults and one problem.
    [[nodiscard]] static StationConfig load(const std::string& dataFolder);
    // Parses the text of such a file.
    [[nodiscard]] static StationConfig parse(const std::string& text);
};

}  // namespace tvx
