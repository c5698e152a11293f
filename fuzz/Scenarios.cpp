#include "Scenarios.h"

#include "instrument-sim/InstrumentProfile.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx::fuzz {

std::vector<std::shared_ptr<SimInstrument>> addStreamInstruments(
    Harness& h, std::span<const std::uint8_t, kStreamHeader> header) {
    std::vector<std::shared_ptr<SimInstrument>> sims;
    const int count = 1 + (header[0] & 3);
    for (int i = 0; i < count; ++i) {
        InstrumentProfile profile;
        profile.typeCode = 1 + header[static_cast<std::size_t>(1 + 3 * i)] % 26;
        profile.channelCount = 1 + header[static_cast<std::size_t>(2 + 3 * i)] % 16;
        profile.fahrenheit = (header[static_cast<std::size_t>(3 + 3 * i)] & 1) != 0;
        profile.serialNumber = "FZ-" + std::to_string(i + 1);
        auto sim = std::make_shared<SimInstrument>(profile);
        h.addPort(i + 1)->setResponder(
            [sim](std::span<const std::uint8_t> written, ScriptedPort& port) {
                sim->consume(written);
                port.feed(sim->takeOutput());
            });
        sims.push_back(std::move(sim));
    }
    return sims;
}

int startStream(Harness& h) {
    const int found = h.app.ScanComPorts();
    if (found == 0) return 0;
    h.app.settings.setLogTargetPath(scratchFolder() + "stream.tem");
    h.app.SetOperatingMode(kModeAcquisition, kAcquisitionView);
    h.app.set_acqui_speed(0.2);
    h.app.StartLogging(false);
    return found;
}

void endStream(Harness& h) {
    h.app.StartLogging(true);
    for (int i = 0; i < 3; ++i) h.tick();
    h.app.SetOperatingMode(kModeConfiguration, 0);
}

void runBlockExchanges(Harness& h, std::uint8_t selector) {
    if (h.app.ScanComPorts() == 0) return;
    InstrumentRecords& r = h.app.records;
    ComPort* port = h.app.comPorts.port(r.table.ComPort[0]);
    if (port != nullptr) {
        (void)RequestDebugInfo(*port, h.clock, selector, r.debug, r.Spectre);
        (void)WriteConfInfo(*port, h.clock, bytesOf(r.eeprom[0]));
        (void)WriteCHInfo(*port, h.clock, 0, bytesOf(r.channels[0][0]));
    }
    h.app.SetOperatingMode(kModeAcquisition, kAcquisitionView);
    h.tick();
    h.tick();
    h.app.SetOperatingMode(kModeConfiguration, 0);
}

}  // namespace tvx::fuzz
