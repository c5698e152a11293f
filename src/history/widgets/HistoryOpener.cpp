/*
 * Asks for a time range, reads the station history for it on a thread of its own and shows the
 * result in a review window. openWithDialog() leads to openRange(), which starts a Job; a timer on
 * the user-interface thread polls the job's flag, and poll() joins the thread and opens the window
 * or shows the error. One Job exists at a time, and its presence is what marks a reading as
 * running. Ranges are Unix seconds with the end excluded.
 */
#include "history/widgets/HistoryOpener.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <atomic>
#include <thread>

#include "history/HistoryConfig.h"
#include "history/HistoryReview.h"
#include "platform/Dialogs.h"
#include "review/ChannelColors.h"
#include "review/widgets/ReviewWindow.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

struct RangeChoice {
    const char* text;
    std::int64_t seconds;  // 0: a chosen range
};
// The position here is the index in the combo box and the one choose() takes, so a reordering
// changes what callers of choose() get.
constexpr std::array<RangeChoice, 6> kRanges = {{
    {"The last hour", 3600},
    {"The last day", 86400},
    {"The last week", 7 * 86400},
    {"The last month", 31 * 86400},
    {"The last year", 366 * 86400},
    {"A chosen range", 0},
}};

}  // namespace

HistoryRangeDialog::HistoryRangeDialog(std::int64_t nowSeconds, QWidget* parent)
    : QDialog(parent), m_now(nowSeconds) {
    setObjectName(QStringLiteral("historyRangeDialog"));
    setWindowTitle(tr("Station history"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Which time of the station history should be shown?"), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    m_range = named(new QComboBox(this), "historyRange", tr("Time shown"));
    for (const RangeChoice& c : kRanges) m_range->addItem(tr(c.text));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSeconds);
    m_from = named(new QDateTimeEdit(now.addSecs(-3600), this), "historyFrom", tr("From"));
    m_to = named(new QDateTimeEdit(now, this), "historyTo", tr("To"));
    for (QDateTimeEdit* e : {m_from, m_to}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
        // The list starts on its first entry, a fixed range, so the two fields start disabled.
        e->setEnabled(false);
    }
    form->addRow(tr("&Show:"), m_range);
    form->addRow(tr("&From:"), m_from);
    form->addRow(tr("&To:"), m_to);
    layout->addLayout(form);
    // Connected after the list is filled, so filling it does not call choose().
    connect(m_range, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    named(buttons->button(QDialogButtonBox::Ok), "historyShow", tr("Show"))->setText(tr("&Show"));
    named(buttons->button(QDialogButtonBox::Cancel), "historyCancel", tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void HistoryRangeDialog::choose(int index) {
    if (index < 0 || index >= static_cast<int>(kRanges.size())) return;
    // Setting the index emits the signal that calls choose() again with the same index; this test
    // ends the recursion there.
    if (m_range->currentIndex() != index) m_range->setCurrentIndex(index);
    const bool chosen = kRanges[static_cast<std::size_t>(index)].seconds == 0;
    m_from->setEnabled(chosen);
    m_to->setEnabled(chosen);
    // The disabled fields show the fixed range. Switching to a chosen range leaves them as they
    // are, so the user starts from the range last shown.
    if (!chosen) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(m_now);
        m_from->setDateTime(now.addSecs(-kRanges[static_cast<std::size_t>(index)].seconds));
        m_to->setDateTime(now);
    }
}

// Fixed ranges are counted from m_now, the moment the dialog was made, not from the fields. With
// m_now at 1000000 the last hour is from 996400 to 1000001, the end excluded. An index of -1,
// nothing selected, is taken as the first entry.
std::int64_t HistoryRangeDialog::from() const {
    const RangeChoice& c = kRanges[static_cast<std::size_t>(std::max(0, m_range->currentIndex()))];
    return c.seconds > 0 ? m_now - c.seconds : m_from->dateTime().toSecsSinceEpoch();
}

std::int64_t HistoryRangeDialog::to() const {
    const RangeChoice& c = kRanges[static_cast<std::size_t>(std::max(0, m_range->currentIndex()))];
    // One second is added because the end is excluded: the second the user sees in the field
    // belongs to the range.
    return c.seconds > 0 ? m_now + 1 : m_to->dateTime().toSecsSinceEpoch() + 1;
}

// Handed between two threads without a lock: the worker writes review and error, then sets `done`,
// and the user-interface thread reads them only after seeing `done` and joining.
struct HistoryOpener::Job {
    std::thread thread;
    std::atomic<bool> done{false};
    std::unique_ptr<HistoryReview> review;
    std::string error;
};

HistoryOpener::HistoryOpener(Dialogs& dialogs, Options options, QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_options(std::move(options)) {
    m_poll.setInterval(30);
    connect(&m_poll, &QTimer::timeout, this, &HistoryOpener::poll);
}

HistoryOpener::~HistoryOpener() {
    if (m_job) {
        // The thread writes into the Job, so it has to end before the Job is freed; closing during
        // a reading therefore waits for that reading.
        m_job->thread.join();
        QApplication::restoreOverrideCursor();
    }
    // A window already closed and deleted has left a null QPointer, and deleting null does
    // nothing.
    for (const QPointer<ReviewWindow>& w : m_windows) delete w.data();
    delete m_question.data();
}

std::vector<ReviewWindow*> HistoryOpener::windows() const {
    std::vector<ReviewWindow*> open;
    for (const QPointer<ReviewWindow>& w : m_windows) {
        // Entries of deleted windows stay in m_windows as null and are skipped here.
        if (w != nullptr) open.push_back(w.data());
    }
    return open;
}

void HistoryOpener::openWithDialog() {
    // The QPointer becomes null once the dialog deletes itself, so a second request raises the
    // open question instead of making another.
    if (m_question != nullptr) {
        m_question->raise();
        m_question->activateWindow();
        return;
    }
    const std::int64_t now = m_options.nowMs ? m_options.nowMs() / 1000
                                             : QDateTime::currentSecsSinceEpoch();
    // Shown without a nested event loop: the window (and a screen reader's action) goes on.
    auto* dialog = new HistoryRangeDialog(now, m_options.parentWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_question = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // to() already has its extra second: equal times in both fields give a range of one second
        // and pass, while an end one second before the start is refused.
        if (dialog->to() <= dialog->from()) {
            m_dialogs.message("Station history", "The end of the range must be after its start.");
            return;
        }
        openRange(dialog->from(), dialog->to());
    });
    dialog->open();
}

void HistoryOpener::openRange(std::int64_t from, std::int64_t to) {
    if (m_job) return;
    // Comes before the thread starts, so what the station writes here is there for the reading.
    if (m_options.beforeReading) m_options.beforeReading();
    // Fetched on this thread and copied into the lambda, so the worker never calls the option
    // functions.
    const std::string folder = m_options.dataFolder ? m_options.dataFolder() : std::string();
    m_job = std::make_unique<Job>();
    // The raw pointer stays valid because m_job is let go only after the thread was joined.
    Job* job = m_job.get();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    job->thread = std::thread([job, folder, from, to] {
        const auto color = [folder](const std::string& serial, int channel) {
            return reviewChannelColor(folder, serial, channel);
        };
        job->review =
            HistoryReview::open(folder + kHistoryStoreFileName, from, to, color, job->error);
        // Has to be the last statement: poll() takes the results as complete once it is set.
        job->done = true;
    });
    m_poll.start();
}

void HistoryOpener::poll() {
    if (!m_job || !m_job->done) return;
    m_poll.stop();
    m_job->thread.join();
    // Emptied before the message and the signals, so a slot that answers requestDone() can start
    // the next reading at once.
    std::unique_ptr<Job> job = std::move(m_job);
    QApplication::restoreOverrideCursor();
    if (!job->review) {
        m_dialogs.message("Station history", job->error);
        // Emitted after a failure as after a success; windowOpened() comes with a success only.
        emit requestDone();
        return;
    }
    auto* window = new ReviewWindow(std::move(job->review), m_dialogs, m_options.parentWindow);
    window->setObjectName(QStringLiteral("historyReviewWindow"));
    m_windows.push_back(window);
    window->show();
    window->raise();
    emit windowOpened(window);
    emit requestDone();
}

}  // namespace tvx
