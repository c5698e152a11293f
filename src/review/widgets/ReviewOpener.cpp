/*
 * Queues log files in groups, reads one group at a time on a worker thread and turns each result
 * into a window or a message. openFiles() fills m_waiting, startNext() takes the next group and
 * starts a Job, the timer calls poll() on the user-interface thread, and finish() joins the worker
 * and calls startNext() again. While the worker runs, the two threads talk through the Job's
 * atomics; the result is taken after the join.
 */
#include "review/widgets/ReviewOpener.h"

#include <QApplication>
#include <QProgressDialog>
#include <filesystem>

#include "platform/Dialogs.h"
#include "review/ChannelColors.h"
#include "review/LogFileSet.h"
#include "review/ReviewLog.h"
#include "review/TextLogReader.h"
#include "review/WorkbookLogReader.h"
#include "review/widgets/ReviewWindow.h"

namespace tvx {

namespace {

constexpr int kProgressSteps = 1000;
constexpr const char* kTitle = "Open data log";

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// The user-interface thread sets `cancel`; the worker sets `progress` and `done`. `result` is a
// plain object, so it may be read only once the thread is joined, and `files` must not change
// after the thread starts.
struct ReviewOpener::Job {
    std::vector<std::string> files;
    std::atomic<bool> cancel{false};
    std::atomic<double> progress{0.0};
    std::atomic<bool> done{false};
    TextLogReader::Result result;
    std::thread thread;
};

ReviewOpener::ReviewOpener(Dialogs& dialogs, Options options, QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_options(std::move(options)) {
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, &ReviewOpener::poll);
}

ReviewOpener::~ReviewOpener() {
    // The worker holds a raw pointer to the Job, and destroying a joinable std::thread ends the
    // program, so the join must come before m_job goes.
    if (m_job) {
        m_job->cancel = true;
        if (m_job->thread.joinable()) m_job->thread.join();
    }
    delete m_progress;
    for (const QPointer<ReviewWindow>& w : m_windows) {
        // Its end no longer tells this opener, which is being destroyed.
        if (w) w->disconnect(this);
        delete w;
    }
}

// A closed window leaves a null QPointer in m_windows, which is skipped here.
std::vector<ReviewWindow*> ReviewOpener::windows() const {
    std::vector<ReviewWindow*> open;
    for (const QPointer<ReviewWindow>& w : m_windows) {
        if (w) open.push_back(w);
    }
    return open;
}

void ReviewOpener::openWithDialog() {
    FileRequest request;
    request.title = kTitle;
    request.filter = "*.tem *.xls *.xlsx";
    request.mayCreate = false;
    if (m_options.dataFolder) request.defaultDirectory = m_options.dataFolder();
    const std::optional<std::string> path = m_dialogs.selectFile(request);
    if (path) openFiles({*path});
}

void ReviewOpener::openFiles(const std::vector<std::string>& paths) {
    for (std::vector<std::string>& group : groupByRun(paths)) m_waiting.push_back(std::move(group));
    if (!m_job) startNext();
}

std::vector<std::string> ReviewOpener::withContinuations(const std::vector<std::string>& group) {
    // A group of several files was already chosen together, so only a single file leads to the
    // question. Any answer but 1 keeps that file alone.
    if (group.size() != 1) return group;
    const LogFileSet set = logFileSetOf(group.front());
    const std::vector<std::string> all = set.all();
    if (all.size() < 2) return group;
    const std::string text = fileName(group.front()) + " belongs to a run logged in " +
                             std::to_string(all.size()) + " files (" + fileName(all.front()) +
                             " to " + fileName(all.back()) + "). Join them in order?";
    const int answer = m_dialogs.question(kTitle, text, {"__Join the files", "__Only this file"});
    return answer == 1 ? all : group;
}

void ReviewOpener::startNext() {
    // A refused workbook moves on to the next group; the loop ends as soon as a job is started or
    // the queue is empty.
    while (!m_job && !m_waiting.empty()) {
        std::vector<std::string> files = withContinuations(m_waiting.front());
        m_waiting.pop_front();
        // The first file decides for the whole group.
        const bool workbook = logKindOf(files.front()) == LogKind::Workbook;
        if (workbook && m_options.sheets == nullptr) {
            m_dialogs.message(kTitle,
                              fileName(files.front()) +
                                  " is a workbook, and no LibreOffice is set up to read it.");
            emit requestDone();
            continue;
        }
        m_job = std::make_unique<Job>();
        m_job->files = files;
        TextLogReader::Options options;
        // The folder is asked for here and captured by value, so the worker never calls
        // dataFolder().
        const std::string folder = m_options.dataFolder ? m_options.dataFolder() : std::string();
        options.color = [folder](const std::string& serial, int channel) {
            return reviewChannelColor(folder, serial, channel);
        };
        Job* job = m_job.get();
        SheetTableSource* sheets = m_options.sheets;
        job->thread = std::thread([job, options, workbook, sheets] {
            std::vector<ReviewSource> sources;
            for (const std::string& f : job->files) sources.push_back({f, {}});
            job->result = workbook
                              ? WorkbookLogReader::read(*sheets, job->files, options, job->cancel,
                                                        &job->progress)
                              : TextLogReader::read(sources, options, job->cancel, &job->progress);
            // Set last: poll() takes it as the sign that the result is complete.
            job->done = true;
        });
        // For three files the text reads "Reading a.tem and 2 more files ...".
        m_progress = new QProgressDialog(
            QString::fromStdString("Reading " + fileName(files.front()) +
                                   (files.size() > 1
                                        ? " and " + std::to_string(files.size() - 1) + " more files"
                                        : std::string()) +
                                   (workbook ? " (through LibreOffice)" : "") + " ..."),
            tr("Cancel"), 0, kProgressSteps, m_options.parentWindow);
        m_progress->setObjectName(QStringLiteral("reviewProgress"));
        m_progress->setWindowTitle(tr("Open data log"));
        m_progress->setAccessibleName(tr("Reading the data log"));
        m_progress->setMinimumDuration(300);
        // Without these two the window would close or reset itself on reaching the last step; it
        // has to stay until finish() deletes it.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setValue(0);
        // Cancel just raises the flag. The reader stops in its own time, and the job then ends
        // through finish() like any other.
        connect(m_progress, &QProgressDialog::canceled, this, [this] {
            if (m_job) m_job->cancel = true;
        });
        m_poll.start();
    }
    if (!m_job && windows().empty()) emit idle();
}

void ReviewOpener::poll() {
    if (!m_job) return;
    if (m_progress) m_progress->setValue(static_cast<int>(m_job->progress.load() * kProgressSteps));
    if (m_job->done.load()) finish();
}

void ReviewOpener::finish() {
    m_poll.stop();
    m_job->thread.join();
    // From here isReading() is false, and an openFiles() call made while a message is up can start
    // the next job itself; the startNext() below then finds m_job set and leaves it alone.
    std::unique_ptr<Job> job = std::move(m_job);
    delete m_progress;
    TextLogReader::Result& r = job->result;
    if (r.cancelled) {
        // Nothing to say: the user asked for it.
    } else if (!r.log) {
        m_dialogs.message(kTitle, r.error);
    } else {
        // The flag and the notes are fetched before the log moves into the window.
        const bool stopped = r.log->stoppedEarly();
        std::string notes;
        for (const std::string& n : r.log->notes()) notes += n + "\n";
        if (m_options.unitOf) {
            // Units are filled in before the window is built, because its constructor writes them
            // on the temperature axis.
            for (ReviewChannel& c : r.log->channels()) {
                if (!c.serial.empty()) c.unit = m_options.unitOf(c.serial);
            }
        }
        auto* window = new ReviewWindow(std::move(r.log), m_dialogs);
        m_windows.emplace_back(window);
        // Qt clears QPointers before it emits destroyed(), so windows() no longer counts the
        // closing window.
        connect(window, &QObject::destroyed, this, [this] {
            if (!m_job && m_waiting.empty() && windows().empty()) emit idle();
        });
        window->show();
        window->raise();
        emit windowOpened(window);
        if (stopped) m_dialogs.message(kTitle, notes + "Everything before it is shown.");
    }
    emit requestDone();
    startNext();
}

}  // namespace tvx
