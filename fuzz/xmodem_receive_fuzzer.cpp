// Whatever a peer sends to the XMODEM receiver of a download: start, packets of both sizes
// with CRC-16 or the checksum, damaged, repeated or out-of-order packets, EOT, CAN, noise and
// silence, with or without an earlier file in the folder and a cancel by the user.

#include "Scenarios.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kXModemHeader) return 0;
    ReplyScript script(std::span<const std::uint8_t>(data + kXModemHeader, size - kXModemHeader));
    (void)runXModemReceive(std::span<const std::uint8_t, kXModemHeader>(data, kXModemHeader),
                           [&script](std::span<const std::uint8_t>, ScriptedPort& p) {
                               Reply reply;
                               if (!script.next(reply) || reply.bytes.empty()) return;
                               p.feedAfter(seconds(0.01 * reply.delaySteps), reply.bytes);
                           });
    clearScratchFolder();
    return 0;
}
