// An Instrument file as an earlier version or another program may have left it, loaded
// when the scan finds its Instrument, then used by Acquisition: the alarms, the views'
// channel list, the data log's header and lines, and saved again.
// Input: [type code selector][channel count selector], then the file's bytes.

#include "FuzzSupport.h"
#include "model/InstrumentFiles.h"
#include "instrument-sim/SimInstrument.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    InstrumentProfile profile;
    profile.typeCode = 1 + data[0] % 26;
    profile.channelCount = 1 + data[1] % 16;
    profile.serialNumber = "FZ-DEV";
    profile.sweepPeriod = std::chrono::milliseconds(200);
    writeFile(scratchFolder() + instrumentFileName(profile.serialNumber),
              std::span<const std::uint8_t>(data + 2, size - 2));
    {
        Harness h;
        auto sim = std::make_shared<SimInstrument>(profile);
        auto port = h.addPort(1);
        port->setResponder([sim](std::span<const std::uint8_t> written, ScriptedPort& p) {
            sim->consume(written);
            p.feed(sim->takeOutput());
        });
        if (h.app.ScanComPorts() == 1) {
            h.app.station().settings.setLogTargetPath(scratchFolder() + "device.tem");
            h.app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
            h.app.set_acqui_speed(0.2);
            h.app.StartLogging(false);
            for (int i = 0; i < 12; ++i) {
                sim->tick(std::chrono::milliseconds(100));
                port->feed(sim->takeOutput());
                h.tick();
            }
            h.views.RebuildViews();
            (void)h.views.RefreshValueViews();
            h.app.StartLogging(true);
            h.tick();
            h.tick();
            h.app.SetOperatingMode(OperatingMode::Configuration, 0);
            h.app.MenuSaveInst();
        }
    }
    clearScratchFolder();
    return 0;
}
