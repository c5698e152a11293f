#pragma once
// Which device path stands behind each COM port number. The map comes either from
// "<DataFolder>/ports.conf" (then only the ports it lists exist) or, without that file,
// from the serial devices present: /dev/ttyUSB*, then /dev/ttyACM*, then /dev/ttyS*,
// numeric order within each group, numbered COM1, COM2, ...

#include <map>
#include <string>
#include <vector>

namespace tvx {

class PortMap {
  public:
    static constexpr int kMaxPort = 32;
    static constexpr const char* kFileName = "ports.conf";

    // Builds the map for the data folder `dataFolder`. When `<dataFolder>/ports.conf`
    // exists it alone defines the map: one "COM<n>=<device path>" line per port, n in
    // 1..32, "#" starts a comment, blank lines and surrounding whitespace are ignored.
    // A line that does not parse, names a port outside 1..32, has an empty path or
    // repeats a port is skipped and described in problems(). Without the file, the
    // devices present in `devDir` are numbered as above (at most 32). Never throws for
    // a missing or unreadable folder; an unreadable ports.conf is reported as a problem.
    [[nodiscard]] static PortMap load(const std::string& dataFolder,
                                      const std::string& devDir = "/dev");

    // Parses the text of a ports.conf file (the rules of load()).
    [[nodiscard]] static PortMap parse(const std::string& text);

    // The devices in `devDir` in default COM order (full paths).
    [[nodiscard]] static std::vector<std::string> presentDevices(const std::string& devDir);

    // The device path of COM port `com`, or "" when that port does not exist.
    [[nodiscard]] std::string device(int com) const;

    // All mapped ports, by number.
    [[nodiscard]] const std::map<int, std::string>& ports() const { return m_ports; }

    // Human-readable descriptions of the skipped lines of ports.conf, in file order,
    // for the event log. Empty when the map came from the devices present.
    [[nodiscard]] const std::vector<std::string>& problems() const { return m_problems; }

    // True when the map came from ports.conf.
    [[nodiscard]] bool fromFile() const { return m_fromFile; }

    // What stands at a device path, as far as a look at it tells (no open).
    enum class DeviceState {
        Present,      // a character device: the open will say the rest
        Absent,       // nothing there
        NotATerminal  // a file, folder, pipe or socket
    };
    [[nodiscard]] static DeviceState deviceState(const std::string& path);
    // A short note on a device that cannot be a port ("absent", "not a terminal"), "" for a
    // present one.
    [[nodiscard]] static std::string deviceStateNote(DeviceState state);

    // What makes the ports of a ports.conf unusable, one text each, in port order: a file
    // that maps no port at all, a mapped device that does not exist, a mapped path that is
    // not a terminal. Looked at now, so a device plugged in since counts. Empty for a map of
    // the devices present.
    [[nodiscard]] std::vector<std::string> unusablePorts() const;

  private:
    std::map<int, std::string> m_ports;
    std::vector<std::string> m_problems;
    bool m_fromFile = false;
};

}  // namespace tvx
