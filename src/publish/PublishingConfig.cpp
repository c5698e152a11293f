/*
 * Loads and saves the station's publishing settings, and derives from them the name of the stored
 * password and the MQTT client id. Loading starts from the defaults and replaces them key by key,
 * repairing only the port and the interval. Whether the prefix and station can start a topic is a
 * separate question, answered by topicLevelProblem. load and save share configPath, the "mqtt"
 * group and the key names, so a key renamed in one must be renamed in the other.
 */
#include "publish/PublishingConfig.h"

#include <QSettings>
#include <QString>
#include <QSysInfo>
#include <cmath>
#include <cstdint>

namespace tvx {

namespace {

// No separator is inserted, so dataFolder must end with '/': "/data/" gives
// "/data/publishing.conf", but "/data" would give "/datapublishing.conf".
QString configPath(const std::string& dataFolder) {
    return QString::fromStdString(dataFolder + kPublishingFileName);
}

// Returns the first problem found, worded for the user with `what` as the name of the setting.
// Single slashes inside are allowed, so "plant/line2" passes as two levels while "plant//line2"
// does not.
std::optional<std::string> levelProblem(const std::string& what, const std::string& text) {
    // This test must stay first: front() and back() below are undefined on an empty string.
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
    // An empty station would be an empty topic level, which topicLevelProblem refuses, so a
    // machine without a host name gets a fixed one.
    if (c.station.empty()) c.station = "station";
    return c;
}

PublishingConfig PublishingConfig::load(const std::string& dataFolder,
                                        std::vector<std::string>* problems) {
    PublishingConfig c = defaults();
    QSettings file(configPath(dataFolder), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("mqtt"));
    // The fallback applies only when the key is missing; a key present with no value gives an
    // empty string.
    auto text = [&file](const char* key, const std::string& fallback) {
        return file.value(QString::fromLatin1(key), QString::fromStdString(fallback))
            .toString()
            .toStdString();
    };
    auto report = [problems](std::string message) {
        if (problems != nullptr) problems->push_back(std::move(message));
    };

    c.enabled = file.value(QStringLiteral("enabled"), false).toBool();
    c.acceptRemoteAck = file.value(QStringLiteral("accept_remote_ack"), false).toBool();
    c.host = text("host", c.host);
    c.station = text("station", c.station);
    c.topicPrefix = text("topic_prefix", c.topicPrefix);
    c.tlsCaFile = text("tls_ca_file", c.tlsCaFile);
    c.username = text("username", c.username);

    bool ok = true;
    // A missing key yields the default already in c, which converts cleanly and raises no report.
    // Text such as "abc" fails through ok, and 70000 fails the range; in both cases c.port keeps
    // its default.
    const int port = file.value(QStringLiteral("port"), c.port).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        report("publishing.conf: port \"" + text("port", "") +
               "\" is not a port number; 1883 is used");
    } else {
        c.port = port;
    }
    const double interval = file.value(QStringLiteral("interval"), c.interval).toDouble(&ok);
    // NaN needs its own test because it compares false with both bounds and would otherwise be
    // accepted by the last branch.
    if (!ok || std::isnan(interval)) {
        report("publishing.conf: interval \"" + text("interval", "") +
               "\" is not a number; 1.0 s is used");
    } else if (interval > kMaxPublishInterval) {
        report("publishing.conf: interval " + text("interval", "") +
               " s is above 3600 s; 3600 s is used");
        // The interval is clamped rather than reset, which stays closest to what was asked: 7200
        // becomes 3600 and 0.05 becomes 0.1.
        c.interval = kMaxPublishInterval;
    } else if (interval < kMinPublishInterval) {
        report("publishing.conf: interval " + text("interval", "") +
               " s is below 0.1 s; 0.1 s is used");
        c.interval = kMinPublishInterval;
    } else {
        c.interval = interval;
    }
    return c;
}

bool PublishingConfig::save(const std::string& dataFolder) const {
    QSettings file(configPath(dataFolder), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("mqtt"));
    file.setValue(QStringLiteral("enabled"), enabled);
    file.setValue(QStringLiteral("host"), QString::fromStdString(host));
    file.setValue(QStringLiteral("port"), port);
    file.setValue(QStringLiteral("station"), QString::fromStdString(station));
    file.setValue(QStringLiteral("interval"), interval);
    file.setValue(QStringLiteral("topic_prefix"), QString::fromStdString(topicPrefix));
    file.setValue(QStringLiteral("tls_ca_file"), QString::fromStdString(tlsCaFile));
    file.setValue(QStringLiteral("username"), QString::fromStdString(username));
    file.setValue(QStringLiteral("accept_remote_ack"), acceptRemoteAck);
    file.endGroup();
    // setValue only changes the settings in memory. sync() writes them out, so the status has to
    // be read after it to show a failed write.
    file.sync();
    return file.status() == QSettings::NoError;
}

// Passwords are looked up by this exact text, for example "mqtt:anna@localhost:1883". A change of
// user, host or port leads to another entry, and a change of the format would leave passwords
// already stored out of reach.
std::string PublishingConfig::secretKey() const {
    return "mqtt:" + username + "@" + host + ":" + std::to_string(port);
}

namespace {

// `value` in base 36 with exactly `width` digits (the lowest ones).
std::string base36(std::uint64_t value, int width) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(static_cast<std::size_t>(width), '0');
    // Digits are filled from the right, lowest first: 37 in width 3 gives "011". Higher digits
    // that do not fit are dropped, so 46656 (36 cubed) in width 3 gives "000".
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
        // char may be signed; without the cast a byte above 127 would be sign-extended and alter
        // the upper bits of h, making the hash depend on the platform.
        h ^= static_cast<unsigned char>(c);
        // The unsigned product wraps modulo 2^64, which the hash relies on.
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

// The parts take 3 + 9 + 5 + 3 = 20 characters. The NUL between the two names keeps their border
// in the hash: without it, host "ab" with station "c" would equal host "a" with station "bc".
// Three digits hold 46656 connection numbers before they repeat.
std::string mqttClientId(const std::string& hostName, const std::string& station, long processId,
                         unsigned connection) {
    // Fixed widths, so that no two combinations read the same.
    return "tvx" + base36(hashOf(hostName + '\0' + station), 9) +
           base36(static_cast<std::uint64_t>(processId), 5) + base36(connection, 3);
}

std::optional<std::string> topicLevelProblem(const std::string& prefix,
                                             const std::string& station) {
    // The prefix is checked first and only one problem is returned, so a bad station name shows up
    // once the prefix is valid.
    if (auto p = levelProblem("topic prefix", prefix)) return p;
    return levelProblem("station name", station);
}

}  // namespace tvx
