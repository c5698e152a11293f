/*
 * Loads and saves the publishing settings in an INI file, and derives from them the key of the
 * stored password, the MQTT client id and the verdict on topic names. Loading starts from
 * defaults() and replaces a setting when the file has a usable value, so a bad entry costs a
 * message and not the whole configuration. Saving goes the other way, with number text that
 * loading reads back exactly. The topic rules are not applied while loading; topicLevelProblem has
 * to be asked separately.
 */
#include "publish/PublishingConfig.h"

#include <QString>
#include <QSysInfo>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/IniText.h"
#include "platform/SafeFile.h"

namespace tvx {

namespace {

// Bounds the read in both load() and save().
constexpr std::size_t kLargestFile = 64 * 1024;
constexpr const char* kSection = "mqtt";

// Joins the two parts without adding a separator, so the folder has to bring its own unless the
// file name starts with one.
std::string configPath(const std::string& dataFolder) {
    return dataFolder + kPublishingFileName;
}

// "true"/"false" and their usual spellings; nullopt for anything else.
std::optional<bool> boolOf(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    return std::nullopt;
}

// The whole text must be consumed, so "1883x" and "18 83" are refused, as is a number too large
// for long long. A minus sign is accepted here, which leaves the range to the caller.
std::optional<long long> wholeNumberOf(const std::string& text) {
    long long v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// Accepts "inf" and "nan" as std::from_chars does, so the caller has to deal with both.
std::optional<double> numberOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Not strtod: it follows the desktop's LC_NUMERIC, which may use a decimal comma.
    std::string_view t = text;
    // std::from_chars takes no leading plus sign. Text that was just "+" is empty after this and
    // is refused below.
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0.0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// How QSettings wrote a number: the shortest text that reads back the same.
std::string numberText(double v) {
    // The shortest form of a double needs at most 24 characters, so 32 suffice. std::to_chars
    // writes no terminating NUL, hence the string is built up to `end`.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
}

// Returns the first problem found, or nullopt when the text can be used. The empty test must stay
// first, because front() and back() need at least one character. Inner slashes are allowed:
// "plant/hall" passes as two levels, while "plant//hall" is refused for the nameless level between
// them.
std::optional<std::string> levelProblem(const std::string& what, const std::string& text) {
    if (text.empty()) return "The " + what + " must not be empty.";
    if (text.find_first_of("+#") != std::string::npos) {
        return "The " + what + " must not contain '+' or '#': they are MQTT wildcards.";
    }
    if (text.find('\0') != std::string::npos)
        return "The " + what + " must not contain a NUL character.";
    if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string::npos) {
        return "The " + what +
               " must not start or end with '/' or contain \"//\": every topic level needs a name.";
    }
    return std::nullopt;
}

}  // namespace

PublishingConfig PublishingConfig::defaults() {
    PublishingConfig c;
    c.station = QSysInfo::machineHostName().toStdString();
    // Without a host name the station would be empty, which levelProblem refuses.
    if (c.station.empty()) c.station = "station";
    return c;
}

// Always returns a complete configuration; `problems` may be null when the caller does not want
// the messages.
PublishingConfig PublishingConfig::load(const std::string& dataFolder,
                                        std::vector<std::string>* problems) {
    PublishingConfig c = defaults();
    auto report = [problems](std::string message) {
        if (problems != nullptr) problems->push_back(std::move(message));
    };
    const FileRead read = readRegularFile(configPath(dataFolder), kLargestFile);
    // A missing file is the normal state before the first save, so it is not reported.
    if (read.status != FileReadStatus::Ok) {
        // Publishing stays off: a file that cannot be read says nothing of a broker.
        if (read.status != FileReadStatus::Missing)
            report(readProblemText(kPublishingFileName, read, kLargestFile) +
                   "; publishing is off");
        return c;
    }
    const IniText file = IniText::parse(read.data);
    auto shown = [](const std::string& v) { return cutForEventLine(v); };
    auto text = [&file](const char* key, const std::string& fallback) {
        return file.value(kSection, key).value_or(fallback);
    };
    // An absent key gives the fallback silently, an unreadable one gives it with a message.
    auto flag = [&](const char* key, bool fallback) {
        const std::optional<std::string> raw = file.value(kSection, key);
        if (!raw) return fallback;
        if (const std::optional<bool> v = boolOf(*raw)) return *v;
        report(std::string("publishing.conf: ") + key + " \"" + shown(*raw) +
               "\" is not true or false; " + (fallback ? "true" : "false") + " is used");
        return fallback;
    };

    c.enabled = flag("enabled", false);
    c.acceptRemoteAck = flag("accept_remote_ack", false);
    c.host = text("host", c.host);
    c.station = text("station", c.station);
    c.topicPrefix = text("topic_prefix", c.topicPrefix);
    c.tlsCaFile = text("tls_ca_file", c.tlsCaFile);
    c.username = text("username", c.username);

    if (const std::optional<std::string> raw = file.value(kSection, "port")) {
        const std::optional<long long> port = wholeNumberOf(*raw);
        // A refused port leaves c.port as defaults() set it. 0 and 65536 are refused, 1 and 65535
        // pass.
        if (!port || *port < 1 || *port > 65535) {
            report("publishing.conf: port \"" + shown(*raw) +
                   "\" is not a port number; 1883 is used");
        } else {
            c.port = static_cast<int>(*port);
        }
    }
    if (const std::optional<std::string> raw = file.value(kSection, "interval")) {
        const std::optional<double> interval = numberOf(*raw);
        // NaN must be caught first: it compares false with both limits and would otherwise reach
        // the last branch and be stored. Infinity needs no test of its own, as it is cut to the
        // maximum.
        if (!interval || std::isnan(*interval)) {
            report("publishing.conf: interval \"" + shown(*raw) +
                   "\" is not a number; 1.0 s is used");
        } else if (*interval > kMaxPublishInterval) {
            report("publishing.conf: interval " + shown(*raw) +
                   " s is above 3600 s; 3600 s is used");
            c.interval = kMaxPublishInterval;
        } else if (*interval < kMinPublishInterval) {
            report("publishing.conf: interval " + shown(*raw) + " s is below 0.1 s; 0.1 s is used");
            c.interval = kMinPublishInterval;
        } else {
            c.interval = *interval;
        }
    }
    return c;
}

bool PublishingConfig::save(const std::string& dataFolder, std::string* problem) const {
    // What else the file holds (other sections, keys of later versions) stays.
    IniText file;
    const FileRead old = readRegularFile(configPath(dataFolder), kLargestFile);
    if (old.status == FileReadStatus::Ok) file = IniText::parse(old.data);
    file.set(kSection, "enabled", enabled ? "true" : "false");
    file.set(kSection, "host", host);
    file.set(kSection, "port", std::to_string(port));
    file.set(kSection, "station", station);
    // Written independently of the locale, since numberOf would refuse a decimal comma: 0.5 is
    // stored as "0.5".
    file.set(kSection, "interval", numberText(interval));
    file.set(kSection, "topic_prefix", topicPrefix);
    file.set(kSection, "tls_ca_file", tlsCaFile);
    file.set(kSection, "username", username);
    file.set(kSection, "accept_remote_ack", acceptRemoteAck ? "true" : "false");
    // Mode 0644 lets other users read the file; the password is not among the keys set above.
    const FileWrite written = writeFileAtomically(configPath(dataFolder), file.text(), 0644);
    // `problem` is left untouched on success, so callers should go by the return value.
    if (!written.ok && problem != nullptr) *problem = fileErrorText(written.error);
    return written.ok;
}

// User "ann" on host "broker" and port 1883 gives "mqtt:ann@broker:1883". Changing any of the
// three leads to another entry, so a password stored for the old broker is not found for the new
// one. Changing this format would orphan the passwords already stored.
std::string PublishingConfig::secretKey() const {
    return "mqtt:" + username + "@" + host + ":" + std::to_string(port);
}

namespace {

// `value` in base 36 with exactly `width` digits (the lowest ones).
std::string base36(std::uint64_t value, int width) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(static_cast<std::size_t>(width), '0');
    // Fills from the right, lowest digit first: 37 with width 3 gives "011". Digits beyond the
    // width are dropped.
    for (int i = width - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value % 36];
        value /= 36;
    }
    return out;
}

// FNV-1a, 64 bits.
std::uint64_t hashOf(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        // The cast keeps a byte above 127 from being sign-extended, which would flip the upper
        // bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^64, as the algorithm intends.
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

// The NUL between the names keeps host "ab" with station "c" apart from host "a" with station
// "bc". The id is 3 + 9 + 5 + 3 = 20 characters long, within the 23 that every MQTT 3.1.1 broker
// has to accept. The same four arguments give the same id again.
std::string mqttClientId(const std::string& hostName, const std::string& station, long processId,
                         unsigned connection) {
    // Fixed widths, so that no two combinations read the same.
    return "tvx" + base36(hashOf(hostName + '\0' + station), 9) +
           base36(static_cast<std::uint64_t>(processId), 5) + base36(connection, 3);
}

std::optional<std::string> topicLevelProblem(const std::string& prefix,
                                             const std::string& station) {
    // The prefix is checked first, so when both names are bad the station's problem shows up once
    // the prefix is mended.
    if (auto p = levelProblem("topic prefix", prefix)) return p;
    return levelProblem("station name", station);
}

}  // namespace tvx
