#pragma once
// The alarm settings of a station: desktop notifications and sound on or off, and the delay
// and hysteresis of the alarm events, for all channels and per channel. Kept in
// <DataFolder>/alarms.conf (an INI file, platform/IniText.h, read only as a regular file and replaced whole), beside
// publishing.conf; the settings record "Termivox153.dat" does not hold them. Plain data.

#include <map>
#include <string>
#include <vector>

namespace tvx {

inline constexpr const char* kAlarmConfigFileName = "alarms.conf";
inline constexpr double kMaxAlarmDelay = 3600.0;       // seconds
inline constexpr double kMaxAlarmHysteresis = 1000.0;  // degrees

struct AlarmTiming {
    double delay = 0.0;       // s the condition must hold before the alarm enters
    double hysteresis = 0.0;  // degrees the value must come back before the alarm leaves
    friend bool operator==(const AlarmTiming&, const AlarmTiming&) = default;
};

struct AlarmConfig {
    bool notifications = true;
    bool sound = true;
    AlarmTiming all;                      // every channel without its own
    std::map<int, AlarmTiming> channels;  // by global channel number

    // The timing of global channel `channel`.
    [[nodiscard]] AlarmTiming timing(int channel) const;

    // Reads `dataFolder` + "alarms.conf". A missing file or key gives its default; a value
    // that is not a number or out of range gives its default or the nearest allowed value,
    // and each such repair is described in `problems` when given. A file that is not a
    // regular file, is larger than 1 MB or cannot be read gives the defaults and one line.
    [[nodiscard]] static AlarmConfig load(const std::string& dataFolder,
                                          std::vector<std::string>* problems = nullptr);
    // Replaces the whole file (written, synced, renamed). Returns false when it cannot be
    // written: the old file is then as it was, and `problem` (when given) tells why.
    [[nodiscard]] bool save(const std::string& dataFolder, std::string* problem = nullptr) const;

    friend bool operator==(const AlarmConfig&, const AlarmConfig&) = default;
};

}  // namespace tvx
