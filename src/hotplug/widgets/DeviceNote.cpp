/*
 * Builds a small non-modal dialog once and reuses it for each device: offer() rewrites the label
 * and shows the window, and both buttons merely hide it. Accepting also starts the user's scan
 * through StationScans.
 */
#include "hotplug/widgets/DeviceNote.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/StationScans.h"

namespace tvx {

DeviceNote::DeviceNote(StationScans& scans, QWidget* parent) : QDialog(parent), m_scans(scans) {
    setWindowTitle(tr("New serial device"));
    setModal(false);
    setAccessibleName(tr("New serial device"));
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(420);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* buttons = new QDialogButtonBox(this);
    m_scan = buttons->addButton(tr("&Scan now"), QDialogButtonBox::AcceptRole);
    m_later = buttons->addButton(tr("&Not now"), QDialogButtonBox::RejectRole);
    m_scan->setAccessibleName(tr("Scan now"));
    m_scan->setAccessibleDescription(tr("Scans the COM ports for Instruments"));
    m_later->setAccessibleName(tr("Not now"));
    // Enter in the note starts the scan.
    m_scan->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    connect(m_scan, &QPushButton::clicked, this, [this] {
        // Hidden first, so the note is already out of the way when the scan begins and whatever it
        // shows.
        hide();
        m_scans.userScan();
    });
    connect(m_later, &QPushButton::clicked, this, &QDialog::hide);
}

QString DeviceNote::text() const {
    return m_text->text();
}

void DeviceNote::offer(const std::string& path, int com) {
    const QString text = tr("Serial device %1 appeared (COM%2).\nScan the COM ports for "
                            "Instruments now?")
                             .arg(QString::fromStdString(path))
                             .arg(com);
    m_text->setText(text);
    // The label's text is what a screen reader reads as the note's description.
    m_text->setAccessibleName(text);
    setAccessibleDescription(text);
    // show() changes nothing when the note is already visible; raise() then brings it back above
    // the windows that cover it.
    show();
    raise();
}

}  // namespace tvx
