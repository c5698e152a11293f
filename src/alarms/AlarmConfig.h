#pragma once
// The alarm settings of a station: desktop notifications and sound on or off, and the
// delay, hysteresis and rate of rise of the alarm events, for all channels and per channel.
// Kept in <DataFolder>/alarms.conf, an INI file:
//   [alarms]      notifications=true  sound=true  delay=0  hysteresis=0  rise=0  rise_window=60
//   [channel12]   delay=...  hysteresis=...  rise=...  rise_window=...   (its own timing)
// beside publishing.conf; the settings record "Termivox153.dat" does not hold them.
// Plain data.

#include <map>
#include <string>
#include <vector>

namespace tvx {

inline constexpr const char* kAlarmConfigFileName = "alarms.conf";
inline constexpr double kMaxAlarmDelay = 3600.0;       // seconds
inline constexpr double kMaxAlarmHysteresis = 1000.0;  // degrees
inline constexpr double kMaxAlarmRise = 1000.0;        // degrees per minute
inline constexpr double kMinRiseWindow = 5.0;          // seconds
inline constexpr double kMaxRiseWindow = 3600.0;       // seconds
inline constexpr std::size_t kMaxAlarmConfigBytes = 256 * 1024;

struct AlarmTiming {
    double delay = 0.0;        // s the condition must hold before the alarm enters
    double hysteresis = 0.0;   // degrees (a rise: degrees per minute) back before it leaves
    double rise = 0.0;         // degrees per minute of the rate-of-rise alarm; 0: none
    double riseWindow = 60.0;  // s of readings the rate of rise is measured over
    friend bool operator==(const AlarmTiming&, const AlarmTiming&) = default;
};

struct AlarmConfig {
    bool notifications = true;
    bool sound = true;
    AlarmTiming all;                      // every channel without its own
    std::map<int, AlarmTiming> channels;  // by global channel number

    // The timing of global channel `channel`.
    [[nodiscard]] AlarmTiming timing(int channel) const;

    // The settings in `text` (the file's contents). A missing key gives its default (a
    // channel's: the [alarms] value); a value that is not a number or out of range gives
    // its default or the nearest allowed value, and each such repair is described in
    // `problems` when given.
    [[nodiscard]] static AlarmConfig parse(const std::string& text,
                                           std::vector<std::string>* problems = nullptr);
    // Reads `dataFolder` + "alarms.conf" (a regular file of at most kMaxAlarmConfigBytes);
    // a missing file gives the defaults, one that cannot be read the defaults and a problem.
    [[nodiscard]] static AlarmConfig load(const std::string& dataFolder,
                                          std::vector<std::string>* problems = nullptr);
    // The whole file's text.
    [[nodiscard]] std::string text() const;
    // Replaces the whole file (a new file synced and renamed over the old one: a failure
    // leaves the old one). Returns false when it cannot be written, and `problem` (when
    // given) tells why.
    [[nodiscard]] bool save(const std::string& dataFolder, std::string* problem = nullptr) const;

    friend bool operator==(const AlarmConfig&, const AlarmConfig&) = default;
};

}  // namespace tvx
