#pragma once
// The trend window: a scrolling strip chart with one trace per graphed channel, its
// legend (a colour swatch and "CH:%d - %s" per trace), the trend-rate and temperature-
// axis controls and a close button.
//
// The points live in a TrendHistory (24 hours at the trend rate, the part older than the
// recent rows reduced to minima and maxima, oldest dropped first) and are drawn decimated
// to the plot's width. The time axis follows the newest point
// over the chosen span; dragging or zooming the time axis with the mouse (or the Pause
// button) stops the scrolling so the user can look back, while new points keep being
// recorded; Resume (or a double click on the chart) follows again.
//
// The window knows nothing of the records: its owner gives it the traces and the points
// and is told of the user's changes through the signals. User-interface thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <span>
#include <vector>

#include "graph/TrendHistory.h"
#include "platform/Clock.h"

class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tvx {

class PeriodSpinBox;
class TrendTraces;

struct TrendTrace {
    QColor color;
    int channelNumber = 0;  // the channel's global number, from 1
    QString name;
};

class TrendView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(double timeSpan READ timeSpan WRITE setTimeSpan)

  public:
    // Rows covered by 24 hours of points `secondsPerPoint` apart (0.1 s at the least).
    [[nodiscard]] static std::size_t historyRowsFor(double secondsPerPoint);
    // The legend text of a trace.
    [[nodiscard]] static QString legendText(int channelNumber, const QString& name);

    explicit TrendView(QWidget* parent = nullptr);
    ~TrendView() override;

    // One trace per entry, in order, and an empty history of `historyRows` rows.
    void setTraces(const std::vector<TrendTrace>& traces, std::size_t historyRows);
    // Resizes the history (a new trend rate), keeping the newest points.
    void setHistoryRows(std::size_t rows);
    [[nodiscard]] int traceCount() const { return m_history.traceCount(); }

    // Adds one point per trace: the first traceCount() values; missing ones leave a gap.
    void appendPoint(Clock::TimePoint when, const CalendarTime& clockTime,
                     std::span<const float> values);

    // The temperature axis (applied at once) and its two controls.
    void setTemperatureRange(double max, double min);
    // The trend-rate control.
    void setRate(double seconds);

    [[nodiscard]] bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // Seconds of the time axis while following; 0 shows the whole history.
    [[nodiscard]] double timeSpan() const { return m_span; }
    void setTimeSpan(double seconds);

    [[nodiscard]] const TrendHistory& history() const { return m_history; }
    [[nodiscard]] QCustomPlot* plot() const { return m_plot; }
    [[nodiscard]] QListWidget* legend() const { return m_legend; }
    [[nodiscard]] TrendTraces* traces() const { return m_traces; }

    [[nodiscard]] QSize sizeHint() const override { return {1100, 640}; }

  signals:
    void closeRequested();
    void rateCommitted(double seconds);
    void rangeCommitted(double max, double min);
    void pausedChanged(bool paused);

  protected:
    // The title bar's close button acts as the Close button.
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* buildControls();
    void followNewest();
    void updatePauseControls();

    TrendHistory m_history;
    Clock::TimePoint m_origin{};
    bool m_paused = false;
    double m_span = 600.0;

    QCustomPlot* m_plot = nullptr;
    TrendTraces* m_traces = nullptr;  // owned by the plot
    QListWidget* m_legend = nullptr;
    QComboBox* m_spanBox = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_pauseNote = nullptr;
    PeriodSpinBox* m_rate = nullptr;
    QDoubleSpinBox* m_max = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace tvx
