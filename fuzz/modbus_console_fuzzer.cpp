// Whatever an Instrument answers to the Modbus dialog's read and write and to a console
// line: the Modbus reply parser, the dialog's handling of what it read, and the console's
// answer rules (0 bytes, CR, the 9600-byte limit) with its worker thread.

#include "Scenarios.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kModbusHeader) return 0;
    ReplyScript script(std::span<const std::uint8_t>(data + kModbusHeader, size - kModbusHeader));
    {
        Harness h;
        answerCommandsFrom(*h.addPort(1), &script);
        runModbusAndConsole(h, 1 + data[0] % 26);
        answerCommandsFrom(*h.lines[0], nullptr);
    }
    clearScratchFolder();
    return 0;
}
