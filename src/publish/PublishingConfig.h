#pragma once
// Where and how a station publishes: section [mqtt] of <DataFolder>/publishing.conf, an
// INI file (platform/IniText.h), read only as a regular file and replaced whole. The broker password is not part of it: it
// lives in the desktop's secret store under secretKey().

#include <optional>
#include <string>
#include <vector>

namespace tvx {

inline constexpr const char* kPublishingFileName = "publishing.conf";
inline constexpr double kMinPublishInterval = 0.1;
inline constexpr double kMaxPublishInterval = 3600.0;

struct PublishingConfig {
    bool enabled = false;
    std::string host = "localhost";
    int port = 1883;
    std::string station;    // defaults to the host name
    double interval = 1.0;  // seconds between two readings of a channel, 0.1 to 3600
    std::string topicPrefix = "termivox";
    std::string tlsCaFile;  // empty: no TLS
    std::string username;
    // Alarms may be acknowledged by a message on <prefix>/<station>/alarm/ack.
    bool acceptRemoteAck = false;

    // The defaults, with this machine's host name as the station.
    [[nodiscard]] static PublishingConfig defaults();

    // Reads `dataFolder` + "publishing.conf". A missing file or key gives its default; a
    // value out of range is replaced by the nearest allowed one (interval) or its default
    // (port), and each such repair is described in `problems` when given. A file that is
    // not a regular file, is larger than 64 kB or cannot be read gives the defaults
    // (publishing off) and one line in `problems`.
    [[nodiscard]] static PublishingConfig load(const std::string& dataFolder,
                                               std::vector<std::string>* problems = nullptr);
    // Writes every key of the section; the file's other sections and keys stay. The file is
    // replaced whole (written, synced, renamed). Returns false when it cannot be written:
    // the old file is then as it was, and `problem` (when given) tells why.
    [[nodiscard]] bool save(const std::string& dataFolder, std::string* problem = nullptr) const;

    // "<prefix>/<station>/", the start of every topic.
    [[nodiscard]] std::string topicBase() const { return topicPrefix + "/" + station + "/"; }
    // The name of the broker password in the secret store: it belongs to one user on one
    // broker, so a password is never sent to another broker.
    [[nodiscard]] std::string secretKey() const;

    friend bool operator==(const PublishingConfig&, const PublishingConfig&) = default;
};

// Why `prefix` and `station` cannot start a topic, or nullopt when they can: a '+' or '#'
// (the MQTT wildcards), a NUL character, or an empty topic level (an empty text, a
// leading or trailing '/', or "//").
[[nodiscard]] std::optional<std::string> topicLevelProblem(const std::string& prefix,
                                                           const std::string& station);

// The MQTT client id of connection number `connection` of this process: "tvx" and 17
// letters and digits, well within the 23 characters of 0-9, a-z and A-Z that every MQTT
// 3.1.1 broker accepts, whatever the station's name. Ids differ between stations (host
// name and station name), processes and connections, so no two stations take each
// other's session.
[[nodiscard]] std::string mqttClientId(const std::string& hostName, const std::string& station,
                                       long processId, unsigned connection);

}  // namespace tvx
