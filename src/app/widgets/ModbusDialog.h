#pragma once
// The Modbus settings dialog: the status text, the baud-rate choice, the stop-bit choice, the
// Modbus address and the OK and Cancel buttons. It shows what the core's ModbusSettings holds
// and reports the user's OK (with the values its controls hold) or Cancel; the core decides
// when it closes. Escape and the title bar's close button count as Cancel.
//
// Two layouts. Types 17 and 25: five baud rates side by side (9600, 19200, 38400, 57600 and
// 115200 for the codes '0' to '4'). All other types: 9600 and 19200, and below them the codes
// '2' to '4', marked as not supported by the Instrument; they can show what an Instrument
// reports, and choosing one is refused with a popup. The stop-bit choices are the codes '0'
// to '2', with the stop bits they give on the types whose stop bits are known.
//
// The choices are read when OK is pressed, so choosing through the keyboard, the mouse or an
// accessibility action all count.

#include <QDialog>

class QButtonGroup;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tvx {

struct ModbusDialogState;
class ValueLabel;

class ModbusDialog final : public QDialog {
    Q_OBJECT

  public:
    // A dialog in the layout of `typeCode`, the setting controls dimmed and the defaults
    // marked (9600, code '0', address 1) until setState shows a read.
    ModbusDialog(int typeCode, QWidget* parent = nullptr);

    // Shows the status text, the marked options, the address and whether the setting
    // controls take input. Emits nothing.
    void setState(const ModbusDialogState& state);

    [[nodiscard]] bool fiveRates() const { return m_fiveRates; }
    [[nodiscard]] int baudOption() const;
    [[nodiscard]] int stopOption() const;
    [[nodiscard]] int address() const;
    [[nodiscard]] QString statusText() const;

    // The label of baud-rate option 0..4 in the layout of `typeCode`.
    [[nodiscard]] static QString baudLabel(int typeCode, int option);
    // The label of stop-bit option 0..2 for `typeCode`.
    [[nodiscard]] static QString stopLabel(int typeCode, int option);

  signals:
    void acceptRequested(int baudOption, int stopOption, int address);
    void cancelRequested();

  protected:
    void reject() override;

  private:
    void setSettingsEnabled(bool enabled);

    bool m_fiveRates = false;
    ValueLabel* m_status = nullptr;
    QWidget* m_baudBox = nullptr;
    QWidget* m_stopBox = nullptr;
    QButtonGroup* m_baud = nullptr;
    QButtonGroup* m_stop = nullptr;
    QSpinBox* m_address = nullptr;
    QLabel* m_addressCaption = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace tvx
