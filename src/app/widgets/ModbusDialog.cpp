/*
 * Builds a non-modal form whose baud and stop-bit labels, and the baud layout, follow the
 * Instrument's type code. The owner pushes values in through setState, and the user's choices
 * leave through acceptRequested or cancelRequested. Each radio button's id in its group is the
 * option code itself, so marking and reading back need no translation table. Nothing here hides
 * the dialog: both buttons and reject only emit, and the owner has to act on the signal.
 */
#include "app/widgets/ModbusDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ModbusSettings.h"
#include "serialcmd/ModbusCommands.h"
#include "widgets/NamedWidget.h"
#include "widgets/ValueLabel.h"

namespace tvx {

namespace {

// Indexed by option code. The first two entries serve both layouts; the rest are shown only for
// five-rate types.
constexpr const char* kRates[kModbusBaudOptions] = {"9600", "19200", "38400", "57600", "115200"};

QRadioButton* option(const QString& text, const QString& accessibleName, const QString& objectName,
                     QWidget* parent) {
    return named(new QRadioButton(text, parent), objectName, accessibleName);
}

}  // namespace

// Option 3 gives "57600" on a five-rate type and "Code 3" on the others, while option 1 gives
// "19200" on both. An option outside the table gives an empty string, which also keeps the array
// index in bounds.
QString ModbusDialog::baudLabel(int typeCode, int option) {
    if (option < 0 || option >= kModbusBaudOptions) return {};
    if (option < 2 || ModbusSettings::fiveBaudRates(typeCode))
        return QString::fromLatin1(kRates[option]);
    return QObject::tr("Code %1").arg(option);
}

// Only types 17, 18 and 25 get the stop bits spelled out. Option 2 reads "Code 2 (2 stop bits)" on
// type 17, "Code 2 (1 stop bit)" on 18 and 25, and plain "Code 2" elsewhere. Unlike baudLabel, the
// option is not range-checked.
QString ModbusDialog::stopLabel(int typeCode, int option) {
    const QString code = QObject::tr("Code %1").arg(option);
    if (typeCode != 17 && typeCode != 18 && typeCode != 25) return code;
    const int bits = typeCode == 17 && option == 2 ? 2 : 1;
    return bits == 1 ? QObject::tr("%1 (1 stop bit)").arg(code)
                     : QObject::tr("%1 (2 stop bits)").arg(code);
}

ModbusDialog::ModbusDialog(int typeCode, QWidget* parent)
    : QDialog(parent), m_fiveRates(ModbusSettings::fiveBaudRates(typeCode)) {
    setObjectName(QStringLiteral("modbusDialog"));
    setWindowTitle(tr("Modbus settings"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    m_status = new ValueLabel(tr("Status"), ValueLabel::Name::ShownText, this);
    m_status->setObjectName(QStringLiteral("modbusStatus"));
    m_status->showText(tr("Reading the Modbus settings ..."));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Puts the status text in the Tab chain, so that it can be reached and copied without a mouse.
    m_status->setFocusPolicy(Qt::StrongFocus);
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setMinimumWidth(340);
    m_status->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_status);

    // Baud rate: one exclusive group of five options, laid out by model family.
    auto* baudBox = new QGroupBox(tr("Baud rate"), this);
    baudBox->setObjectName(QStringLiteral("modbusBaudGroup"));
    m_baudBox = baudBox;
    m_baud = new QButtonGroup(this);
    auto* baudLayout = new QGridLayout(baudBox);
    for (int i = 0; i < kModbusBaudOptions; ++i) {
        const QString label = baudLabel(typeCode, i);
        const bool unsupported = !m_fiveRates && i >= 2;
        // The two-rate layout: the supported rates on one row, the other codes below them,
        // each row behind its caption (created first, so that it is read first).
        if (!m_fiveRates && i == 0)
            baudLayout->addWidget(new QLabel(tr("Supported:"), baudBox), 0, 0);
        if (!m_fiveRates && i == 2) {
            auto* other = new QLabel(tr("Not supported:"), baudBox);
            other->setToolTip(tr("This Instrument only supports 9600 and 19200"));
            baudLayout->addWidget(other, 1, 0);
        }
        // The accessible name carries the "not supported" remark because the caption that says so
        // on screen is a separate label, not tied to the button.
        const QString name = unsupported ? tr("Baud rate: %1 (not supported)").arg(label)
                                         : tr("Baud rate: %1").arg(label);
        auto* button = option(label, name, QStringLiteral("modbusBaud%1").arg(i), baudBox);
        // The id must stay equal to the option code: setState looks buttons up by it and
        // baudOption returns it.
        m_baud->addButton(button, i);
        if (m_fiveRates) {
            baudLayout->addWidget(button, 0, i);
        } else if (i < 2) {
            // Column 0 holds the row's caption, so the buttons start at column 1: options 0 and 1
            // take columns 1 and 2 here, and options 2 to 4 take columns 1 to 3 of the row below.
            baudLayout->addWidget(button, 0, i + 1);
        } else {
            baudLayout->addWidget(button, 1, i - 1);
        }
    }
    // This column lies beyond any button in either layout, so it soaks up the spare width and
    // keeps the buttons packed to the left.
    baudLayout->setColumnStretch(kModbusBaudOptions + 1, 1);
    layout->addWidget(baudBox);

    auto* stopBox = new QGroupBox(tr("Stop bits"), this);
    stopBox->setObjectName(QStringLiteral("modbusStopGroup"));
    m_stopBox = stopBox;
    m_stop = new QButtonGroup(this);
    auto* stopLayout = new QHBoxLayout(stopBox);
    for (int i = 0; i < kModbusStopOptions; ++i) {
        const QString label = stopLabel(typeCode, i);
        auto* button = option(label, tr("Stop bits: %1").arg(label),
                              QStringLiteral("modbusStop%1").arg(i), stopBox);
        m_stop->addButton(button, i);
        stopLayout->addWidget(button);
    }
    stopLayout->addStretch(1);
    layout->addWidget(stopBox);

    auto* addressRow = new QHBoxLayout;
    m_addressCaption = new QLabel(tr("Modbus &address:"), this);
    m_address = named(new QSpinBox(this), "modbusAddress", tr("Modbus address"));
    m_address->setRange(kMBMinAddress, kMBMaxAddress);
    // The buddy link makes the caption's Alt shortcut move the focus to the spin box.
    m_addressCaption->setBuddy(m_address);
    addressRow->addWidget(m_addressCaption);
    addressRow->addWidget(m_address);
    addressRow->addStretch(1);
    layout->addLayout(addressRow);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = named(buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole), "modbusOk", tr("OK"),
                 tr("Write these settings to the Instrument"));
    m_ok->setDefault(true);
    m_cancel = named(buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole), "modbusCancel",
                     tr("Cancel"), tr("Close without writing anything"));
    layout->addWidget(buttons);

    // The values are read at the click and sent along with the signal. accept() is not called, so
    // the dialog stays open, for instance to show a new status text.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_address->interpretText();  // a number still being typed counts
        emit acceptRequested(baudOption(), stopOption(), address());
    });
    connect(m_cancel, &QPushButton::clicked, this, &ModbusDialog::cancelRequested);

    // An exclusive group starts with nothing checked, and checkedId() would then return -1.
    // Marking one button in each group up front keeps baudOption and stopOption on a real code,
    // since the user can only move the mark, not clear it.
    m_baud->button(0)->setChecked(true);
    m_stop->button(0)->setChecked(true);
    m_address->setValue(kMBMinAddress);
    setSettingsEnabled(false);
}

// The caption is dimmed along with its spin box. The status text and the two buttons are left out,
// so Cancel still works while the settings are dimmed.
void ModbusDialog::setSettingsEnabled(bool enabled) {
    m_baudBox->setEnabled(enabled);
    m_stopBox->setEnabled(enabled);
    m_address->setEnabled(enabled);
    m_addressCaption->setEnabled(enabled);
}

void ModbusDialog::setState(const ModbusDialogState& state) {
    m_status->showText(QString::fromStdString(state.status));
    // A code without a button yields null, and the previous mark then stays. An address outside
    // the spin box's range is clamped to it. Only clicked() is connected, which setChecked does
    // not raise, so no request goes out from here.
    if (QAbstractButton* b = m_baud->button(state.baudOption)) b->setChecked(true);
    if (QAbstractButton* b = m_stop->button(state.stopOption)) b->setChecked(true);
    m_address->setValue(state.address);
    setSettingsEnabled(state.settingsEnabled);
}

int ModbusDialog::baudOption() const {
    return m_baud->checkedId();
}

int ModbusDialog::stopOption() const {
    return m_stop->checkedId();
}

int ModbusDialog::address() const {
    return m_address->value();
}

QString ModbusDialog::statusText() const {
    return m_status->text();
}

// QDialog::reject is deliberately not called, so the dialog remains visible until its owner hides
// it; QDialog ignores a close event that leaves it visible.
void ModbusDialog::reject() {
    // Escape or the close button: the core closes the dialog through Cancel.
    emit cancelRequested();
}

}  // namespace tvx
