#pragma once
// Opens data logs for review: File > Open data log..., files dropped on the main window,
// `termivox --review FILE...`. For a file of a run that continued in other files it offers
// to join them in order; it reads each log on a worker thread behind a progress window
// with Cancel, then shows a ReviewWindow, or a message saying why nothing can be shown;
// when reading stopped early the message names the file and line, and the window shows
// everything before.
//
// One log is read at a time; further requests wait their turn. User-interface thread
// only; the windows it opens are its own and close with it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QProgressDialog;
class QWidget;

namespace tvx {

class Dialogs;
class ReviewWindow;
class SheetTableSource;

class ReviewOpener final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // Where the Instrument files (the channels' colours) are; empty: none.
        std::function<std::string()> dataFolder;
        // Reads workbook logs; null: workbooks are refused with a message.
        SheetTableSource* sheets = nullptr;
        // The progress window's parent (the main window), may be null.
        QWidget* parentWindow = nullptr;
        // The unit (0 Celsius, 1 Fahrenheit) of the Instrument with this serial number, -1
        // when none is known; asked on the user-interface thread. Null: units not known.
        std::function<int(const std::string& serial)> unitOf = nullptr;
    };

    ReviewOpener(Dialogs& dialogs, Options options, QObject* parent = nullptr);
    // Cancels a reading and waits for it; closes the review windows.
    ~ReviewOpener() override;

    // Asks for a file, then opens it.
    void openWithDialog();
    // Opens `paths`: the files of one run together (joined in order), the others each in
    // its own window. A single file of a run with continuation files asks whether to join
    // them.
    void openFiles(const std::vector<std::string>& paths);

    [[nodiscard]] bool isReading() const { return m_job != nullptr; }
    // The review windows open now.
    [[nodiscard]] std::vector<ReviewWindow*> windows() const;

  signals:
    void windowOpened(tvx::ReviewWindow* window);
    // A request ended: a window opened, a message was shown or the reading was cancelled.
    void requestDone();
    // No reading is left and no review window is open.
    void idle();

  private:
    struct Job;
    void startNext();
    void poll();
    void finish();
    [[nodiscard]] std::vector<std::string> withContinuations(const std::vector<std::string>& group);

    Dialogs& m_dialogs;
    Options m_options;
    std::deque<std::vector<std::string>> m_waiting;
    std::unique_ptr<Job> m_job;
    QPointer<QProgressDialog> m_progress;
    QTimer m_poll;
    std::vector<QPointer<ReviewWindow>> m_windows;
};

}  // namespace tvx
