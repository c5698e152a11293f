#pragma once
// The review window of a data log: the trend chart's traces (TrendHistory drawn by
// TrendTraces, clock-time labels by TrendClockTicker) for every logged channel in its
// colour, the time axis zoomed and panned with the wheel, a drag, the keys or the span
// choices ("Whole run", 1 min ... 24 h), the temperature axis automatic or set, channels
// shown or hidden, and a cursor (a click, or the arrow keys) whose time and the value of
// every shown channel there fill a table. Markers read "no reading" and "silent" there
// and are gaps in the traces, as are the times the log did not record. A text box sums
// up each shown channel over the visible range (min, max, mean, time of max). The chart
// goes out as PNG or SVG at a chosen size, the rows of the visible range or the whole
// run as CSV; each export says where it wrote.
//
// The window owns the log. User-interface thread only; it deletes itself when closed.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "review/ReviewLog.h"

class QCheckBox;
class QComboBox;
class QCPItemStraightLine;
class QCPPainter;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tvx {

class Dialogs;
class TrendTraces;

class ReviewWindow final : public QWidget {
    Q_OBJECT

  public:
    ReviewWindow(std::unique_ptr<ReviewLog> log, Dialogs& dialogs, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    [[nodiscard]] const ReviewLog& log() const { return *m_log; }

    // The time axis.
    void showWholeRun();
    // Shows `seconds` around the cursor (or the middle of the view); 0 is the whole run.
    void setSpan(double seconds);
    void setVisibleRange(double lower, double upper);
    [[nodiscard]] double visibleLower() const;
    [[nodiscard]] double visibleUpper() const;
    // Zooms by `factor` (below 1 zooms in) about the cursor, or pans by a share of the span.
    void zoom(double factor);
    void pan(double shareOfSpan);

    // The cursor: a row of the log, kept in view.
    void setCursorRow(std::size_t row);
    void moveCursor(long rows);
    [[nodiscard]] std::size_t cursorRow() const { return m_cursorRow; }

    void setChannelShown(int channel, bool shown);
    [[nodiscard]] std::vector<int> shownChannels() const;

    void setAutoRange(bool automatic);
    void setValueRange(double min, double max);

    // Exports; each returns the sentence the window shows (where it wrote, or why not).
    // The charts carry a title (the log and the time range shown), the chart with its
    // axes' units and a legend of the channels shown.
    QString exportPng(const QString& path, int width, int height);
    QString exportSvg(const QString& path, int width, int height);
    QString exportCsv(const QString& path, bool wholeRun);

    // The per-channel summary of the visible range, as the summary box shows it.
    [[nodiscard]] QString summaryText() const;
    // Computes what waits for the next quiet moment (the summary, the automatic range).
    void refreshNow();

    [[nodiscard]] QCustomPlot* plot() const { return m_plot; }
    [[nodiscard]] QTableWidget* cursorTable() const { return m_table; }
    [[nodiscard]] QListWidget* channelList() const { return m_channels; }
    [[nodiscard]] QLabel* messageLabel() const { return m_message; }
    [[nodiscard]] QLabel* notesLabel() const { return m_notes; }

    [[nodiscard]] QSize sizeHint() const override { return {1280, 780}; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildSide();
    void showNotes();
    QWidget* buildBottom();
    void updateCursor();
    void scheduleRefresh();
    void refreshSummary();
    void applyAutoRange();
    void say(const QString& text);
    void chooseAndExport(const char* kind);
    // "plant.tem, 2015-03-25 14:02:07 to 2015-03-25 16:01:57".
    [[nodiscard]] QString exportTitle() const;
    void paintExport(QCPPainter& painter, int width, int height);
    [[nodiscard]] QString defaultExportPath(const QString& extension) const;
    [[nodiscard]] std::pair<std::size_t, std::size_t> visibleRows() const;

    std::unique_ptr<ReviewLog> m_log;
    Dialogs& m_dialogs;
    std::size_t m_cursorRow = 0;
    std::vector<bool> m_shown;
    bool m_autoRange = true;
    QString m_summary;
    std::vector<ChannelSummary> m_lastSums;
    QTimer m_refresh;

    QCustomPlot* m_plot = nullptr;
    TrendTraces* m_traces = nullptr;  // owned by the plot
    QCPItemStraightLine* m_cursorLine = nullptr;
    QPoint m_pressAt;
    QComboBox* m_span = nullptr;
    QCheckBox* m_auto = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QDoubleSpinBox* m_max = nullptr;
    QListWidget* m_channels = nullptr;
    QTableWidget* m_table = nullptr;
    QPlainTextEdit* m_summaryBox = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_message = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QComboBox* m_csvRange = nullptr;
};

}  // namespace tvx
