#include "hotplug/StationConfig.h"

#include <charconv>
#include <sstream>

#include "platform/SafeFile.h"

namespace tvx {

namespace {

// Stripping "\r" as well lets files with Windows line ends parse the same way; the file is opened
// in binary mode and keeps them.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

StationConfig StationConfig::load(const std::string& dataFolder) {
    constexpr std::size_t kLargestFile = 64 * 1024;
    const FileRead read = readRegularFile(dataFolder + kFileName, kLargestFile);
    if (read.status == FileReadStatus::Ok) return parse(read.data);
    StationConfig config;
    if (read.status != FileReadStatus::Missing)
        config.problems.push_back(readProblemText(kFileName, read, kLargestFile));
    return config;
}

StationConfig StationConfig::parse(const std::string& text) {
    StationConfig config;
    std::stringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (const auto comment = line.find_first_of("#;"); comment != std::string::npos)
            line.erase(comment);
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const auto equals = line.find('=');
        if (section != "station" || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key != "rescan_interval") continue;
        long long seconds = -1;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error != std::errc() || end != value.data() + value.size() || seconds < 0 ||
            seconds > kMaxRescanInterval.count()) {
            config.rescanInterval = kDefaultRescanInterval;
            config.problems.push_back(std::string(kFileName) + ": rescan_interval '" +
                                      cutForEventLine(value) +
                                      "' is not a number of seconds from 0 to " +
                                      std::to_string(kMaxRescanInterval.count()) + "; " +
                                      std::to_string(kDefaultRescanInterval.count()) + " is used");
            continue;
        }
        config.rescanInterval = std::chrono::seconds(seconds);
    }
    return config;
}

}  // namespace tvx
