/*
 * Builds a small non-modal form and turns its clicks into signals; the owner sets the channel and
 * the all-channels switch through setters that stay silent. The channel box is enabled exactly
 * when the switch is off, a rule kept in two places: the click handler for the user and
 * setAllChannels for the owner. Neither button closes the panel.
 */
#include "app/widgets/OffsetCalibrationPanel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "widgets/NamedWidget.h"

namespace tvx {

namespace {
constexpr double kOffsetLimit = 999.99;  // degrees
}

OffsetCalibrationPanel::OffsetCalibrationPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("offsetCalibrationPanel"));
    setWindowTitle(tr("Offset calibration"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Enter the offset in degrees that the Instrument adds to the channel's reading."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    m_channel = named(new QSpinBox(this), "offsetChannel", tr("Channel"));
    // A starting range only; setChannel replaces it with the real channel count.
    m_channel->setRange(1, 16);
    form->addRow(tr("&Channel:"), m_channel);

    m_offset = named(new QDoubleSpinBox(this), "offsetValue", tr("Offset"));
    // Fixes the decimal separator to a point, whatever the system's locale.
    m_offset->setLocale(QLocale::c());
    m_offset->setDecimals(2);
    m_offset->setRange(-kOffsetLimit, kOffsetLimit);
    m_offset->setSingleStep(0.1);
    m_offset->setSuffix(tr(" deg"));
    form->addRow(tr("&Offset:"), m_offset);

    m_allChannels =
        named(new QCheckBox(tr("&All channels"), this), "offsetAllChannels", tr("All channels"),
              tr("Send the offset command for every channel, without a value"));
    form->addRow(QString(), m_allChannels);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    m_set =
        named(buttons->addButton(tr("&Set"), QDialogButtonBox::AcceptRole), "offsetSet", tr("Set"));
    m_set->setDefault(true);
    m_cancel = named(buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole), "offsetCancel",
                     tr("Cancel"));
    layout->addWidget(buttons);

    // clicked() is raised by the user's action and not by setChecked, so a switch set by the owner
    // is not reported back as a request.
    connect(m_allChannels, &QCheckBox::clicked, this, [this](bool on) {
        m_channel->setEnabled(!on);
        emit allChannelsClicked(on);
    });
    // The value is taken as shown: a number still being typed counts once Set is pressed.
    connect(m_set, &QPushButton::clicked, this, [this] {
        m_channel->interpretText();
        m_offset->interpretText();
        // The channel is sent even when the all-channels switch is on; the signal does not carry
        // the switch, which the receiver knows from allChannelsClicked or allChannels().
        emit setRequested(m_channel->value(), m_offset->value());
    });
    connect(m_cancel, &QPushButton::clicked, this, &OffsetCalibrationPanel::cancelRequested);
    m_offset->setFocus();
}

void OffsetCalibrationPanel::setChannel(int channel, int channelCount) {
    const QSignalBlocker block(m_channel);
    // The range has to come before the value, because setValue clamps to the range in force: going
    // from 16 to 20 channels, channel 18 would otherwise end up as 16. A count of 0 gives the
    // range 1 to 1.
    m_channel->setRange(1, std::max(1, channelCount));
    m_channel->setValue(channel);
}

int OffsetCalibrationPanel::channel() const {
    return m_channel->value();
}

double OffsetCalibrationPanel::offset() const {
    return m_offset->value();
}

void OffsetCalibrationPanel::setAllChannels(bool on) {
    const QSignalBlocker block(m_allChannels);
    m_allChannels->setChecked(on);
    // The click handler does not run for setChecked, so the channel box has to be dimmed or
    // released here too.
    m_channel->setEnabled(!on);
}

bool OffsetCalibrationPanel::allChannels() const {
    return m_allChannels->isChecked();
}

// The base class is not called, so the panel stays visible until its owner closes it.
void OffsetCalibrationPanel::reject() {
    // Escape or the close button: the core closes the panel through Cancel.
    emit cancelRequested();
}

}  // namespace tvx
