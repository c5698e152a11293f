/*
 * Runs a piece of blocking work on a second thread while a modal dialog keeps the user interface
 * alive. The two sides share one XModemProgress: the dialog polls its counters on a timer and sets
 * its cancel flag, and the work is expected to notice that flag. The worker touches no widget;
 * when the work returns it queues workEnded() to the dialog, which lets exec() return. The runner
 * then joins the thread and passes the result on.
 */
#include "app/widgets/TransferProgressDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "widgets/NamedWidget.h"
#include "widgets/ValueLabel.h"

namespace tvx {

namespace {

ValueLabel* valueLabel(QWidget* parent, const char* objectName, const QString& caption) {
    auto* label = new ValueLabel(caption, ValueLabel::Name::ShownText, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow setTextInteractionFlags, which sets a focus policy of its own; with the order
    // swapped the Tab key would no longer reach the label.
    label->setFocusPolicy(Qt::StrongFocus);
    return label;
}

}  // namespace

// Keeps only a reference to `progress`, so that object must outlive the dialog. The closing
// refresh() fills the labels before the first timer tick.
TransferProgressDialog::TransferProgressDialog(const QString& title, XModemProgress& progress,
                                               QWidget* parent)
    : QDialog(parent), m_progress(progress) {
    setObjectName(QStringLiteral("transferProgress"));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    m_state = valueLabel(this, "transferState", tr("Transfer state"));
    QFont bold = m_state->font();
    bold.setBold(true);
    m_state->setFont(bold);
    layout->addWidget(m_state);

    m_bar = named(new QProgressBar(this), "transferBar", tr("Transfer progress"));
    m_bar->setTextVisible(true);
    layout->addWidget(m_bar);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    m_bytes = valueLabel(this, "transferBytes", tr("Bytes"));
    m_packets = valueLabel(this, "transferPackets", tr("Packets"));
    m_retries = valueLabel(this, "transferRetries", tr("Retries"));
    grid->addWidget(m_bytes, 0, 0);
    grid->addWidget(m_packets, 0, 1);
    grid->addWidget(m_retries, 0, 2);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = named(buttons->addButton(QDialogButtonBox::Cancel), "transferCancel",
                     tr("Cancel the transfer"),
                     tr("Stop the transfer; the Instrument is told to stop as well"));
    connect(m_cancel, &QPushButton::clicked, this, &TransferProgressDialog::requestCancel);
    layout->addWidget(buttons);

    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &TransferProgressDialog::refresh);
    m_timer.start();
    refresh();
}

// Cancelling is tested first, so its text stays even while packets still arrive. The sign of
// `total` picks the bar: positive gives a percentage, zero an empty file, negative an unknown
// size.
void TransferProgressDialog::refresh() {
    const QLocale locale;
    const std::int64_t total = m_progress.total.load();
    const std::int64_t bytes = m_progress.bytes.load();
    const bool cancelling = m_progress.cancelRequested.load();
    if (cancelling) {
        m_state->showText(tr("Cancelling the transfer..."));
    } else if (m_progress.packets.load() == 0) {
        m_state->showText(tr("Waiting for the Instrument..."));
    } else {
        m_state->showText(tr("Transferring the file..."));
    }
    if (total > 0) {
        m_bar->setRange(0, 1000);
        // Tenths of a percent: 512 of 2048 bytes gives 250, shown as 25%. The cap keeps the bar
        // full when `bytes` passes `total`: 1024 of 1000 would give 1024 and becomes 1000.
        m_bar->setValue(int(std::min<std::int64_t>(1000, bytes * 1000 / total)));
        m_bar->setFormat(QStringLiteral("%p%"));
        m_bytes->showText(
            tr("Bytes: %1 of %2")
                .arg(locale.toString(qlonglong(bytes)), locale.toString(qlonglong(total))));
    } else if (total == 0) {
        // A range of 0 to 0 would turn on the moving busy display, so an empty file gets 0 to 1
        // and stands at 0.
        m_bar->setRange(0, 1);
        m_bar->setValue(0);
        m_bytes->showText(tr("Bytes: 0 of 0"));
    } else {
        m_bar->setRange(0, 0);  // the size is not known before the end
        m_bytes->showText(tr("Bytes: %1").arg(locale.toString(qlonglong(bytes))));
    }
    m_bar->setAccessibleDescription(m_bytes->text());
    m_packets->showText(tr("Packets: %1").arg(m_progress.packets.load()));
    m_retries->showText(tr("Retries: %1").arg(m_progress.retries.load()));
}

// Only raises the flag and returns at once; the window stays until workEnded(). Escape or the
// title bar can call this again, which changes nothing more.
void TransferProgressDialog::requestCancel() {
    m_progress.cancelRequested = true;
    m_cancel->setEnabled(false);
    refresh();
}

void TransferProgressDialog::reject() {
    if (m_ended) {
        QDialog::reject();
        return;
    }
    requestCancel();  // the window closes once the worker has ended
}

void TransferProgressDialog::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        QDialog::closeEvent(event);
        return;
    }
    requestCancel();
    // An ignored close event keeps the window open, so exec() goes on running while the worker
    // winds down.
    event->ignore();
}

void TransferProgressDialog::workEnded() {
    // Set before accept(), because reject() and closeEvent() hold the window open until this is
    // true.
    m_ended = true;
    m_timer.stop();
    refresh();
    accept();
}

// Blocks the caller until `work` has returned, whichever way the dialog ended. The thread uses
// this function's locals by reference, so it must be joined before they go out of scope.
XModemResult QtTransferRunner::run(const std::string& title, XModemProgress& progress,
                                   const std::function<XModemResult()>& work) {
    TransferProgressDialog dialog(QString::fromStdString(title), progress, m_parent);
    std::atomic<bool> ended{false};
    XModemResult result = XModemResult::Ok;
    std::thread worker([&] {
        result = work();
        ended = true;
        // Queued, so it runs on the dialog's thread. If the work ends before exec() has started,
        // the call waits for the event loop and the close is not lost.
        QMetaObject::invokeMethod(&dialog, &TransferProgressDialog::workEnded,
                                  Qt::QueuedConnection);
    });
    dialog.exec();
    // exec() ends early only when the whole program ends its event loops: stop the worker.
    if (!ended) progress.cancelRequested = true;
    // After the join the worker's write to `result` is complete and visible here, which is why it
    // needs no lock.
    worker.join();
    return result;
}

}  // namespace tvx
