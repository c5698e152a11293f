// Whatever a port sends before anything was sent to it, as the scan listens for a
// temperature stream left running: cut at any place, never read past its bytes, and never
// more records counted than the bytes can hold.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "serialcmd/AcquisitionCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cut = 1 + data[0] % 32;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    tvx::TemperatureStreamRecognizer whole;
    whole.consume(bytes);
    tvx::TemperatureStreamRecognizer pieces;
    for (std::size_t at = 0; at < bytes.size(); at += cut)
        pieces.consume(bytes.subspan(at, std::min(cut, bytes.size() - at)));
    if (whole.records() != pieces.records()) __builtin_trap();
    if (static_cast<std::size_t>(whole.records()) * 7 > bytes.size()) __builtin_trap();
    return 0;
}
