// Finding the Instruments: the COM port scan, its commands and the excluded-ports panel.

#include <algorithm>

#include "app/Application.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

std::string comText(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace

int Application::OpenInstrumentPort(int port) {
    const PortSettings settings{9600, 0, 8, 1, 2048, 512};
    const int r = comPorts.OpenComConfig(port, settings);
    if (r != 0) return r;
    if (comPorts.SetComTime(port, seconds(0.2)) != 0) return 1;
    return 0;
}

int Application::ScanComPorts() {
    InstrumentTable& t = records.table;
    Clock& clk = clock();
    cursor().setBusy(true);
    // The ports close and the slots may get other Instruments: nothing may be talking on a
    // port, and the Modbus dialog no longer knows its Instrument.
    console.endExchange();
    modbus.closeModbusDialog();
    eventLog.LogSystemEvent("SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS");
    for (const std::string& problem : ports().refresh()) eventLog.LogSystemEvent(problem);

    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        ResetDevFile(records, slot);
        ResetDeviceRecords(records, slot);
    }
    for (int slot = 0; slot < t.InstrumentCount; ++slot) {
        comPorts.CloseCom(t.ComPort[slot]);
        clk.delay(seconds(0.3));
    }
    t.InstrumentCount = 0;
    t.TotalChannels = 0;

    for (int port = 1; port <= ComPorts::kMaxPort; ++port) {
        if (settings.record.ExcludedPorts[port - 1] != 0) continue;
        if (port == 7) clk.delay(seconds(0.1));
        int r = OpenInstrumentPort(port);
        if (r == kComNoDevice) continue;
        if (r == kComInUse) {
            eventLog.LogSystemEvent(comText(port) + ":Busy");
            comPorts.CloseCom(port);
            continue;
        }
        if (r != 0) {
            eventLog.LogSystemEvent(comText(port) + ":Error:" + std::to_string(r));
            comPorts.CloseCom(port);
            continue;
        }

        const int n = t.InstrumentCount;
        ComPort& link = *comPorts.port(port);
        r = ReadConfInfo(link, clk, bytesOf(records.eeprom[n]));
        if (r == kWrongEcho) {
            clk.delay(seconds(1.0));
            r = ReadConfInfo(link, clk, bytesOf(records.eeprom[n]));
        }
        if (r != 0) {
            eventLog.LogSystemEvent(r == kWrongEcho
                                        ? comText(port) + ":No instrument found"
                                        : comText(port) + ": error:" + std::to_string(r) + " !");
            ResetDevFile(records, n);
            ResetDeviceRecords(records, n);
            comPorts.CloseCom(port);
            continue;
        }
        registerInstrument(n, port);
        if (t.InstrumentCount == kMaxInstruments) break;
    }

    const int found = t.InstrumentCount;
    if (found == 0) {
        cursor().setBusy(false);
        dialogs().message("Warning", "No Instrument found");
        eventLog.LogSystemEvent("END OF SCAN: No Instrument found");
    } else if (found == 1) {
        eventLog.LogSystemEvent("END OF SCAN: Found 1 Instrument");
    } else {
        eventLog.LogSystemEvent("END OF SCAN: Found " + std::to_string(found) + " Instruments");
    }
    t.SelectedInstrument = 0;
    m_view.refreshSetupPanel();
    console.instrumentsChanged();
    cursor().setBusy(false);
    if (m_observer != nullptr) m_observer->instrumentsChanged();
    return found;
}

void Application::registerInstrument(int n, int port) {
    InstrumentTable& t = records.table;
    DeviceEEprom& e = records.eeprom[n];
    Clock& clk = clock();
    ComPort& link = *comPorts.port(port);

    // The records hold 16 channels: a count outside 1..16 is taken as the nearest.
    e.ChannelCount =
        static_cast<std::int8_t>(std::clamp<int>(e.ChannelCount, 1, kChannelsPerInstrument));
    const std::string serial = serialText(e.SerialNumber);
    t.ComPort[n] = port;
    eventLog.LogSystemEvent(comText(port) + ":Found " + std::string(TypeName(e.TypeCode)) +
                            " serial " + serial + " (Instrument " + std::to_string(n + 1) + ")");
    if (instrumentFiles.LoadDevFile(n, serial) != 0) ResetDevFile(records, n);
    DevFile& f = records.devFile[n];
    f.FirstChannel = static_cast<std::uint16_t>(t.TotalChannels);
    f.PortFlag = settings.record.PortFlags[port - 1] == 1 ? 1 : 0;

    int retries = 0;
    for (int ch = 0; ch < e.ChannelCount; ++ch) {
        for (;;) {
            const int r = ReadCHInfo(link, clk, ch, bytesOf(records.channels[ch][n]));
            if (r == 0) {
                if (hasLocalChannelInfo(e.TypeCode)) {
                    clk.delay(seconds(0.1));
                    std::uint8_t info[16] = {};
                    if (ReadLocalCHInfo(link, clk, ch, info) == 0) {
                        applyLocalChannelInfo(records.channels[ch][n], info);
                    }
                }
                retries = 0;
                break;
            }
            if (retries < 5) {
                ++retries;
                clk.delay(seconds(0.1));
                continue;
            }
            eventLog.LogSystemEvent("  ERR:" + std::to_string(r) + " while loading ch" +
                                    std::to_string(ch) + " parameters for Instrument " +
                                    std::to_string(n + 1));
            clk.delay(seconds(1.0));
            retries = 0;
            break;
        }
        ++t.TotalChannels;
    }
    t.InstrumentCount = n + 1;
}

void Application::FindDevice() {
    if (records.table.SelectedInstrument >= kAcquisitionView) {
        dialogs().message("Message",
                          "You must return in System Configuration mode to scan COM Ports.");
        return;
    }
    MenuFndInst();
}

void Application::MenuFndInst() {
    const int found = ScanComPorts();
    SetOperatingMode(found > 0 ? kModeConfiguration : kModeNoInstrument, 0);
}

void Application::MenuExcludePort() {
    if (openWindows.portExclusion) return;
    openWindows.portExclusion = true;
    m_view.openPortExclusionPanel();
}

void Application::close_adv_port(bool accept, const std::array<int, 32>& excluded,
                                 const std::array<int, 32>& flags) {
    if (!openWindows.portExclusion) return;
    if (accept) {
        std::copy(excluded.begin(), excluded.end(), settings.record.ExcludedPorts);
        std::copy(flags.begin(), flags.end(), settings.record.PortFlags);
    }
    closePortExclusion();
}

void Application::closePortExclusion() {
    if (!openWindows.portExclusion) return;
    openWindows.portExclusion = false;
    m_view.closePortExclusionPanel();
}

}  // namespace tvx
