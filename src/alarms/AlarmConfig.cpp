#include "alarms/AlarmConfig.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/IniText.h"
#include "platform/SafeFile.h"

namespace tvx {

namespace {

constexpr std::size_t kLargestFile = 1024 * 1024;

std::string configPath(const std::string& dataFolder) { return dataFolder + kAlarmConfigFileName; }

std::string numberText(double v) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
}

// A number of `key` in `section`, within 0..`max`.
double readBounded(const IniText& file, const std::string& section, const char* key,
                   double fallback, double max, const char* unit,
                   std::vector<std::string>* problems) {
    const std::optional<std::string> raw = file.value(section, key);
    if (!raw) return fallback;
    char* end = nullptr;
    const double v = std::strtod(raw->c_str(), &end);
    const bool ok = !raw->empty() && end == raw->c_str() + raw->size();
    auto report = [&](const std::string& text) {
        if (problems != nullptr) problems->push_back(text);
    };
    const std::string name =
        "alarms.conf: [" + section + "] " + key + " \"" + cutForEventLine(*raw) + "\"";
    if (!ok || std::isnan(v)) {
        report(name + " is not a number; " + std::to_string(static_cast<int>(fallback)) + " " +
               unit + " is used");
        return fallback;
    }
    if (v < 0.0) {
        report(name + " is below 0; 0 " + unit + " is used");
        return 0.0;
    }
    if (v > max) {
        report(name + " is above " + std::to_string(static_cast<int>(max)) + "; " +
               std::to_string(static_cast<int>(max)) + " " + unit + " is used");
        return max;
    }
    return v;
}

AlarmTiming readTiming(const IniText& file, const std::string& section, const AlarmTiming& fallback,
                       std::vector<std::string>* problems) {
    AlarmTiming t;
    t.delay = readBounded(file, section, "delay", fallback.delay, kMaxAlarmDelay, "s", problems);
    t.hysteresis = readBounded(file, section, "hysteresis", fallback.hysteresis,
                               kMaxAlarmHysteresis, "degrees", problems);
    return t;
}

bool flagOf(const IniText& file, const char* key, bool fallback,
            std::vector<std::string>* problems) {
    const std::optional<std::string> raw = file.value("alarms", key);
    if (!raw) return fallback;
    std::string text = *raw;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    if (problems != nullptr)
        problems->push_back(std::string("alarms.conf: [alarms] ") + key + " \"" +
                            cutForEventLine(*raw) + "\" is not true or false; " +
                            (fallback ? "true" : "false") + " is used");
    return fallback;
}

}  // namespace

AlarmTiming AlarmConfig::timing(int channel) const {
    const auto it = channels.find(channel);
    return it != channels.end() ? it->second : all;
}

AlarmConfig AlarmConfig::load(const std::string& dataFolder, std::vector<std::string>* problems) {
    AlarmConfig c;
    const FileRead read = readRegularFile(configPath(dataFolder), kLargestFile);
    if (read.status != FileReadStatus::Ok) {
        if (read.status != FileReadStatus::Missing && problems != nullptr)
            problems->push_back(readProblemText(kAlarmConfigFileName, read, kLargestFile));
        return c;
    }
    const IniText file = IniText::parse(read.data);
    c.notifications = flagOf(file, "notifications", c.notifications, problems);
    c.sound = flagOf(file, "sound", c.sound, problems);
    c.all = readTiming(file, "alarms", c.all, problems);
    // One section per channel with a timing of its own: [channel12].
    for (const std::string& section : file.sections()) {
        if (section.rfind("channel", 0) != 0) continue;
        const std::string digits = section.substr(7);
        char* end = nullptr;
        const long channel = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || end != digits.c_str() + digits.size() || channel < 1 ||
            channel > 9999) {
            if (problems != nullptr)
                problems->push_back("alarms.conf: [" + cutForEventLine(section) +
                                    "] names no channel; it is ignored");
            continue;
        }
        c.channels[static_cast<int>(channel)] = readTiming(file, section, c.all, problems);
    }
    return c;
}

bool AlarmConfig::save(const std::string& dataFolder, std::string* problem) const {
    IniText file;
    file.set("alarms", "notifications", notifications ? "true" : "false");
    file.set("alarms", "sound", sound ? "true" : "false");
    file.set("alarms", "delay", numberText(all.delay));
    file.set("alarms", "hysteresis", numberText(all.hysteresis));
    for (const auto& [channel, t] : channels) {
        const std::string section = "channel" + std::to_string(channel);
        file.set(section, "delay", numberText(t.delay));
        file.set(section, "hysteresis", numberText(t.hysteresis));
    }
    const FileWrite written = writeFileAtomically(configPath(dataFolder), file.text(), 0644);
    if (!written.ok && problem != nullptr) *problem = fileErrorText(written.error);
    return written.ok;
}

}  // namespace tvx
