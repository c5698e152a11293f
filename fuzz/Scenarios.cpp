#include "Scenarios.h"

#include <algorithm>

#include "app/Settings.h"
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

void answerCommandsFrom(ScriptedPort& port, ReplyScript* script) {
    if (script == nullptr) {
        port.setResponder(nullptr);
        return;
    }
    port.setResponder([script](std::span<const std::uint8_t> written, ScriptedPort& p) {
        if (std::find(written.begin(), written.end(), kCR) == written.end()) return;
        Reply reply;
        if (!script->next(reply) || reply.bytes.empty()) return;
        p.feedAfter(seconds(0.01 * reply.delaySteps), reply.bytes);
    });
}

void runModbusAndConsole(Harness& h, int typeCode) {
    Application& app = h.app;
    if (app.OpenInstrumentPort(1) != 0) return;
    InstrumentRecords& r = app.records;
    ResetDeviceRecords(r, 0);
    ResetDevFile(r, 0);
    r.eeprom[0].TypeCode = static_cast<std::int8_t>(typeCode);
    r.eeprom[0].ChannelCount = 1;
    setFixedText(r.eeprom[0].SerialNumber, sizeof r.eeprom[0].SerialNumber, "FZ-MB");
    r.table.ComPort[0] = 1;
    r.table.InstrumentCount = 1;
    r.table.SelectedInstrument = 0;
    app.OperatingMode = kModeConfiguration;

    app.modbus.MB_Config();
    const ModbusDialogState shown = app.modbus.state();
    // A read that succeeded shows only what the Instrument may hold.
    if (shown.settingsEnabled &&
        (shown.baudOption < 0 || shown.baudOption > 4 || shown.stopOption < 0 ||
         shown.stopOption > 2 || shown.address < 1 || shown.address > 247)) {
        __builtin_trap();
    }
    app.modbus.Close_MB(true, shown.baudOption, shown.stopOption, shown.address);

    SerialConsole& console = app.console;
    console.Open_console();
    for (char c : std::string_view("sn")) console.textinput(c);
    console.textinput(kConsoleEnterKey);
    console.waitForExchange();
    if (console.busy() || console.takeText().size() > 1 + kConsoleAnswerMax) __builtin_trap();
    console.CloseConsole();
}

}  // namespace tvx::fuzz
