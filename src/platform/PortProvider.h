#pragma once
// Opens COM ports by number. The termios provider maps COM numbers to device paths;
// the scripted provider hands out in-memory ports that tests set up.

#include <memory>
#include <string>
#include <vector>

#include "platform/ComPort.h"

namespace tvx {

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

    // Looks again at which ports exist; the scan calls it before trying the ports.
    // Returns descriptions of what could not be understood (for the event log).
    virtual std::vector<std::string> refresh() { return {}; }
};

}  // namespace tvx
