// Whatever comes back on the line during the block transfers: the scan's configuration,
// channel and local channel info reads, a debug request, block writes and their
// acknowledgements, on up to four ports.

#include "Scenarios.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kBlockHeader) return 0;
    ReplyScript script(std::span<const std::uint8_t>(data + kBlockHeader, size - kBlockHeader));
    {
        Harness h;
        const int ports = 1 + (data[0] & 3);
        for (int com = 1; com <= ports; ++com) h.addPort(com);
        h.answerFrom(&script);
        runBlockExchanges(h, data[1]);
        h.answerFrom(nullptr);
    }
    clearScratchFolder();
    return 0;
}
