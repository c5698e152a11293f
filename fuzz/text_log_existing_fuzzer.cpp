// A data log target that already exists, as an earlier run or another program left it:
// the check of its header and lines when a log run opens it, the lines appended, the
// continuation once it holds too many lines, and a continuation file already there.
// A file taken as a log keeps every byte it had; a file refused is left untouched.
//
// Input: [flags][extra lines, 2 bytes little-endian][length of the target's bytes, 2
// bytes little-endian][the target's bytes][the bytes of "plant_001.tem" (flags bit 0)].
// The target's bytes are followed by that many "0\n" lines, so the line count check can
// be reached with a short input.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "instrument-sim/SimInstrument.h"

using namespace tvx;
using namespace tvx::fuzz;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t extraLines = data[1] | (std::size_t(data[2]) << 8);
    const std::size_t length =
        std::min<std::size_t>(data[3] | (std::size_t(data[4]) << 8), size - 5);
    std::string original(reinterpret_cast<const char*>(data + 5), length);
    for (std::size_t i = 0; i < extraLines; ++i) original += "0\n";
    const std::string target = scratchFolder() + "plant.tem";
    writeFile(target, std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(original.data()), original.size()));
    if ((flags & 1) != 0) {
        writeFile(scratchFolder() + "plant_001.tem",
                  std::span<const std::uint8_t>(data + 5 + length, size - 5 - length));
    }
    const bool isLog = original.empty() || original.rfind("Ha", 0) == 0 ||
                       original.rfind("Ke", 0) == 0 || original.rfind("Oo", 0) == 0;
    {
        Harness h;
        InstrumentProfile profile;
        profile.typeCode = 17;
        profile.channelCount = 4;
        profile.serialNumber = "FZ-LOG";
        auto sim = std::make_shared<SimInstrument>(profile);
        h.addPort(1)->setResponder([sim](std::span<const std::uint8_t> written, ScriptedPort& p) {
            sim->consume(written);
            p.feed(sim->takeOutput());
        });
        if (h.app.ScanComPorts() == 1) {
            h.app.station().settings.setLogTargetPath(target);
            h.app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
            h.dataLog.set_acqui_speed(0.2);
            h.dataLog.StartLogging(false);
            for (int i = 0; i < 5; ++i) h.tick();
            h.dataLog.StartLogging(true);
            h.tick();
            h.tick();
            h.app.SetOperatingMode(OperatingMode::Configuration, 0);
        }
    }
    const std::string after = readAll(target);
    if (isLog ? after.compare(0, original.size(), original) != 0 : after != original) {
        std::fprintf(stderr, "the existing file was %s\n", isLog ? "changed" : "written to");
        std::abort();
    }
    clearScratchFolder();
    return 0;
}
