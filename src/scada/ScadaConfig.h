#pragma once
// How the SCADA server runs: section [modbus] of <DataFolder>/scada.conf, read by the window
// and by the headless station, edited in Tools > SCADA server...
//
//   [modbus]
//   enabled=false
//   bind=0.0.0.0             # the address to listen on (IPv4 or IPv6, "::" for both)
//   port=1502
//   unit_id=1                # answered besides 0 and 255
//   allowed_clients=127.0.0.1  # addresses and CIDR ranges, comma-separated
//   max_clients=8
//   word_order=big           # big: high word first; little: low word first
//   allow_writes=false       # coils 0..64 acknowledge alarms only when true
//
// A missing file or key gives its default; a bad value is replaced (by its default, or by
// what is left of the list for allowed_clients) and each such repair is described in
// `problems`. Plain data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SafeFile.h"
#include "scada/ClientAllowList.h"

namespace tvx {

enum class WordOrder : std::uint8_t { Big, Little };

struct ScadaConfig {
    static constexpr const char* kFileName = "scada.conf";
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr int kMaxUnitId = 247;
    static constexpr int kMaxClientsLimit = 64;

    bool enabled = false;
    std::string bind = "0.0.0.0";
    int port = 1502;
    int unitId = 1;
    std::string allowedClients = "127.0.0.1";
    int maxClients = 8;
    WordOrder wordOrder = WordOrder::Big;
    bool allowWrites = false;

    // allowedClients as the server applies it.
    [[nodiscard]] ClientAllowList allowList() const {
        return ClientAllowList::parse(allowedClients);
    }

    // Parses the text of such a file.
    [[nodiscard]] static ScadaConfig parse(const std::string& text,
                                           std::vector<std::string>* problems = nullptr);
    // Reads `dataFolder` + "scada.conf" (`dataFolder` ends with '/'): a file that is not a
    // regular file of at most 64 KB gives the defaults and a problem.
    [[nodiscard]] static ScadaConfig load(const std::string& dataFolder,
                                          std::vector<std::string>* problems = nullptr);
    // The file's text for this configuration.
    [[nodiscard]] std::string text() const;
    // Replaces the file as a whole (a failure leaves the old one as it was).
    [[nodiscard]] FileWrite save(const std::string& dataFolder) const;

    friend bool operator==(const ScadaConfig&, const ScadaConfig&) = default;
};

}  // namespace tvx
