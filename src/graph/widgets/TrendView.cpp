/*
 * Builds the trend window and keeps its chart, legend, controls and cursor in step with the
 * history. setTraces() starts a new history, then appendPoint() adds rows and, unless paused,
 * moves the time axis. Changes of that axis drive the rest through signals: the span box is
 * relabelled, the temperature axis is refitted in automatic mode, and a temperature axis that
 * moves places the threshold labels again. User input leaves as signals, while the setters block
 * the controls' signals so that values set by the program are not reported back as the user's.
 */
#include "graph/widgets/TrendView.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cmath>

#include "graph/CivilDays.h"
#include "graph/widgets/PlotColors.h"
#include "graph/widgets/TrendClockTicker.h"
#include "graph/widgets/TrendTraces.h"
#include "model/Settings.h"
#include "model/ViewTable.h"
#include "widgets/CloseKeys.h"
#include "widgets/NamedWidget.h"
#include "widgets/PeriodSpinBox.h"

namespace tvx {

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr double kFastestPoint = 0.1;
constexpr double kDefaultSpan = 600.0;
// Values at or below this are markers rather than temperatures; the cursor's dot and the search
// for the nearest trace leave them out.
constexpr float kMarkerLimit = -900.0f;
// Threshold lines shared by several traces: light tones that stand out on the dark plot.
const QColor kSharedHigh(0xff, 0x70, 0x70);
const QColor kSharedLow(0x70, 0xb0, 0xff);

struct SpanChoice {
    const char* text;
    double seconds;
};
// The seconds double as the combo box's item data, by which a span is looked up again; 0 stands
// for the whole history.
constexpr std::array<SpanChoice, 9> kSpans = {{
    {"1 min", 60},
    {"5 min", 300},
    {"10 min", 600},
    {"30 min", 1800},
    {"1 h", 3600},
    {"4 h", 14400},
    {"12 h", 43200},
    {"24 h", 86400},
    {"All", 0},
}};

// The clock time as a count of seconds, read as it is (no time zone).
double clockSeconds(const CalendarTime& t) {
    // Whole days plus the time of day, so the count runs on across midnight; 01:02:03 adds 3723 to
    // its day.
    return double(daysFromCivil(t.year, t.month, t.day)) * kDaySeconds + t.hour * 3600.0 +
           t.minute * 60.0 + t.second;
}

QIcon swatchIcon(const QColor& color) {
    QPixmap pixmap(28, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.setBrush(color);
    p.drawRect(QRect(0, 1, 27, 13));
    return QIcon(pixmap);
}

// The box type is a parameter so that the rate's PeriodSpinBox gets the same set-up as the plain
// boxes.
template <class Box = QDoubleSpinBox>
Box* spin(QWidget* parent, const char* objectName, const QString& accessibleName, double lo,
          double hi, double step, const QString& suffix) {
    auto* box = named(new Box(parent), objectName, accessibleName);
    box->setRange(lo, hi);
    box->setDecimals(1);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);  // commit on Enter, focus change or a step
    return box;
}

}  // namespace

// Rows needed to hold a day: 2 s per point gives 43200, and 7 s gives 12342.86, rounded up to
// 12343. Periods below 0.1 s count as 0.1 s, which bounds the result at 864000 and keeps zero out
// of the division. The 1e-9 stops a rounding error just above a whole number from adding a row.
std::size_t TrendView::historyRowsFor(double secondsPerPoint) {
    const double period = std::max(secondsPerPoint, kFastestPoint);
    return static_cast<std::size_t>(std::ceil(kDaySeconds / period - 1e-9));
}

QString TrendView::legendText(int channelNumber, const QString& name) {
    return QStringLiteral("CH:%1 - %2").arg(channelNumber).arg(name);
}

// NaN and 0 count as not set and give 10 minutes, and a negative value means the whole history.
// Others must lie within half a second of a listed span: 3600.3 gives 3600, while 700 matches none
// and gives 600.
double TrendView::spanFromStored(float stored) {
    if (!(stored == stored) || stored == 0.0f) return kDefaultSpan;
    if (stored < 0.0f) return 0.0;
    for (const SpanChoice& s : kSpans) {
        if (s.seconds > 0 && std::abs(s.seconds - double(stored)) < 0.5) return s.seconds;
    }
    return kDefaultSpan;
}

// The whole history is stored as -1 because spanFromStored() reads 0 as not set.
float TrendView::storedSpan(double seconds) {
    return seconds <= 0 ? -1.0f : static_cast<float>(seconds);
}

QString TrendView::durationText(double seconds) {
    const auto number = [](double v) {
        return QString::number(std::round(v * 10.0) / 10.0, 'f',
                               std::abs(v - std::round(v)) < 0.05 ? 0 : 1);
    };
    if (seconds < 90.0) return tr("%1 s").arg(number(seconds));
    if (seconds < 90.0 * 60.0) return tr("%1 min").arg(number(seconds / 60.0));
    return tr("%1 h").arg(number(seconds / 3600.0));
}

TrendView::TrendView(QWidget* parent) : QWidget(parent, Qt::Window) {
    closeOnEscapeAndCtrlW(this);
    const ViewDescription& view = viewDescription(ViewKind::Trend);
    setObjectName(QString::fromLatin1(view.windowName));
    setWindowTitle(tr(view.name));

    m_plot = named(new QCustomPlot(this), "trendPlot", tr("Trend chart"));
    m_plot->setMinimumSize(320, 220);
    m_plot->setBackground(palette().color(QPalette::Window));
    m_plot->axisRect()->setBackground(kPlotBackground);
    m_plot->setPlottingHint(QCP::phCacheLabels, true);
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TrendClockTicker(m_history)));
    m_plot->xAxis->setLabel(tr("Time"));
    m_plot->yAxis->setLabel(tr("Temperature"));
    for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis}) {
        axis->grid()->setPen(QPen(kGridColor, 1, Qt::DotLine));
        axis->grid()->setSubGridPen(QPen(kSubGridColor, 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(true);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    // Set before rangeChanged is connected further down, so the handlers do not run while the
    // controls are still to be built.
    m_plot->xAxis->setRange(0, m_span);
    m_traces = new TrendTraces(m_plot->xAxis, m_plot->yAxis, m_history);
    m_traces->setBackground(kPlotBackground);
    // Looking back with the mouse stops the scrolling; a double click follows again.
    connect(m_plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        if ((e->buttons() & Qt::LeftButton) != 0) {
            setPaused(true);  // dragging the time axis
            return;
        }
        // The cursor goes to the point nearest the pointer, among the points kept as they
        // were (older ones are held as each interval's minimum and maximum).
        const double at = m_plot->xAxis->pixelToCoord(e->pos().x());
        const std::optional<std::size_t> row = rowNear(at);
        if (!row) return;
        // With reduced history before the exact rows, a pointer more than one point's distance
        // left of the oldest exact row leaves the cursor alone. With the first keys at 100 and
        // 102, that is anything below 98; otherwise the cursor would jump to a row far from the
        // pointer.
        if (*row == 0 && m_history.reducedSize() > 0 && m_history.recentSize() > 1 &&
            at < m_history.key(0) - (m_history.key(1) - m_history.key(0)))
            return;
        // Starts from the current trace, so the choice stays put when the row holds no temperature
        // at all.
        int best = m_cursorTrace;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int t = 0; t < m_history.traceCount(); ++t) {
            const float v = m_history.value(t, *row);
            if (std::isnan(v) || v <= kMarkerLimit) continue;
            // Compared in pixels, as the user sees the distance; on a tie the earlier trace wins.
            const double d = std::abs(m_plot->yAxis->coordToPixel(v) - e->pos().y());
            if (d < bestDistance) {
                bestDistance = d;
                best = t;
            }
        }
        setCursor(m_history.key(*row), best);
    });
    // Without the pause, the next point would have followNewest() undo the zoom.
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this] { setPaused(true); });
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this] { setPaused(false); });
    m_plot->setToolTip(
        tr("Drag or turn the wheel to look back in time; double-click to follow "
           "the newest points again"));
    m_plotHelp =
        tr("Left and Right move the cursor a point (Shift: ten), Home and End go to the oldest "
           "and newest point, Up and Down choose the channel");
    m_plot->setAccessibleDescription(m_plotHelp);
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_plot->installEventFilter(this);
    // Runs for a drag, a zoom and the scrolling alike. applyAutoRange() changes only the
    // temperature axis, so this does not trigger itself.
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        updateSpanLabel();
        if (m_autoRange) applyAutoRange();
    });
    connect(m_plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { placeThresholdLabels(); });

    m_cursorLine = new QCPItemStraightLine(m_plot);
    m_cursorLine->setPen(QPen(QColor(0xff, 0xff, 0xff), 1, Qt::DashLine));
    m_cursorLine->point1->setType(QCPItemPosition::ptPlotCoords);
    m_cursorLine->point2->setType(QCPItemPosition::ptPlotCoords);
    m_cursorLine->setSelectable(false);
    m_cursorLine->setVisible(false);
    m_cursorDot = new QCPItemTracer(m_plot);
    m_cursorDot->setStyle(QCPItemTracer::tsCircle);
    m_cursorDot->setSize(9);
    m_cursorDot->setPen(QPen(QColor(0xff, 0xff, 0xff), 2));
    m_cursorDot->setSelectable(false);
    m_cursorDot->setVisible(false);

    m_readout = named(new QLabel(this), "trendReadout", tr("Value read-out"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_readout->setMinimumWidth(100);

    auto* chart = new QVBoxLayout;
    chart->setSpacing(4);
    chart->addWidget(m_plot, 1);
    chart->addWidget(m_readout);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addLayout(chart, 1);
    layout->addWidget(buildControls());
    // Both write to widgets made above, the pause button among them, so they have to come after
    // buildControls().
    updatePauseControls();
    updateCursor();
}

TrendView::~TrendView() = default;

QWidget* TrendView::buildControls() {
    auto* column = new QWidget(this);
    column->setFixedWidth(250);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* legendCaption = new QLabel(tr("&Channels"), column);
    m_legend = named(new QListWidget(column), "trendLegend", tr("Trend legend"));
    m_legend->setIconSize(QSize(28, 16));
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->setUniformItemSizes(true);
    legendCaption->setBuddy(m_legend);
    layout->addWidget(legendCaption);
    layout->addWidget(m_legend, 1);

    auto* timeBox = new QGroupBox(tr("Time axis"), column);
    auto* timeForm = new QFormLayout(timeBox);
    m_spanBox = named(new QComboBox(timeBox), "trendSpan", tr("Time span shown"));
    for (const SpanChoice& s : kSpans) m_spanBox->addItem(tr(s.text), s.seconds);
    m_spanBox->setCurrentIndex(m_spanBox->findData(m_span));
    // activated comes only from the user's choice, so index changes made by updateSpanLabel() do
    // not end up here.
    connect(m_spanBox, &QComboBox::activated, this, [this](int index) {
        if (index == m_customSpanIndex) return;  // the width shown now, not a choice
        setTimeSpan(m_spanBox->itemData(index).toDouble());
        emit spanCommitted(m_span);
    });
    timeForm->addRow(tr("&Span:"), m_spanBox);
    m_pauseButton = new QPushButton(timeBox);
    m_pauseButton->setObjectName(QStringLiteral("trendPause"));
    m_pauseButton->setCheckable(true);
    // setPaused() is also called from the mouse handlers; it sets the button with signals blocked,
    // so the two do not call each other in turn.
    connect(m_pauseButton, &QPushButton::toggled, this, &TrendView::setPaused);
    timeForm->addRow(m_pauseButton);
    m_pauseNote = new QLabel(timeBox);
    m_pauseNote->setObjectName(QStringLiteral("trendPauseNote"));
    m_pauseNote->setWordWrap(true);
    QFont small = m_pauseNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_pauseNote->setFont(small);
    timeForm->addRow(m_pauseNote);
    layout->addWidget(timeBox);

    auto* trendBox = new QGroupBox(tr("Trend"), column);
    auto* trendForm = new QFormLayout(trendBox);
    m_rate = spin<PeriodSpinBox>(trendBox, "trendRate", tr("Trend rate"), kMinTrendRate,
                                 kMaxTrendRate, 0.1, tr(" s"));
    m_rate->setToolTip(tr("Seconds between two points of the trend"));
    m_max = spin(trendBox, "trendMax", tr("Temperature axis maximum"), -1000.0, 5000.0, 5.0, {});
    m_min = spin(trendBox, "trendMin", tr("Temperature axis minimum"), -1000.0, 5000.0, 5.0, {});
    m_auto = named(new QCheckBox(tr("A&uto"), trendBox), "trendAutoRange",
                   tr("Automatic temperature axis"),
                   tr("The temperature axis follows the points in view instead of the set "
                      "maximum and minimum"));
    trendForm->addRow(tr("&Rate:"), m_rate);
    trendForm->addRow(tr("Ma&ximum:"), m_max);
    trendForm->addRow(tr("Mi&nimum:"), m_min);
    trendForm->addRow(tr("Axis:"), m_auto);
    // setAutoRange() blocks this signal while it sets the box, so only a change made in the box
    // itself is emitted as committed.
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        setAutoRange(on);
        emit autoRangeCommitted(on);
    });
    connect(m_rate, &QDoubleSpinBox::valueChanged, this, &TrendView::rateCommitted);
    // Only reports the pair, maximum first; the axis moves when setTemperatureRange() is called.
    const auto commitRange = [this] { emit rangeCommitted(m_max->value(), m_min->value()); };
    connect(m_max, &QDoubleSpinBox::valueChanged, this, commitRange);
    connect(m_min, &QDoubleSpinBox::valueChanged, this, commitRange);
    layout->addWidget(trendBox);

    m_close = named(new QPushButton(tr("Close"), column), "trendClose", tr("Close"));
    m_close->setMinimumHeight(32);
    connect(m_close, &QPushButton::clicked, this, &TrendView::closeRequested);
    layout->addWidget(m_close);
    return column;
}

// Starts over with new channels. The order matters: rebuildThresholdLines() reads m_traceInfo and
// m_thresholds together, so both are replaced before it runs, and updateCursor() comes after the
// history's reset so that it does not read old rows. The legend, the colours and the history's
// traces share one index, the position in `traces`.
void TrendView::setTraces(const std::vector<TrendTrace>& traces, std::size_t historyRows) {
    m_legend->clear();
    m_traceInfo = traces;
    // NaN means that no cursor has been placed.
    m_cursorAt = std::numeric_limits<double>::quiet_NaN();
    m_cursorTrace = 0;
    m_thresholds.assign(traces.size(), TrendThresholds{});
    rebuildThresholdLines();
    m_history.reset(static_cast<int>(traces.size()), historyRows);
    std::vector<QColor> colors;
    for (const TrendTrace& trace : traces) {
        colors.push_back(trace.color);
        const QString text = legendText(trace.channelNumber, trace.name);
        auto* item = new QListWidgetItem(swatchIcon(trace.color), text, m_legend);
        item->setData(Qt::UserRole, trace.color);
        item->setToolTip(text);
    }
    m_traces->setColors(std::move(colors));
    // Few traces read better a little thicker.
    m_traces->setLineWidth(traces.size() <= 16 ? 2 : 1);
    updateCursor();
    // Queued replots asked for in one pass of the event loop are merged into one, so callers may
    // ask freely.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setHistoryRows(std::size_t rows) {
    m_history.setCapacity(rows);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::appendPoint(Clock::TimePoint when, const CalendarTime& clockTime,
                            std::span<const float> values) {
    // Keys are seconds since the first point of this history, so that point gets key 0; the
    // wall-clock time is handed over separately and plays no part in the order of the rows.
    if (m_history.empty()) m_origin = when;
    const double key = std::chrono::duration<double>(when - m_origin).count();
    // Taken before followNewest() can move the axis, to tell below whether it did.
    const QCPRange shown = m_plot->xAxis->range();
    m_history.append(key, clockSeconds(clockTime), values);
    if (!m_paused) {
        followNewest();
        // A range that moved has fitted the axis already (rangeChanged).
        const QCPRange now = m_plot->xAxis->range();
        // While the history is shorter than the span, the time axis stands still and rangeChanged
        // does not fire, yet the new point may lie outside the temperature axis, so the fit is
        // done here.
        if (m_autoRange && now.lower == shown.lower && now.upper == shown.upper) applyAutoRange();
    } else if (m_history.recentSize() > 1 &&
               m_history.key(m_history.recentSize() - 2) > shown.upper) {
        // The point before is what counts: were it still in view, the line from it to the new
        // point would cross the right edge and need drawing.
        return;  // looking back: the new point is off the chart, as was the one before
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// With a span of 600 and keys from 0, a newest key of 200 shows 0 to 600, so the trace grows into
// an empty chart; a newest key of 900 shows 300 to 900. The whole history is shown at least one
// second wide, since a single point would give a range of no width.
void TrendView::followNewest() {
    if (m_history.empty()) return;
    const double first = m_history.firstKey();
    const double last = m_history.lastKey();
    if (m_span <= 0) {
        m_plot->xAxis->setRange(first, std::max(last, first + 1.0));
    } else if (last - first < m_span) {
        m_plot->xAxis->setRange(first, first + m_span);
    } else {
        m_plot->xAxis->setRange(last - m_span, last);
    }
}

void TrendView::setPaused(bool paused) {
    if (paused == m_paused) return;
    // Set before anything else runs, because updateSpanLabel() reads it when followNewest() moves
    // the axis.
    m_paused = paused;
    updatePauseControls();
    if (!m_paused) {
        followNewest();
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
    emit pausedChanged(m_paused);
}

void TrendView::updatePauseControls() {
    // setChecked() would otherwise emit toggled and enter setPaused() again.
    const QSignalBlocker block(m_pauseButton);
    m_pauseButton->setChecked(m_paused);
    m_pauseButton->setText(m_paused ? tr("Resume scrolling") : tr("Pause scrolling"));
    m_pauseButton->setAccessibleName(m_pauseButton->text());
    m_pauseNote->setText(m_paused ? tr("Paused: new points are still recorded.")
                                  : tr("Following the newest points."));
}

void TrendView::setTimeSpan(double seconds) {
    seconds = std::max(seconds, 0.0);
    // Stored before the axis moves, as the rangeChanged handler compares the visible width with
    // it.
    m_span = seconds;
    if (m_paused && m_span > 0) {
        // Looking back: keep the right edge where the user left it.
        const double upper = m_plot->xAxis->range().upper;
        // With the right edge at 1000 and a span of 300, this shows 700 to 1000.
        m_plot->xAxis->setRange(upper - m_span, upper);
    } else if (m_paused && !m_history.empty()) {
        m_plot->xAxis->setRange(m_history.firstKey(),
                                std::max(m_history.lastKey(), m_history.firstKey() + 1.0));
    } else {
        followNewest();
    }
    // Needed as well as the handler's call, since a range that stays the same emits no
    // rangeChanged.
    updateSpanLabel();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Keeps the span box truthful. While following, it names the chosen span even if the history is
// still shorter. While paused, the visible width must match that span to one part in a million,
// which absorbs rounding; after a zoom, an extra last entry such as "7 min shown" is selected
// instead.
void TrendView::updateSpanLabel() {
    if (m_spanBox == nullptr) return;
    const double shown = m_plot->xAxis->range().size();
    bool named = !m_paused;
    if (m_paused && m_span > 0) {
        named = std::abs(shown - m_span) <= 1e-6 * m_span;
    } else if (m_paused) {
        // "All" while looking back: what the whole history spans.
        const double whole =
            m_history.empty() ? shown : std::max(m_history.lastKey() - m_history.firstKey(), 1.0);
        named = std::abs(shown - whole) <= 1e-6 * whole;
    }
    const QSignalBlocker block(m_spanBox);
    if (named) {
        // The extra entry goes away as soon as a listed span applies again; -1 records that there
        // is none.
        if (m_customSpanIndex >= 0) {
            m_spanBox->removeItem(m_customSpanIndex);
            m_customSpanIndex = -1;
        }
        const int index = m_spanBox->findData(m_span);
        if (index >= 0 && index != m_spanBox->currentIndex()) m_spanBox->setCurrentIndex(index);
        return;
    }
    const QString text = tr("%1 shown").arg(durationText(shown));
    if (m_customSpanIndex < 0) {
        // setTimeSpan() keeps m_span at 0 or more, so a lookup of it does not find this entry's
        // -1.
        m_spanBox->addItem(text, -1.0);
        m_customSpanIndex = m_spanBox->count() - 1;
    } else {
        m_spanBox->setItemText(m_customSpanIndex, text);
    }
    m_spanBox->setCurrentIndex(m_customSpanIndex);
}

void TrendView::setTemperatureRange(double max, double min) {
    // Kept in automatic mode too, so that setAutoRange(false) can return to them.
    m_setMax = max;
    m_setMin = min;
    if (!m_autoRange) m_plot->yAxis->setRange(min, max);
    // Both boxes are blocked before either changes; otherwise the first setValue() would emit
    // rangeCommitted with the new maximum and the old minimum.
    const QSignalBlocker blockMax(m_max);
    const QSignalBlocker blockMin(m_min);
    m_max->setValue(max);
    m_min->setValue(min);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setAutoRange(bool automatic) {
    m_autoRange = automatic;
    {
        const QSignalBlocker block(m_auto);
        m_auto->setChecked(automatic);
    }
    m_max->setEnabled(!automatic);
    m_min->setEnabled(!automatic);
    if (automatic) {
        applyAutoRange();
    } else {
        m_plot->yAxis->setRange(m_setMin, m_setMax);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::applyAutoRange() {
    const QCPRange keys = m_plot->xAxis->range();
    // 256 columns are enough to find the extremes, and the separate buffer leaves the samples of
    // the drawn traces alone.
    m_history.decimate(keys.lower, keys.upper, 256, m_scratch);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const std::vector<TrendSample>& trace : m_scratch) {
        for (const TrendSample& s : trace) {
            // Points outside the visible keys are skipped, so one just off the chart cannot
            // stretch the axis.
            if (std::isnan(s.value) || s.key < keys.lower || s.key > keys.upper) continue;
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
    }
    // With no usable point, lo is still plus and hi minus infinity, which fails this test.
    if (!(hi >= lo)) return;  // nothing in view: the axis stays as it is
    // Five per cent on each side, at least half a degree, then out to whole numbers: 20 to 60
    // gives 18 to 62, and a flat 25 gives 24 to 26 rather than an axis of no height. Whole numbers
    // also keep the axis still through small changes.
    const double margin = std::max((hi - lo) * 0.05, 0.5);
    const QCPRange wanted(std::floor(lo - margin), std::ceil(hi + margin));
    if (wanted != m_plot->yAxis->range()) m_plot->yAxis->setRange(wanted);
}

void TrendView::setAxisUnit(const QString& unit) {
    m_plot->yAxis->setLabel(unit.isEmpty() ? tr("Temperature") : tr("Temperature (%1)").arg(unit));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setThresholds(const std::vector<TrendThresholds>& thresholds) {
    if (thresholds == m_thresholds) return;
    m_thresholds = thresholds;
    rebuildThresholdLines();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Draws one line per distinct value instead of one per trace. High limits of 80, 80 and 90 make
// two groups, the first with two members, while a NaN limit draws nothing. A line of a single
// trace takes that trace's colour, and a shared one takes the common high or low tone.
void TrendView::rebuildThresholdLines() {
    // removeItem() deletes the item, so the pointers left in the list are cleared straight after.
    for (QCPAbstractItem* item : m_thresholdItems) m_plot->removeItem(item);
    m_thresholdItems.clear();
    m_thresholdLines.clear();
    const std::size_t traces = std::min(m_thresholds.size(), m_traceInfo.size());
    for (const bool high : {true, false}) {
        // The traces of each distinct value, in trace order.
        std::vector<std::pair<float, std::vector<std::size_t>>> groups;
        for (std::size_t t = 0; t < traces; ++t) {
            const float v = high ? m_thresholds[t].high : m_thresholds[t].low;
            if (std::isnan(v)) continue;
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [v](const auto& g) { return g.first == v; });
            if (it == groups.end()) {
                groups.push_back({v, {t}});
            } else {
                it->second.push_back(t);
            }
        }
        for (const auto& [value, members] : groups) {
            TrendThresholdLine line;
            line.value = value;
            line.high = high;
            const QString unit = m_traceInfo[members.front()].unit;
            const QString amount = QString::number(double(value), 'f', 1) +
                                   (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
            line.label = high ? tr("High alarm %1").arg(amount) : tr("Low alarm %1").arg(amount);
            // The channels are named only when the limit does not hold for every trace. At most
            // three are listed: channels 1 to 5 give "CH 1, 2, 3, …".
            if (members.size() < traces) {
                QStringList channels;
                for (std::size_t i = 0; i < members.size() && i < 3; ++i)
                    channels << QString::number(m_traceInfo[members[i]].channelNumber);
                if (members.size() > 3) channels << QStringLiteral("…");
                line.label += tr(": CH %1").arg(channels.join(QStringLiteral(", ")));
            }
            line.color = members.size() == 1 ? m_traceInfo[members.front()].color
                                             : (high ? kSharedHigh : kSharedLow);
            auto* straight = new QCPItemStraightLine(m_plot);
            straight->setPen(QPen(line.color, 1.5, Qt::DashLine));
            // The line has no ends; the two points only fix its height and its horizontal
            // direction.
            straight->point1->setCoords(0, value);
            straight->point2->setCoords(1, value);
            straight->setSelectable(false);
            auto* text = new QCPItemText(m_plot);
            // Across, the label is placed as a fraction of the axis rect, so it stays at the right
            // edge while time scrolls; its height follows the temperature axis.
            text->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
            text->position->setTypeY(QCPItemPosition::ptPlotCoords);
            text->position->setCoords(0.995, value);
            text->setPositionAlignment(Qt::AlignRight | (high ? Qt::AlignBottom : Qt::AlignTop));
            text->setText(line.label);
            text->setColor(line.color);
            text->setClipToAxisRect(true);
            text->setSelectable(false);
            // placeThresholdLabels() matches the n-th text with the n-th threshold line, so items
            // and lines must be added in the same order.
            m_thresholdItems.push_back(straight);
            m_thresholdItems.push_back(text);
            m_thresholdLines.push_back(std::move(line));
        }
    }
    placeThresholdLabels();
}

void TrendView::placeThresholdLabels() {
    // A threshold beyond the axis keeps its label, at the edge it lies beyond.
    const QCPRange shown = m_plot->yAxis->range();
    std::size_t line = 0;
    for (QCPAbstractItem* item : m_thresholdItems) {
        auto* text = qobject_cast<QCPItemText*>(item);
        // The straight lines fail the cast and are passed over without advancing `line`.
        if (text == nullptr || line >= m_thresholdLines.size()) continue;
        const TrendThresholdLine& l = m_thresholdLines[line++];
        if (l.value > shown.upper) {
            // The type is set before the coordinates because it decides how they are read: here
            // 0.0 is the top of the axis rect and 1.0 the bottom, not temperatures. The text is
            // aligned to hang inwards from the edge.
            text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            text->position->setCoords(0.995, 0.0);
            text->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
            text->setText(QStringLiteral("\u25b2 ") + l.label);
        } else if (l.value < shown.lower) {
            text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            text->position->setCoords(0.995, 1.0);
            text->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
            text->setText(QStringLiteral("\u25bc ") + l.label);
        } else {
            // Goes back to temperature coordinates, since the label may have been at an edge
            // before.
            text->position->setTypeY(QCPItemPosition::ptPlotCoords);
            text->position->setCoords(0.995, l.value);
            text->setPositionAlignment(Qt::AlignRight | (l.high ? Qt::AlignBottom : Qt::AlignTop));
            text->setText(l.label);
        }
    }
}

// Finds the row with the nearest key by binary search, which relies on keys that rise with the
// row. With keys 0, 10 and 20, a key of 14 stops at the row of 20 and then picks 10 as the closer
// one; a tie at 15 goes to the older row. Keys beyond either end give the end row.
std::optional<std::size_t> TrendView::rowNear(double key) const {
    const std::size_t n = m_history.recentSize();
    if (n == 0) return std::nullopt;
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {  // the first row at or after key
        const std::size_t mid = lo + (hi - lo) / 2;
        if (m_history.key(mid) < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == n) return n - 1;
    if (lo > 0 && key - m_history.key(lo - 1) <= m_history.key(lo) - key) return lo - 1;
    return lo;
}

void TrendView::setCursor(double key, int trace) {
    m_cursorAt = key;
    // Without traces the upper bound is held at 0, as clamp needs bounds in order.
    m_cursorTrace = std::clamp(trace, 0, std::max(m_history.traceCount() - 1, 0));
    updateCursor();
}

std::optional<double> TrendView::cursorKey() const {
    if (std::isnan(m_cursorAt)) return std::nullopt;
    return m_cursorAt;
}

QString TrendView::readoutText() const {
    return m_readout->text();
}

// The cursor is kept as a time, not as a row number, and looked up anew at each call, so it stays
// at its moment when the row numbers shift. Once that moment is older than the exact rows, the
// oldest of them is read.
void TrendView::updateCursor() {
    const std::optional<std::size_t> row =
        std::isnan(m_cursorAt) ? std::nullopt : rowNear(m_cursorAt);
    const bool have = row.has_value() && m_cursorTrace < static_cast<int>(m_traceInfo.size()) &&
                      m_cursorTrace < m_history.traceCount();
    QString text;
    if (!have) {
        text =
            tr("Point at the chart, or give it the focus and use the arrow keys, to read a "
               "value.");
        m_cursorLine->setVisible(false);
        m_cursorDot->setVisible(false);
        m_plot->setAccessibleDescription(m_plotHelp);
    } else {
        const double key = m_history.key(*row);
        const float v = m_history.value(m_cursorTrace, *row);
        const TrendTrace& trace = m_traceInfo[static_cast<std::size_t>(m_cursorTrace)];
        QString value;
        if (std::isnan(v)) {
            value = tr("no point");
        } else if (v <= kMarkerLimit) {
            // Below -999.5 the marker reads as "no reading", and from there up to -900 as
            // "silent".
            value = v < -999.5f ? tr("no reading") : tr("silent");
        } else {
            value = QString::asprintf("%.1f", double(v));
            if (!trace.unit.isEmpty()) value += QStringLiteral(" ") + trace.unit;
        }
        text = tr("%1, %2: %3")
                   .arg(TrendClockTicker::clockText(m_history.wallAt(key), false),
                        trace.name.isEmpty()
                            ? QStringLiteral("CH %1").arg(trace.channelNumber)
                            : QStringLiteral("CH %1 %2").arg(trace.channelNumber).arg(trace.name),
                        value);
        m_cursorLine->point1->setCoords(key, 0);
        m_cursorLine->point2->setCoords(key, 1);
        m_cursorLine->setVisible(true);
        const bool onChart = !std::isnan(v) && v > kMarkerLimit;
        // A marker or gap has no place on the temperature axis, so the dot is hidden and parked at
        // 0, while the line still shows the time.
        m_cursorDot->position->setCoords(key, onChart ? v : 0.0);
        m_cursorDot->setPen(QPen(trace.color.lighter(130), 2));
        m_cursorDot->setVisible(onChart);
        m_plot->setAccessibleDescription(text);
    }
    if (m_readout->text() != text) {
        m_readout->setText(text);
        m_readout->setAccessibleDescription(text);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Without a cursor it starts at the newest row. Otherwise the target is clamped to the rows held,
// so ten steps back from row 3 end at row 0, and a step as long as the history reaches an end.
void TrendView::moveCursorBy(long rows) {
    const std::size_t n = m_history.recentSize();
    if (n == 0) return;
    std::optional<std::size_t> row = std::isnan(m_cursorAt) ? std::nullopt : rowNear(m_cursorAt);
    long target = row ? static_cast<long>(*row) + rows : static_cast<long>(n) - 1;
    target = std::clamp<long>(target, 0, static_cast<long>(n) - 1);
    m_cursorAt = m_history.key(static_cast<std::size_t>(target));
    // Needs the new m_cursorAt, so it follows the assignment.
    keepCursorInView();
    updateCursor();
}

// Shifts the time axis without changing its width, leaving a tenth of it beyond the cursor. With
// 100 to 200 shown, a cursor at 50 gives 40 to 140 and one at 250 gives 160 to 260.
void TrendView::keepCursorInView() {
    const QCPRange shown = m_plot->xAxis->range();
    if (m_cursorAt >= shown.lower && m_cursorAt <= shown.upper) return;
    // Looking at the cursor's time stops the scrolling.
    setPaused(true);
    const double width = shown.size();
    const double lower =
        m_cursorAt < shown.lower ? m_cursorAt - width * 0.1 : m_cursorAt - width * 0.9;
    m_plot->xAxis->setRange(lower, lower + width);
}

// Returning true keeps a handled key from the plot; other keys and events take their usual way.
bool TrendView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_plot || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
    const long step = shift ? 10 : 1;
    switch (key->key()) {
        case Qt::Key_Left:
            moveCursorBy(-step);
            return true;
        case Qt::Key_Right:
            moveCursorBy(step);
            return true;
        case Qt::Key_Home:
            moveCursorBy(-static_cast<long>(m_history.recentSize()));
            return true;
        case Qt::Key_End:
            moveCursorBy(static_cast<long>(m_history.recentSize()));
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // No traces means nothing to choose from, and the remainder below would divide by
            // zero.
            if (m_history.traceCount() == 0) return true;
            if (std::isnan(m_cursorAt)) {
                moveCursorBy(0);
            }
            // Adding the count keeps the sum from going negative: with three traces, Up from trace
            // 0 gives (0 - 1 + 3) % 3 = 2, the last one.
            m_cursorTrace =
                (m_cursorTrace + (key->key() == Qt::Key_Down ? 1 : -1) + m_history.traceCount()) %
                m_history.traceCount();
            updateCursor();
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TrendView::setRate(double seconds) {
    m_rate->showStored(static_cast<float>(seconds));
}

void TrendView::closeEvent(QCloseEvent* event) {
    // The owner discards the window; until then it stays as it is.
    event->ignore();
    // The same signal as the Close button's, so both ways of closing reach the owner alike.
    emit closeRequested();
}

}  // namespace tvx
