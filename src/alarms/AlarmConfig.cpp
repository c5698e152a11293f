/*
 * Turns the text of an INI-style settings file into an AlarmConfig and back again. parse() first
 * gathers the key and value pairs of the groups, then reads them through Reader, which swaps a bad
 * value for a usable one and reports the swap. The [alarms] timing has to be read before the
 * channel groups, because it is their fallback. load() puts a bounded file read in front of
 * parse(), and save() hands the result of text() to an atomic write.
 */
#include "alarms/AlarmConfig.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/SafeFile.h"

namespace tvx {

namespace {

// A decimal number as a person writes it in the file, whatever the desktop's locale (the
// C library's strtod follows LC_NUMERIC, which the desktop may set to a decimal comma).
std::optional<double> decimalOf(const std::string& text) {
    std::string_view t = text;
    // from_chars takes a leading minus but no plus, so "+5" is read as "5".
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0.0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be used up: "12 s" stops at the space and gives nothing, as does an
    // empty text or a number too large for a double.
    if (t.empty() || error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // '\r' goes too, so a file with CRLF line ends reads the same as one with LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string whole(double v) {
    return std::to_string(static_cast<long long>(v));
}

// The keys of one [group], in file order (a key given twice: the last one).
using Group = std::map<std::string, std::string>;

// Reads typed values out of one group and reports each value it has to replace. It only refers to
// the group, so the Group must outlive it and stay where it is.
struct Reader {
    std::string where;  // "[alarms]"
    const Group& keys;
    // May be null: the same repairs are then made without a report.
    std::vector<std::string>* problems;

    void report(const std::string& text) const {
        if (problems != nullptr) problems->push_back(text);
    }
    [[nodiscard]] std::string name(const char* key, const std::string& raw) const {
        return "alarms.conf: " + where + " " + key + " \"" + cutForEventLine(raw, 60) + "\"";
    }

    // A number of `key` within `min`..`max`.
    double bounded(const char* key, double fallback, double min, double max,
                   const char* unit) const {
        const auto it = keys.find(key);
        if (it == keys.end()) return fallback;
        const std::string& raw = it->second;
        const std::optional<double> read = decimalOf(raw);
        // from_chars also accepts "nan", which would pass both range tests below because every
        // comparison with it is false; hence the isnan test. "inf" needs no such care, since it is
        // above any `max`.
        const double v = read.value_or(std::nan(""));
        if (!read || std::isnan(v)) {
            report(name(key, raw) + " is not a number; " + whole(fallback) + " " + unit +
                   " is used");
            return fallback;
        }
        // An out-of-range number goes to the nearest limit, not to the fallback: rise_window=2
        // gives 5, rise_window=9000 gives 3600.
        if (v < min) {
            report(name(key, raw) + " is below " + whole(min) + "; " + whole(min) + " " + unit +
                   " is used");
            return min;
        }
        if (v > max) {
            report(name(key, raw) + " is above " + whole(max) + "; " + whole(max) + " " + unit +
                   " is used");
            return max;
        }
        return v;
    }

    // The words are matched exactly and in lower case; "True" is reported and gives the fallback.
    bool flag(const char* key, bool fallback) const {
        const auto it = keys.find(key);
        if (it == keys.end()) return fallback;
        const std::string& v = it->second;
        if (v == "true" || v == "1" || v == "yes" || v == "on") return true;
        if (v == "false" || v == "0" || v == "no" || v == "off") return false;
        report(name(key, v) + " is neither true nor false; " + (fallback ? "true" : "false") +
               " is used");
        return fallback;
    }

    // Each key falls back on its own, so a group that sets only one key takes the other three from
    // `fallback`.
    AlarmTiming timing(const AlarmTiming& fallback) const {
        AlarmTiming t;
        t.delay = bounded("delay", fallback.delay, 0.0, kMaxAlarmDelay, "s");
        t.hysteresis =
            bounded("hysteresis", fallback.hysteresis, 0.0, kMaxAlarmHysteresis, "degrees");
        t.rise = bounded("rise", fallback.rise, 0.0, kMaxAlarmRise, "degrees per minute");
        t.riseWindow =
            bounded("rise_window", fallback.riseWindow, kMinRiseWindow, kMaxRiseWindow, "s");
        return t;
    }
};

std::string number(double v) {
    // The shortest plain decimal that reads back as the same number (no exponent: a person
    // edits this file).
    char text[400];
    std::string shortest;
    // Tries more and more decimals until the text reads back equal: 0.1 gives "0" first, which
    // differs, then "0.1", which ends the loop. The buffer has room for the 309 digits of the
    // largest double plus 17 decimals.
    for (int decimals = 0; decimals <= 17; ++decimals) {
        const auto [end, error] =
            std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
        if (error != std::errc()) break;
        shortest.assign(text, end);
        if (decimalOf(shortest) == v) break;
    }
    return shortest;
}

void writeTiming(std::string& out, const AlarmTiming& t) {
    out += "delay=" + number(t.delay) + "\n";
    out += "hysteresis=" + number(t.hysteresis) + "\n";
    out += "rise=" + number(t.rise) + "\n";
    out += "rise_window=" + number(t.riseWindow) + "\n";
}

}  // namespace

// A channel's own entry replaces the common timing as a whole; nothing is merged here, because
// parse() has already filled the gaps of such an entry.
AlarmTiming AlarmConfig::timing(int channel) const {
    const auto it = channels.find(channel);
    return it != channels.end() ? it->second : all;
}

AlarmConfig AlarmConfig::parse(const std::string& text, std::vector<std::string>* problems) {
    // Groups in file order; keys before any group belong to none and are ignored.
    std::vector<std::pair<std::string, Group>> groups;
    // Points into `groups`, whose elements may move when it grows. That does no harm, because it
    // is set anew at every header, the only place where the vector grows.
    Group* current = nullptr;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trim(std::string_view(text).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // Spaces inside the brackets are dropped, so "[ alarms ]" is the same group as
            // "[alarms]".
            const std::string name(trim(line.substr(1, line.size() - 2)));
            current = nullptr;
            // A header given twice continues the first group of that name; for a key found in both
            // places the later value wins.
            for (auto& [n, g] : groups)
                if (n == name) current = &g;
            if (current == nullptr) current = &groups.emplace_back(name, Group{}).second;
            continue;
        }
        // The first '=' splits the line, so a value may itself contain one. Lines without '=' are
        // skipped without a report.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || current == nullptr) continue;
        (*current)[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
    }

    AlarmConfig c;
    // Stands in for a missing [alarms] group: every key is then absent and gives its default. It
    // is static, so the reference in Reader stays valid.
    static const Group kNone;
    const Group* alarms = &kNone;
    for (const auto& [name, g] : groups)
        if (name == "alarms") alarms = &g;
    const Reader general{"[alarms]", *alarms, problems};
    // The members still hold their built-in defaults here, and these are passed as the fallbacks.
    c.notifications = general.flag("notifications", c.notifications);
    c.sound = general.flag("sound", c.sound);
    c.all = general.timing(c.all);
    // One group per channel with a timing of its own: [channel12].
    for (const auto& [name, g] : groups) {
        if (!name.starts_with("channel")) continue;
        const std::string digits = name.substr(7);
        int channel = 0;
        // At most four digits keep the sum below far from overflow. Leading zeros are allowed, so
        // [channel012] and [channel12] both set channel 12 and the one processed later wins.
        bool ok = !digits.empty() && digits.size() <= 4;
        for (const char ch : digits) {
            if (ch < '0' || ch > '9')
                ok = false;
            else
                channel = channel * 10 + (ch - '0');
        }
        // Any other group starting with "channel" ends here too: [channels] leaves "s", which is
        // no digit, and [channel0] is below 1.
        if (!ok || channel < 1 || channel > 9999) {
            if (problems != nullptr)
                problems->push_back("alarms.conf: [" + cutForEventLine(name, 60) +
                                    "] names no channel; it is ignored");
            continue;
        }
        // With delay=10 in [alarms] and only rise=5 in [channel12], channel 12 gets delay 10 and
        // rise 5.
        c.channels[channel] = Reader{"[" + name + "]", g, problems}.timing(c.all);
    }
    return c;
}

AlarmConfig AlarmConfig::load(const std::string& dataFolder, std::vector<std::string>* problems) {
    // The name is appended as it is, so `dataFolder` must end with its separator.
    const FileRead read = readRegularFile(dataFolder + kAlarmConfigFileName, kMaxAlarmConfigBytes);
    if (read.status != FileReadStatus::Ok) {
        const std::string problem =
            readProblemText(kAlarmConfigFileName, read, kMaxAlarmConfigBytes);
        // An empty problem text means there is nothing to tell; the defaults are returned either
        // way.
        if (!problem.empty() && problems != nullptr) problems->push_back(problem);
        return AlarmConfig{};
    }
    return parse(read.data, problems);
}

// Writes all four timing keys for each channel entry. Values that a channel took over from
// [alarms] thus become its own, and after a reload they no longer follow a change there.
std::string AlarmConfig::text() const {
    std::string out = "[alarms]\n";
    out += std::string("notifications=") + (notifications ? "true" : "false") + "\n";
    out += std::string("sound=") + (sound ? "true" : "false") + "\n";
    writeTiming(out, all);
    for (const auto& [channel, t] : channels) {
        out += "\n[channel" + std::to_string(channel) + "]\n";
        writeTiming(out, t);
    }
    return out;
}

bool AlarmConfig::save(const std::string& dataFolder, std::string* problem) const {
    const FileWrite written = writeFileAtomically(dataFolder + kAlarmConfigFileName, text(), 0644);
    // `problem` is written only on failure; after a success it keeps what it held.
    if (!written.ok && problem != nullptr) *problem = fileErrorText(written.error);
    return written.ok;
}

}  // namespace tvx
