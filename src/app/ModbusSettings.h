#pragma once
// The Modbus settings dialog's logic: it reads the baud-rate code, the stop-bit code and the
// Modbus address of the selected Instrument when it opens, and writes them back when the user
// accepts. A dialog window shows it (ModbusDialog); it reads what to show from state() and
// hands the user's Accept or Cancel, with the values its controls hold, to Close_MB.
//
// Layouts: Instruments of types 17 and 25 take five baud-rate choices (option 0..4 = code
// '0'..'4'); the others only the first two, and a higher choice is refused with a popup while
// the dialog stays open. The stop-bit choice is option 0..2 = code '0'..'2'.
//
// The dialog belongs to the Instrument that was selected when it opened: it reads and writes
// that Instrument, even when the user shows another one meanwhile. It is closed without
// writing when Acquisition starts, when all Instruments are disconnected and when a scan
// starts (the scan may put another Instrument in the slot).
//
// User-interface thread only, outside acquisition. Reading takes 0.4 s of fixed waits plus at
// most two read time-outs, writing one read time-out; the busy cursor shows meanwhile.

#include <functional>
#include <optional>
#include <string>

#include "model/WindowEvent.h"

namespace tvx {

class Application;

inline constexpr int kModbusBaudOptions = 5;
inline constexpr int kModbusStopOptions = 3;

// What the dialog shows.
struct ModbusDialogState {
    bool open = false;             // mirrors OpenWindows::modbus
    int slot = 0;                  // the Instrument the dialog belongs to
    int typeCode = 0;              // its type, which decides the layout
    bool fiveRates = false;        // the layout of types 17 and 25
    std::string status;            // the status text, empty until the read has ended
    bool settingsEnabled = false;  // the three setting controls; dimmed until a read succeeds
    int baudOption = 0;            // 0..4
    int stopOption = 0;            // 0..2
    int address = 1;               // 1..247
};

// What the dialog's widget must do (WindowEvent):
//   Opened  create and show the dialog in the layout of state().fiveRates
//   Raised  bring the existing dialog to the front
//   Filled  show state(): status, values, dimming (the read has ended)
//   Closed  discard the dialog

class ModbusSettings {
  public:
    using Listener = std::function<void(WindowEvent)>;

    explicit ModbusSettings(Application& app);

    // The dialog's button: opens the dialog for SelectedInstrument and reads the settings,
    // or raises it when it is open. Nothing opens during Acquisition, in the acquisition
    // view or for a slot without an Instrument. Returns 0.
    int MB_Config();

    // The dialog's Accept (`accept`) or Cancel button, with the marked baud-rate option, the
    // marked stop-bit option and the address the controls hold. Accept: an unsupported baud
    // rate shows "Selected baud rate not supported" and keeps the dialog open; for types 17,
    // 18 and 25 an "Information" popup tells the stop bits; then the settings are written
    // ("Error" / "Error %d while writing Modbus configuration" when the Instrument refuses)
    // and the dialog closes. Cancel closes it without sending anything. Returns 0.
    int Close_MB(bool accept, int baudOption, int stopOption, int address);

    // Closes the dialog without writing (mode switch, disconnection, scan). Harmless when
    // it is closed.
    void closeModbusDialog();

    [[nodiscard]] const ModbusDialogState& state() const { return m_state; }
    // One listener; an empty function removes it.
    void setListener(Listener listener) { m_listener = std::move(listener); }

    // Whether Instruments of `typeCode` take the five baud-rate codes.
    [[nodiscard]] static bool fiveBaudRates(int typeCode);
    // The stop-bit notice for `typeCode` and stop-bit option 0..2; none for most types.
    [[nodiscard]] static std::optional<std::string> stopBitNotice(int typeCode, int stopOption);

  private:
    void notify(WindowEvent event) const;

    Application& m_app;
    ModbusDialogState m_state;
    Listener m_listener;
};

}  // namespace tvx
