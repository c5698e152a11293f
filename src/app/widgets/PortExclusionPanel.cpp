/*
 * Builds two tab pages of check boxes, one box per COM port, and converts between the boxes and
 * plain arrays of port values. The constructor creates both pages through buildPage(), which
 * stores each box at its port number minus one; setPorts() then writes labels and ticks by that
 * index, and read() turns the ticks back into 1 and 0. The boxes are the single store of the edit
 * state, so nothing is copied on OK or Cancel and the owner takes the result from the panel
 * itself.
 */
#include "app/widgets/PortExclusionPanel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tvx {

namespace {

// The boxes of a page run down the columns: COM1..COM8 in the first, and so on.
constexpr int kRows = 8;

}  // namespace

PortExclusionPanel::PortExclusionPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("portExclusionPanel"));
    setWindowTitle(tr("COM ports"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("portTabs"));

    m_clearAll = new QPushButton(tr("C&lear all"), this);
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setToolTip(tr("Untick every port on this page"));
    // Push buttons in a QDialog are auto-default; switching that off keeps Enter from clearing the
    // page.
    m_clearAll->setAutoDefault(false);
    connect(m_clearAll, &QPushButton::clicked, this, &PortExclusionPanel::clearExcludedPorts);

    QWidget* excludedPage = buildPage(
        tr("The scan for Instruments skips the ticked ports. Changes take effect at the next "
           "scan."),
        "excludedPort", m_excluded, m_clearAll);
    excludedPage->setObjectName(QStringLiteral("excludedPortsPage"));
    m_tabs->addTab(excludedPage, tr("&Excluded ports"));

    QWidget* flagsPage = buildPage(
        tr("Instruments found on the ticked ports get the port flag. Changes take effect at "
           "the next scan."),
        "portFlag", m_flags, nullptr);
    flagsPage->setObjectName(QStringLiteral("portFlagsPage"));
    m_tabs->addTab(flagsPage, tr("&Port flags"));
    layout->addWidget(m_tabs);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("portPanelButtons"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Both box arrays must be filled by now, since setPorts() writes through their pointers. It
    // gives the boxes a label and a cleared tick before the owner supplies real ports.
    setPorts({}, {}, {});
}

QWidget* PortExclusionPanel::buildPage(const QString& note, const char* boxPrefix, Boxes& boxes,
                                       QPushButton* extraButton) {
    auto* page = new QWidget(m_tabs);
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(note, page);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < kPortCount; ++i) {
        auto* box = new QCheckBox(page);
        box->setObjectName(QString::fromLatin1(boxPrefix) + QString::number(i + 1));
        // Fills column by column: COM12 has i = 11 and lands in row 3 of column 1. The 32 ports
        // make four columns.
        grid->addWidget(box, i % kRows, i / kRows);
        boxes[i] = box;
    }
    layout->addLayout(grid);
    layout->addStretch(1);

    if (extraButton != nullptr) {
        auto* row = new QHBoxLayout;
        // The button was created with the dialog as its parent; it must belong to the page to be
        // shown and hidden together with that tab.
        extraButton->setParent(page);
        row->addWidget(extraButton);
        row->addStretch(1);
        layout->addLayout(row);
    }
    return page;
}

void PortExclusionPanel::setPorts(const PortValues& excluded, const PortValues& flags,
                                  const DeviceNames& devices) {
    for (int i = 0; i < kPortCount; ++i) {
        const QString label = portLabel(i + 1, devices[i]);
        m_excluded[i]->setText(label);
        // simplified() reduces the two spaces inside the label to one, so the accessible name
        // reads "Exclude COM1 /dev/ttyUSB0".
        m_excluded[i]->setAccessibleName(tr("Exclude %1").arg(label.simplified()));
        m_flags[i]->setText(label);
        m_flags[i]->setAccessibleName(tr("Port flag %1").arg(label.simplified()));
        m_excluded[i]->setChecked(excluded[i] != 0);
        m_flags[i]->setChecked(flags[i] != 0);
    }
}

PortExclusionPanel::PortValues PortExclusionPanel::read(const Boxes& boxes) {
    PortValues values{};
    for (int i = 0; i < kPortCount; ++i) values[i] = boxes[i]->isChecked() ? 1 : 0;
    return values;
}

PortExclusionPanel::PortValues PortExclusionPanel::excludedPorts() const {
    return read(m_excluded);
}

PortExclusionPanel::PortValues PortExclusionPanel::portFlags() const {
    return read(m_flags);
}

void PortExclusionPanel::clearExcludedPorts() {
    for (QCheckBox* box : m_excluded) box->setChecked(false);
}

QString PortExclusionPanel::portLabel(int com, const QString& device) {
    // The number goes in first and the device last, so a percent sign in a device name is not
    // taken for a place marker.
    return QStringLiteral("COM%1  %2").arg(com).arg(device.isEmpty() ? tr("(no device)") : device);
}

}  // namespace tvx
