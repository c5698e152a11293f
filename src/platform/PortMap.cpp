/*
 * Decides which device path stands behind each COM number. load() reads the map file of the data
 * folder and has parse() turn its lines into ports, with a problem text for each line refused;
 * only when the file is missing are the devices found by presentDevices() numbered instead.
 * m_fromFile keeps which of the two happened, and unusablePorts() reports on ports from the file
 * only. Device states are not stored: deviceState() asks the system at each call.
 */
#include "platform/PortMap.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <utility>

#include "platform/SafeFile.h"

namespace tvx {
namespace {

// For a string of blanks only, `b` is the end and `e` the beginning, hence the test before the
// copy. The characters go through unsigned char because isspace() is undefined for negative
// values.
std::string trim(const std::string& s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto b = std::find_if(s.begin(), s.end(), notSpace);
    auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
    return b < e ? std::string(b, e) : std::string();
}

// False for an empty string, which parse() relies on to refuse a key without a number. It also
// keeps stoi() and stoul() from throwing on text that is no number.
bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string lineTag(int lineNo) {
    return std::string(PortMap::kFileName) + " line " + std::to_string(lineNo) + ": ";
}

}  // namespace

PortMap PortMap::parse(const std::string& text) {
    PortMap map;
    map.m_fromFile = true;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        // A '#' starts a comment anywhere in the line, so a device path cannot contain one.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;

        const auto eq = line.find('=');
        // Without an '=' this takes the whole line as the key; the test of `eq` below refuses it
        // before the path is cut out.
        const std::string key = trim(line.substr(0, eq));
        std::string number;
        // `number` stays empty for a bare "COM" or another prefix, and allDigits() then refuses
        // the line. The prefix may be in any case: "com3" is port 3.
        if (key.size() > 3) {
            std::string prefix = key.substr(0, 3);
            std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (prefix == "COM") number = key.substr(3);
        }
        if (eq == std::string::npos || !allDigits(number)) {
            map.m_problems.push_back(lineTag(lineNo) + "\"" + cutForEventLine(line) + "\" is not COM<n>=<device>");
            continue;
        }
        // More than two digits is out of range whatever they say; avoids overflow.
        const int com = number.size() > 2 ? kMaxPort + 1 : std::stoi(number);
        // "COM03" is port 3, but "COM003" ends here because of its length. The message quotes the
        // digits as written, since `com` does not hold the real value of a long number.
        if (com < 1 || com > kMaxPort) {
            map.m_problems.push_back(lineTag(lineNo) + "COM" + cutForEventLine(number) +
                                     " is outside COM1..COM" +
                                     std::to_string(kMaxPort));
            continue;
        }
        const std::string path = trim(line.substr(eq + 1));
        if (path.empty()) {
            map.m_problems.push_back(lineTag(lineNo) + "COM" + std::to_string(com) +
                                     " has no device path");
            continue;
        }
        // The first line for a port wins; a later one is only reported.
        if (auto it = map.m_ports.find(com); it != map.m_ports.end()) {
            map.m_problems.push_back(lineTag(lineNo) + "COM" + std::to_string(com) +
                                     " is already mapped to " + cutForEventLine(it->second) + "; \"" +
                                     cutForEventLine(path) + "\" ignored");
            continue;
        }
        map.m_ports.emplace(com, path);
    }
    return map;
}

std::vector<std::string> PortMap::presentDevices(const std::string& devDir) {
    static constexpr std::array<const char*, 3> kGroups{"ttyUSB", "ttyACM", "ttyS"};
    // The number is kept beside the path so that the sort is by value: ttyUSB2 comes before
    // ttyUSB10, which a sort by name would turn round.
    std::array<std::vector<std::pair<unsigned long, std::string>>, kGroups.size()> found;

    std::error_code ec;
    std::filesystem::directory_iterator it(devDir, ec);
    // With the error code nothing is thrown: a folder that cannot be opened gives no devices, and
    // an error on the way ends the search with those found so far.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::size_t g = 0; g < kGroups.size(); ++g) {
            const std::string prefix = kGroups[g];
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
                const std::string digits = name.substr(prefix.size());
                // Nine digits fit an unsigned long even where it has 32 bits, so stoul() cannot
                // overflow. Names such as "ttySAC0" drop out because "AC0" is not a number.
                if (allDigits(digits) && digits.size() <= 9) {
                    found[g].emplace_back(std::stoul(digits), it->path().string());
                }
                break;
            }
        }
    }

    std::vector<std::string> devices;
    for (auto& group : found) {
        std::sort(group.begin(), group.end());
        for (auto& [number, path] : group) devices.push_back(std::move(path));
    }
    return devices;
}

// An empty file still counts as a map and gives no ports; it does not lead to the devices being
// numbered.
PortMap PortMap::load(const std::string& dataFolder, const std::string& devDir) {
    const std::string file = (std::filesystem::path(dataFolder) / kFileName).string();
    constexpr std::size_t kLargestFile = 64 * 1024;
    const FileRead read = readRegularFile(file, kLargestFile);
    if (read.status == FileReadStatus::Ok) return parse(read.data);
    if (read.status != FileReadStatus::Missing) {
        // The file says which ports are the station's: without it no port is taken, so that
        // nothing is sent to a device it may have kept out.
        PortMap map;
        // Marks the map as the file's, so that unusablePorts() reports that no port is mapped
        // instead of staying silent.
        map.m_fromFile = true;
        std::string why = read.status == FileReadStatus::NotRegular ? read.kind + ", not a file"
                          : read.status == FileReadStatus::TooLarge
                              ? "larger than 64 kB"
                              : "unreadable (" + fileErrorText(read.error) + ")";
        map.m_problems.push_back(std::string(kFileName) + " is " + why +
                                 "; no COM port is mapped");
        return map;
    }

    PortMap map;
    int com = 1;
    // Numbers follow the position in the list, not the device's own number: ttyUSB0, ttyUSB3 and
    // ttyS0 become COM1, COM2 and COM3. Another set of devices at the next load can therefore
    // shift them.
    for (auto& path : presentDevices(devDir)) {
        if (com > kMaxPort) break;
        map.m_ports.emplace(com++, std::move(path));
    }
    return map;
}

// stat() follows links, so a link is judged by its target and one whose target is gone is Absent.
// Other errors, such as a missing permission, do not show that the device is gone and count as
// Present.
PortMap::DeviceState PortMap::deviceState(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? DeviceState::Absent : DeviceState::Present;
    }
    // Tests only for a character device, so one that is no serial port passes too.
    return S_ISCHR(st.st_mode) ? DeviceState::Present : DeviceState::NotATerminal;
}

// Empty for Present: there is nothing to note.
std::string PortMap::deviceStateNote(DeviceState state) {
    switch (state) {
        case DeviceState::Absent:
            return "absent";
        case DeviceState::NotATerminal:
            return "not a terminal";
        case DeviceState::Present:
            break;
    }
    return {};
}

std::vector<std::string> PortMap::unusablePorts() const {
    std::vector<std::string> texts;
    if (!m_fromFile) return texts;
    if (m_ports.empty()) {
        texts.push_back(std::string(kFileName) + " maps no COM port, so no port is scanned");
        return texts;
    }
    for (const auto& [com, path] : m_ports) {
        const std::string entry =
            std::string(kFileName) + ": COM" + std::to_string(com) + "=" + path;
        switch (deviceState(path)) {
            case DeviceState::Absent:
                texts.push_back(entry + ": no such device");
                break;
            case DeviceState::NotATerminal:
                texts.push_back(entry + ": not a terminal");
                break;
            case DeviceState::Present:
                break;
        }
    }
    return texts;
}

// An empty string means that the port is not mapped; parse() refuses empty paths, so the two
// cannot be confused.
std::string PortMap::device(int com) const {
    auto it = m_ports.find(com);
    return it == m_ports.end() ? std::string() : it->second;
}

}  // namespace tvx
