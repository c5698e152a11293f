// The port map file, ports.conf, as a user or a tool may have written it. Whatever it
// holds, the map names only ports 1..32, each with a device path.

#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/PortMap.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(scratchFolder() + PortMap::kFileName, std::span<const std::uint8_t>(data, size));
    const PortMap map = PortMap::load(scratchFolder(), scratchFolder() + "dev");
    if (!map.fromFile()) std::abort();
    for (const auto& [com, device] : map.ports()) {
        if (com < 1 || com > PortMap::kMaxPort || device.empty() || map.device(com) != device) {
            std::fprintf(stderr, "COM%d mapped to \"%s\"\n", com, device.c_str());
            std::abort();
        }
    }
    if (!map.device(0).empty() || !map.device(PortMap::kMaxPort + 1).empty()) std::abort();
    clearScratchFolder();
    return 0;
}
