/*
 * Turns the [history] section of the settings text into a HistoryConfig that can be used as it is.
 * load() reads the text and hands it to parse(), which walks it line by line and passes the
 * numbers through bounded(). A bad line or value does not stop the parse: a default or a bound
 * takes its place and a line is added to `problems`, which may be null.
 */
#include "history/HistoryConfig.h"

#include <charconv>

#include "platform/SafeFile.h"

namespace tvx {

namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// '\r' is dropped at the end only, so lines ending in CR LF read like those ending in LF.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only; other bytes pass unchanged, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A whole number of `key`, within [lo, hi]; a repair is reported.
std::int64_t bounded(std::string_view key, std::string_view text, std::int64_t fallback,
                     std::int64_t lo, std::int64_t hi, const char* unit,
                     std::vector<std::string>* problems) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    const std::string shown = "history.conf: " + std::string(key) + " \"" +
                              cutForEventLine(text, 60) + "\"";
    auto report = [problems](std::string line) {
        if (problems != nullptr) problems->push_back(std::move(line));
    };
    // from_chars stops at the first character that does not fit, so the end check refuses "31
    // days"; a leading '+' is refused too. A number too large for 64 bits is still whole and goes
    // on to the range checks.
    if (text.empty() || end != text.data() + text.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        report(shown + " is not a whole number; " + std::to_string(fallback) + " " + unit +
               " is used");
        return fallback;
    }
    // On overflow from_chars leaves v at 0, which would count as below a lower bound of 1. Setting
    // v one step outside the right bound makes recent_days=99999999999999999999 give 3660, not 1.
    if (ec == std::errc::result_out_of_range) v = text.front() == '-' ? lo - 1 : hi + 1;
    if (v < lo) {
        report(shown + " is below " + std::to_string(lo) + "; " + std::to_string(lo) + " " +
               unit + " is used");
        return lo;
    }
    if (v > hi) {
        report(shown + " is above " + std::to_string(hi) + "; " + std::to_string(hi) + " " +
               unit + " is used");
        return hi;
    }
    return v;
}

}  // namespace

HistoryConfig HistoryConfig::parse(std::string_view text, std::vector<std::string>* problems) {
    HistoryConfig c;
    auto report = [problems](std::string line) {
        if (problems != nullptr) problems->push_back(std::move(line));
    };
    bool inSection = false;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so a reported number matches the
        // line in the file.
        ++lineNumber;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // The whole line must match, in either case: "[history] ; x" does not open the
            // section, and any other header closes it.
            inSection = lower(trimmed(line)) == "[history]";
            continue;
        }
        if (!inSection) continue;
        // The first '=' splits the line. A remark after the value stays part of it, so "31 #
        // month" is not a whole number.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            report("history.conf: line " + std::to_string(lineNumber) + " \"" +
                   cutForEventLine(line, 60) + "\" is not key=value; it is ignored");
            continue;
        }
        const std::string key = lower(trimmed(line.substr(0, eq)));
        const std::string_view value = trimmed(line.substr(eq + 1));
        if (key == "enabled") {
            const std::string v = lower(value);
            if (v == "true" || v == "1" || v == "yes" || v == "on") {
                c.enabled = true;
            } else if (v == "false" || v == "0" || v == "no" || v == "off") {
                c.enabled = false;
            } else {
                report("history.conf: enabled \"" + cutForEventLine(value, 60) +
                       "\" is neither true nor false; true is used");
                c.enabled = true;
            }
        } else if (key == "recent_days") {
            c.recentDays = static_cast<int>(bounded(key, value, 31, 1, 3660, "days", problems));
        } else if (key == "long_years") {
            c.longYears = static_cast<int>(bounded(key, value, 10, 1, 100, "years", problems));
        } else if (key == "max_size_mb") {
            c.maxSizeMb = bounded(key, value, 4096, 16, 1048576, "MB", problems);
        } else {
            report("history.conf: unknown key \"" + cutForEventLine(key, 60) + "\" is ignored");
        }
    }
    return c;
}

// The file name is appended directly, so `dataFolder` must end with its separator. An unread file
// gives the defaults, with a report only when readProblemText() has something to say.
HistoryConfig HistoryConfig::load(const std::string& dataFolder,
                                  std::vector<std::string>* problems) {
    const FileRead read = readRegularFile(dataFolder + kHistoryConfigFileName, kMaxConfigBytes);
    if (read.status == FileReadStatus::Ok) return parse(read.data, problems);
    const std::string problem = readProblemText(kHistoryConfigFileName, read, kMaxConfigBytes);
    if (!problem.empty() && problems != nullptr) problems->push_back(problem);
    return HistoryConfig{};
}

}  // namespace tvx
