#pragma once
// File > Station history...: asks for a range (the last hour, day, week, month or year, or
// a chosen one), reads the station history for it on a worker thread behind the busy
// cursor, and shows it in a review window (cursor, zoom, channels shown, summary, PNG, SVG
// and CSV exports), or says why nothing can be shown. The review windows are the opener's
// and close with it. User-interface thread only.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateTimeEdit;

namespace tvx {

class Dialogs;
class ReviewWindow;

// The range question. Its choices are the table kRanges in the source.
class HistoryRangeDialog final : public QDialog {
    Q_OBJECT

  public:
    HistoryRangeDialog(std::int64_t nowSeconds, QWidget* parent = nullptr);
    // The range chosen, Unix seconds [from, to).
    [[nodiscard]] std::int64_t from() const;
    [[nodiscard]] std::int64_t to() const;
    // Picks choice `index` of the list (0 the last hour ... 5 a chosen range).
    void choose(int index);

  private:
    std::int64_t m_now;
    QComboBox* m_range = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
};

class HistoryOpener final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // The data folder (the store and the Instrument files' colours).
        std::function<std::string()> dataFolder;
        // Wall clock, ms since the epoch.
        std::function<std::int64_t()> nowMs;
        // Called before reading: the station writes what it holds, so the last seconds show.
        std::function<void()> beforeReading;
        QWidget* parentWindow = nullptr;
    };

    HistoryOpener(Dialogs& dialogs, Options options, QObject* parent = nullptr);
    ~HistoryOpener() override;

    // Asks for the range (a window-modal question; the answer opens it).
    void openWithDialog();
    [[nodiscard]] HistoryRangeDialog* question() const { return m_question.data(); }
    // Reads [from, to) and shows it; one reading at a time (a second request waits for none:
    // it is refused while one runs).
    void openRange(std::int64_t from, std::int64_t to);
    [[nodiscard]] bool isReading() const { return m_job != nullptr; }
    [[nodiscard]] std::vector<ReviewWindow*> windows() const;

  signals:
    void windowOpened(tvx::ReviewWindow* window);
    void requestDone();

  private:
    struct Job;
    void poll();

    Dialogs& m_dialogs;
    Options m_options;
    std::unique_ptr<Job> m_job;
    QTimer m_poll;
    std::vector<QPointer<ReviewWindow>> m_windows;
    QPointer<HistoryRangeDialog> m_question;
};

}  // namespace tvx
