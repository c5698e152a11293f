/*
 * Opens the Modbus dialog by reading the selected Instrument's settings over its COM port and, on
 * acceptance, turns the chosen options back into digit characters and writes them. The state
 * filled on opening fixes the slot and type that the later write uses. Before either exchange the
 * other users of the ports are made to let go. Each step in the dialog's life reaches the listener
 * as a window event, and closing goes through one routine whichever way it comes about.
 */
#include "app/ModbusSettings.h"

#include <algorithm>

#include "app/Application.h"
#include "serialcmd/ModbusCommands.h"

namespace tvx {

namespace {

constexpr const char* kUnsupportedTitle = "Selected baud rate not supported";
constexpr const char* kUnsupportedText =
    "The baud rate you selected is not supported for your device. Your device only supports "
    "9600 and 19200. Please try again.";

std::string readError(int code) {
    return "Error " + std::to_string(code) + " while reading Modbus configuration";
}

std::string writeError(int code) {
    return "Error " + std::to_string(code) + " while writing Modbus configuration";
}

}  // namespace

ModbusSettings::ModbusSettings(Application& app) : m_app(app) {}

bool ModbusSettings::fiveBaudRates(int typeCode) {
    return typeCode == 17 || typeCode == 25;
}

// Options 0 and 1 share one text. A type without a case gives no value, and Close_MB then goes
// straight on to the write.
std::optional<std::string> ModbusSettings::stopBitNotice(int typeCode, int stopOption) {
    const bool two = stopOption >= 2;
    switch (typeCode) {
        case 17:
            return two ? "Stop bit on the Merrow 871 will be 2."
                       : "Stop bit on the Merrow 871 will be 1.";
        case 18:
            return "Stop bit on the Merrow 863 will be 1.";
        case 25:
            return two ? "Stop bit on the Merrow 2 RevB will be 1."
                       : "Stop bit on the Merrow 2 revB will be 1.";
        default:
            return std::nullopt;
    }
}

void ModbusSettings::notify(WindowEvent event) const {
    if (m_listener) m_listener(event);
}

int ModbusSettings::MB_Config() {
    if (m_state.open) {
        notify(WindowEvent::Raised);
        return 0;
    }
    const InstrumentTable& t = m_app.station().records.table;
    const int slot = t.SelectedInstrument;
    // The range of slot is checked before it indexes the EEPROM records, so the order of these
    // tests matters.
    if (m_app.operatingMode() == OperatingMode::Acquisition || m_app.scanInProgress() || slot < 0 || slot >= kMaxInstruments ||
        slot >= t.InstrumentCount || m_app.station().records.eeprom[slot].TypeCode == 0) {
        return 0;
    }
    const int type = m_app.station().records.eeprom[slot].TypeCode;
    // A fresh state drops what an earlier opening left, so after a failed read the setting
    // controls stay dimmed.
    m_state = ModbusDialogState{};
    m_state.open = true;
    m_state.slot = slot;
    m_state.typeCode = type;
    m_state.fiveRates = fiveBaudRates(type);
    m_app.setWindowOpen(&OpenWindows::modbus, true);
    // Sent before the read, so the dialog can exist while the port is busy; Filled follows whether
    // the read succeeds or fails.
    notify(WindowEvent::Opened);

    m_app.portUsers().releasePorts();  // nothing else may talk on the port meanwhile
    char mode = '0';
    char baud = '0';
    char stop = '0';
    int address = 0;
    // A port that is not open shows its own code, the read's result otherwise.
    int error = kComNotOpen;
    if (ComPort* port = m_app.comPorts().port(t.ComPort[slot])) {
        BusyScope busy(m_app.cursor());
        error = resultCode(ReadMBConfig(*port, m_app.clock(), type, mode, baud, stop, address));
    }
    if (error != 0) {
        m_state.status = readError(error);
    } else {
        const DeviceEEprom& e = m_app.station().records.eeprom[slot];
        m_state.status = std::to_string(slot + 1) + ":" + std::string(TypeName(type)) +
                         " serial:" + serialText(e.SerialNumber);
        m_state.settingsEnabled = true;
        // The digit gives the option, '3' becoming 3; a code outside the range leaves option 0
        // marked.
        if (baud >= '0' && baud <= '4') m_state.baudOption = baud - '0';
        m_state.stopOption = stop == '0' ? 0 : stop == '1' ? 1 : 2;
        m_state.address = address;
    }
    notify(WindowEvent::Filled);
    return 0;
}

int ModbusSettings::Close_MB(bool accept, int baudOption, int stopOption, int address) {
    if (!m_state.open) return 0;
    if (!accept) {
        closeModbusDialog();
        return 0;
    }
    Dialogs& dialogs = m_app.dialogs();
    // The clamp keeps the code a single digit: 7 becomes 4 and is sent as '4', or is refused just
    // below where only two rates exist.
    const int option = std::clamp(baudOption, 0, kModbusBaudOptions - 1);
    if (!m_state.fiveRates && option > 1) {
        dialogs.message(kUnsupportedTitle, kUnsupportedText);
        return 0;
    }
    const char baud = static_cast<char>('0' + option);
    const int stopIndex = std::clamp(stopOption, 0, kModbusStopOptions - 1);
    const char stop = static_cast<char>('0' + stopIndex);
    if (const auto notice = stopBitNotice(m_state.typeCode, stopIndex)) {
        dialogs.message("Information", *notice);
    }
    // The dialog may have been closed while the notice was up (a mode switch).
    if (!m_state.open) return 0;

    m_app.portUsers().releasePorts();
    int error = kComNotOpen;
    // The slot kept since opening picks the port, not the current selection. Without a port, error
    // stays kComNotOpen and is shown as a write error.
    if (ComPort* port = m_app.comPorts().port(m_app.station().records.table.ComPort[m_state.slot])) {
        BusyScope busy(m_app.cursor());
        error = resultCode(WriteMBConfig(*port, '0', baud, stop, address));
    }
    // The dialog closes after a failed write too, so another try means opening it again.
    if (error != 0) dialogs.message("Error", writeError(error));
    closeModbusDialog();
    return 0;
}

void ModbusSettings::closeModbusDialog() {
    // The flag is cleared before the listener runs, so a listener that looks at the state finds
    // the dialog closed; the earlier value keeps a repeated call from sending Closed twice.
    const bool wasOpen = m_state.open;
    m_state.open = false;
    m_app.setWindowOpen(&OpenWindows::modbus, false);
    if (wasOpen) notify(WindowEvent::Closed);
}

}  // namespace tvx
