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
// recorded; Resume (or a double click on the chart) follows again. The span control
// names what is shown: a choice, or the width the mouse left when it differs.
//
// The temperature axis runs between the set limits, or (Auto) follows the points in
// view; readings beyond it are marked at the plot's edge. The traces' high and low alarm
// thresholds are dashed lines, one per distinct value (one pair when every trace shares
// them), labelled with the value and, when not shared by all, the channels; the label of
// one beyond the axis stays at that edge with an arrow.
//
// A cursor reads the value of one trace at one point kept as it was (the recent rows of
// the history): the mouse moves it (the point nearest the pointer), and so do the keys while the chart has the focus (Left and Right
// a point, Shift ten, Home and End the oldest and newest, Up and Down the trace). The
// read-out line under the chart and the chart's accessible description give its time,
// channel and value.
//
// The window knows nothing of the records: its owner gives it the traces and the points
// and is told of the user's changes through the signals. User-interface thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "graph/TrendHistory.h"
#include "platform/Clock.h"

class QCheckBox;
class QComboBox;
class QCPAbstractItem;
class QCPItemStraightLine;
class QCPItemTracer;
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
    QString unit;  // "°C", "°F", or empty when not known
};

// The alarm thresholds of one trace; NaN: none.
struct TrendThresholds {
    float high = std::numeric_limits<float>::quiet_NaN();
    float low = std::numeric_limits<float>::quiet_NaN();
    bool operator==(const TrendThresholds& o) const {
        const auto same = [](float a, float b) { return a == b || (a != a && b != b); };
        return same(high, o.high) && same(low, o.low);
    }
};

// One dashed threshold line as drawn.
struct TrendThresholdLine {
    double value = 0;
    bool high = true;
    QString label;
    QColor color;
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
    // The time span the settings hold (TrendSpan: 0 the default of 10 min, below 0 the
    // whole history, else seconds; a span not offered gives the default), and back.
    [[nodiscard]] static double spanFromStored(float stored);
    [[nodiscard]] static float storedSpan(double seconds);
    // "45 s", "7.5 min", "2 h": the width of a time range.
    [[nodiscard]] static QString durationText(double seconds);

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

    // The set limits of the temperature axis (applied at once unless Auto) and their
    // two controls.
    void setTemperatureRange(double max, double min);
    // Auto: the temperature axis follows the points in view.
    void setAutoRange(bool automatic);
    [[nodiscard]] bool isAutoRange() const { return m_autoRange; }
    // The unit of the temperature axis ("°C", "°C, °F"), empty when not known.
    void setAxisUnit(const QString& unit);
    // One entry per trace, in order; unchanged thresholds redraw nothing.
    void setThresholds(const std::vector<TrendThresholds>& thresholds);
    [[nodiscard]] const std::vector<TrendThresholdLine>& thresholdLines() const {
        return m_thresholdLines;
    }
    // The trend-rate control.
    void setRate(double seconds);

    [[nodiscard]] bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // Seconds of the time axis while following; 0 shows the whole history.
    [[nodiscard]] double timeSpan() const { return m_span; }
    void setTimeSpan(double seconds);

    // The cursor: a key of a recent row and a trace; the read-out tells its value.
    void setCursor(double key, int trace);
    [[nodiscard]] std::optional<double> cursorKey() const;
    [[nodiscard]] int cursorTrace() const { return m_cursorTrace; }
    [[nodiscard]] QString readoutText() const;

    [[nodiscard]] const TrendHistory& history() const { return m_history; }
    [[nodiscard]] QCustomPlot* plot() const { return m_plot; }
    [[nodiscard]] QListWidget* legend() const { return m_legend; }
    [[nodiscard]] TrendTraces* traces() const { return m_traces; }

    [[nodiscard]] QSize sizeHint() const override { return {1100, 640}; }

  signals:
    void closeRequested();
    void rateCommitted(double seconds);
    void rangeCommitted(double max, double min);
    void autoRangeCommitted(bool automatic);
    void spanCommitted(double seconds);
    void pausedChanged(bool paused);

  protected:
    // The title bar's close button acts as the Close button.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildControls();
    void followNewest();
    void updatePauseControls();
    void updateSpanLabel();
    void applyAutoRange();
    void rebuildThresholdLines();
    void placeThresholdLabels();
    void updateCursor();
    // The recent row nearest to `key`; nullopt when there is none.
    [[nodiscard]] std::optional<std::size_t> rowNear(double key) const;
    void moveCursorBy(long rows);
    void keepCursorInView();

    TrendHistory m_history;
    Clock::TimePoint m_origin{};
    bool m_paused = false;
    double m_span = 600.0;
    bool m_autoRange = false;
    double m_setMax = 150.0;
    double m_setMin = 0.0;
    std::vector<TrendTrace> m_traceInfo;
    std::vector<TrendThresholds> m_thresholds;
    std::vector<TrendThresholdLine> m_thresholdLines;
    std::vector<QCPAbstractItem*> m_thresholdItems;
    std::vector<std::vector<TrendSample>> m_scratch;
    double m_cursorAt = std::numeric_limits<double>::quiet_NaN();
    int m_cursorTrace = 0;
    QCPItemStraightLine* m_cursorLine = nullptr;
    QCPItemTracer* m_cursorDot = nullptr;
    QLabel* m_readout = nullptr;
    QString m_plotHelp;

    QCustomPlot* m_plot = nullptr;
    TrendTraces* m_traces = nullptr;  // owned by the plot
    QListWidget* m_legend = nullptr;
    QComboBox* m_spanBox = nullptr;
    int m_customSpanIndex = -1;  // the span control's entry of a width no choice names
    QCheckBox* m_auto = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_pauseNote = nullptr;
    PeriodSpinBox* m_rate = nullptr;
    QDoubleSpinBox* m_max = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace tvx
