#pragma once
// What the scan tells of ports whose device exists but cannot be opened: the event line of
// each, and the one message after the scan that says what to do about them. Plain text
// functions; thread-safe.

#include <string>
#include <vector>

#include "platform/PortProvider.h"

namespace tvx {

struct PortTrouble {
    int com = 0;
    int code = 0;  // the open's result
    PortOpenProblem problem;
};

// The scan's event line for COM `com` whose open gave `code` (non-zero and not a simply
// absent port): "COM2:Busy", "COM3:Error:-8", each followed by what is known of the cause
// ("COM1:Permission denied: /dev/ttyUSB0 (group dialout)", "COM2:Busy: /dev/ttyUSB1 is held
// by socat (process 4242)", "COM3:Error:-1 (Input/output error: /dev/ttyS4)").
[[nodiscard]] std::string portTroubleLine(const PortTrouble& trouble);

// The message listing what makes ports of the port map unusable (`unusable`: a map of no
// port, a mapped device that does not exist or is not a terminal), then `troubles` (those
// whose problem kind is not None), with what to do; "" when there is nothing to tell.
[[nodiscard]] std::string portTroubleMessage(const std::vector<PortTrouble>& troubles,
                                             const std::vector<std::string>& unusable = {});

inline constexpr const char* kPortTroubleTitle = "Serial ports that cannot be used";

}  // namespace tvx
