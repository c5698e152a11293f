// The temperature stream of up to four Instruments in Acquisition, cut at any place
// across the acquisition ticks, during a text log run; Instruments unplugged and plugged
// back in.

#include "Scenarios.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kStreamHeader) return 0;
    std::span<const std::uint8_t> input(data, size);
    {
        Harness h;
        const auto sims = addStreamInstruments(h, input.first<kStreamHeader>());
        const int found = startStream(h);
        input = input.subspan(kStreamHeader);
        while (found > 0 && input.size() >= 2) {
            const std::uint8_t control = input[0];
            const std::size_t length = std::min<std::size_t>(input[1], input.size() - 2);
            const auto slot = static_cast<std::size_t>(control & 3) % h.lines.size();
            if ((control & 0x80) != 0) {
                h.lines[slot]->failWith(kComIoError);  // unplugged
            } else if ((control & 0x40) != 0) {
                h.lines[slot]->failWith(0);  // plugged back: the program reopens it
            } else {
                h.lines[slot]->feed(input.subspan(2, length));
            }
            input = input.subspan(2 + length);
            for (int t = (control >> 2) & 7; t > 0; --t) h.tick();
        }
        if (found > 0) endStream(h);
    }
    clearScratchFolder();
    return 0;
}
