#pragma once
// Opens COM ports by number. The termios provider maps COM numbers to device paths;
// the scripted provider hands out in-memory ports that tests set up.

#include <memory>
#include <string>
#include <vector>

#include "platform/ComPort.h"

namespace tvx {

// Why a device that exists could not be opened as a port, for telling the user what to do.
struct PortOpenProblem {
    enum class Kind {
        None,              // opened, or simply absent (nothing to tell)
        PermissionDenied,  // this user may not open the device
        Busy,              // another program holds it
        Other,             // any other error of the system
    };
    Kind kind = Kind::None;
    std::string device;  // the device path tried
    std::string error;   // the system's text for the error, "" when none
    std::string group;   // PermissionDenied: the group the device belongs to, "" when unknown
    std::string user;    // PermissionDenied: the user this program runs as
    std::string holder;  // Busy: the program that holds the device, "" when not visible
    int holderPid = 0;   // Busy: its process id, 0 when not visible
};

struct PortSettings {
    int baud = 9600;
    int parity = 0;  // 0 none, 1 odd, 2 even
    int dataBits = 8;
    int stopBits = 1;
    int inputQueueSize = 2048;
    int outputQueueSize = 512;
};

class PortProvider {
  public:
    virtual ~PortProvider() = default;

    // Opens COM port `com` (1..32) with `settings`. On success stores the port in `out`
    // and returns 0; otherwise returns kComNoDevice, kComInUse or another negative code
    // and leaves `out` empty.
    virtual int open(int com, const PortSettings& settings, std::unique_ptr<ComPort>& out) = 0;

    // The device behind COM port `com` for display (for example "/dev/ttyUSB0"), or ""
    // when the port does not exist.
    [[nodiscard]] virtual std::string deviceName(int com) const = 0;
    // A short note on the device of COM port `com` when it cannot be a port as things stand
    // ("absent", "not a terminal"); "" otherwise, and for a provider that cannot tell.
    [[nodiscard]] virtual std::string deviceNote(int com) const { return {}; }

    // Looks again at which ports exist; the scan calls it before trying the ports.
    // Returns descriptions of what could not be understood (for the event log).
    virtual std::vector<std::string> refresh() { return {}; }
    // What makes mapped ports unusable, as refresh() last found it: a port map that maps
    // no port, a mapped device that does not exist or is not a terminal (for the event log
    // and the message after the scan). Empty for a provider that cannot tell.
    [[nodiscard]] virtual std::vector<std::string> unusablePorts() const { return {}; }

    // Why the last failed open() of COM `com` failed, when its device exists (kind None
    // when it is absent, or for a provider that cannot tell). Any thread; call it on the
    // thread that opened, right after the failed open().
    [[nodiscard]] virtual PortOpenProblem lastOpenProblem(int com) const { return {}; }
};

}  // namespace tvx
