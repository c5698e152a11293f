/*
 * Reads and writes the server's settings as text, repairing bad values instead of refusing the
 * file. load() fetches the file and passes its text to parse(), which goes line by line, remembers
 * the current section and writes each known key over a configuration that starts from the
 * defaults. text() writes the same keys back, and save() stores that text. Without a `problems`
 * vector the same repairs are made silently.
 */
#include "scada/ScadaConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <sstream>

namespace tvx {

namespace {

// The carriage return counts as blank because getline() removes only the line feed; without it,
// values in a file with CRLF line ends would be refused.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string quoted(const std::string& value) {
    return "\"" + cutForEventLine(value, 80) + "\"";
}

// inet_pton() takes numeric addresses only, so a host name fails here without a lookup.
// ScadaListener::start() reads `bind` with the same two calls.
bool numericAddress(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace

ScadaConfig ScadaConfig::parse(const std::string& text, std::vector<std::string>* problems) {
    ScadaConfig c;
    // A bad value falls back to these defaults, not to what an earlier line set: port=1600
    // followed by port=0 ends as 1502.
    const ScadaConfig defaults;
    const std::string file = kFileName;
    auto report = [problems](std::string message) {
        if (problems != nullptr) problems->push_back(std::move(message));
    };
    auto flag = [&](const std::string& key, const std::string& value, bool& out, bool fallback) {
        const std::string v = lower(value);
        if (v == "true" || v == "1" || v == "yes" || v == "on") {
            out = true;
        } else if (v == "false" || v == "0" || v == "no" || v == "off") {
            out = false;
        } else {
            out = fallback;
            report(file + ": " + key + " " + quoted(value) + " is not true or false; " +
                   (fallback ? "true" : "false") + " is used");
        }
    };
    // Accepts `value` only when all of it is a decimal integer from `low` to `high`. For a port,
    // "15o2" stops at the letter, "70000" is above 65535 and "+5" fails because from_chars takes
    // no plus sign; each gives the fallback and a report.
    auto number = [&](const std::string& key, const std::string& value, int& out, int low, int high,
                      int fallback, const std::string& what) {
        int n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            n < low || n > high) {
            out = fallback;
            report(file + ": " + key + " " + quoted(value) + " is not " + what + " from " +
                   std::to_string(low) + " to " + std::to_string(high) + "; " +
                   std::to_string(fallback) + " is used");
            return;
        }
        out = n;
    };

    std::stringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        // The cut is made at the first # or ; anywhere in the line, so no value can contain
        // either. It comes before trimming, so the blanks in front of a comment go too.
        if (const auto comment = line.find_first_of("#;"); comment != std::string::npos)
            line.erase(comment);
        line = trimmed(line);
        if (line.empty()) continue;
        // The line is known not to be empty here, which front() and back() require.
        if (line.front() == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const auto equals = line.find('=');
        // Lines of other sections, lines before the first section and lines without "=" are passed
        // over without a report, as are unknown keys below. Section and key names must match in
        // case.
        if (section != "modbus" || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "enabled") {
            flag(key, value, c.enabled, defaults.enabled);
        } else if (key == "allow_writes") {
            flag(key, value, c.allowWrites, defaults.allowWrites);
        } else if (key == "bind") {
            if (numericAddress(value)) {
                c.bind = value;
            } else {
                c.bind = defaults.bind;
                report(file + ": bind " + quoted(value) + " is not an IP address; " +
                       defaults.bind + " is used");
            }
        } else if (key == "port") {
            number(key, value, c.port, 1, 65535, defaults.port, "a port number");
        } else if (key == "unit_id") {
            number(key, value, c.unitId, 1, kMaxUnitId, defaults.unitId, "a unit id");
        } else if (key == "max_clients") {
            number(key, value, c.maxClients, 1, kMaxClientsLimit, defaults.maxClients,
                   "a number of clients");
        } else if (key == "word_order") {
            const std::string v = lower(value);
            if (v == "big" || v == "little") {
                c.wordOrder = v == "big" ? WordOrder::Big : WordOrder::Little;
            } else {
                c.wordOrder = defaults.wordOrder;
                report(file + ": word_order " + quoted(value) +
                       " is not big or little; big is used");
            }
        } else if (key == "allowed_clients") {
            std::vector<std::string> bad;
            const ClientAllowList list = ClientAllowList::parse(value, &bad);
            for (const std::string& b : bad)
                report(file + ": allowed_clients entry " + quoted(b) +
                       " is not an address or CIDR range; it is left out");
            // Both conditions matter: when every entry was bad the default returns, but a value
            // that is empty or only commas is taken as meant and gives an empty list, which admits
            // nobody.
            if (list.empty() && !bad.empty()) {
                c.allowedClients = defaults.allowedClients;
                report(file + ": allowed_clients names no usable address; " +
                       defaults.allowedClients + " is used");
            } else {
                // Storing the list's own text drops the rejected entries, so allowList() later
                // parses only entries that were understood.
                c.allowedClients = list.text();
            }
        }
    }
    return c;
}

ScadaConfig ScadaConfig::load(const std::string& dataFolder, std::vector<std::string>* problems) {
    const FileRead read = readRegularFile(dataFolder + kFileName, kMaxFileBytes);
    // Kept apart from the other failures because an absent file is not a problem to report.
    if (read.status == FileReadStatus::Missing) return {};
    if (read.status != FileReadStatus::Ok) {
        if (problems != nullptr)
            problems->push_back(readProblemText(kFileName, read, kMaxFileBytes));
        return {};
    }
    return parse(read.data, problems);
}

// parse() reads this back to an equal configuration as long as the fields hold values it would
// itself have stored. A new key must be added to both methods, or saving loses it.
std::string ScadaConfig::text() const {
    std::string t = "[modbus]\n";
    t += std::string("enabled=") + (enabled ? "true" : "false") + "\n";
    t += "bind=" + bind + "\n";
    t += "port=" + std::to_string(port) + "\n";
    t += "unit_id=" + std::to_string(unitId) + "\n";
    t += "allowed_clients=" + allowedClients + "\n";
    t += "max_clients=" + std::to_string(maxClients) + "\n";
    t += std::string("word_order=") + (wordOrder == WordOrder::Big ? "big" : "little") + "\n";
    t += std::string("allow_writes=") + (allowWrites ? "true" : "false") + "\n";
    return t;
}

FileWrite ScadaConfig::save(const std::string& dataFolder) const {
    return writeFileAtomically(dataFolder + kFileName, text(), 0644);
}

}  // namespace tvx
