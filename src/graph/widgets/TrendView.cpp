#include "graph/widgets/TrendView.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

struct SpanChoice {
    const char* text;
    double seconds;
};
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

std::size_t TrendView::historyRowsFor(double secondsPerPoint) {
    const double period = std::max(secondsPerPoint, kFastestPoint);
    return static_cast<std::size_t>(std::ceil(kDaySeconds / period - 1e-9));
}

QString TrendView::legendText(int channelNumber, const QString& name) {
    return QStringLiteral("CH:%1 - %2").arg(channelNumber).arg(name);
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
    m_plot->xAxis->setRange(0, m_span);
    m_traces = new TrendTraces(m_plot->xAxis, m_plot->yAxis, m_history);
    m_traces->setBackground(kPlotBackground);
    // Looking back with the mouse stops the scrolling; a double click follows again.
    connect(m_plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        if ((e->buttons() & Qt::LeftButton) != 0) setPaused(true);  // dragging the time axis
    });
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this] { setPaused(true); });
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this] { setPaused(false); });
    m_plot->setToolTip(
        tr("Drag or turn the wheel to look back in time; double-click to follow "
           "the newest points again"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(m_plot, 1);
    layout->addWidget(buildControls());
    updatePauseControls();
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
    connect(m_spanBox, &QComboBox::activated, this,
            [this](int index) { setTimeSpan(m_spanBox->itemData(index).toDouble()); });
    timeForm->addRow(tr("&Span:"), m_spanBox);
    m_pauseButton = new QPushButton(timeBox);
    m_pauseButton->setObjectName(QStringLiteral("trendPause"));
    m_pauseButton->setCheckable(true);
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
    trendForm->addRow(tr("&Rate:"), m_rate);
    trendForm->addRow(tr("Ma&ximum:"), m_max);
    trendForm->addRow(tr("Mi&nimum:"), m_min);
    connect(m_rate, &QDoubleSpinBox::valueChanged, this, &TrendView::rateCommitted);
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

void TrendView::setTraces(const std::vector<TrendTrace>& traces, std::size_t historyRows) {
    m_legend->clear();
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
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setHistoryRows(std::size_t rows) {
    m_history.setCapacity(rows);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::appendPoint(Clock::TimePoint when, const CalendarTime& clockTime,
                            std::span<const float> values) {
    if (m_history.empty()) m_origin = when;
    const double key = std::chrono::duration<double>(when - m_origin).count();
    const QCPRange shown = m_plot->xAxis->range();
    m_history.append(key, clockSeconds(clockTime), values);
    if (!m_paused) {
        followNewest();
    } else if (m_history.recentSize() > 1 &&
               m_history.key(m_history.recentSize() - 2) > shown.upper) {
        return;  // looking back: the new point is off the chart, as was the one before
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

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
    m_paused = paused;
    updatePauseControls();
    if (!m_paused) {
        followNewest();
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
    emit pausedChanged(m_paused);
}

void TrendView::updatePauseControls() {
    const QSignalBlocker block(m_pauseButton);
    m_pauseButton->setChecked(m_paused);
    m_pauseButton->setText(m_paused ? tr("Resume scrolling") : tr("Pause scrolling"));
    m_pauseButton->setAccessibleName(m_pauseButton->text());
    m_pauseNote->setText(m_paused ? tr("Paused: new points are still recorded.")
                                  : tr("Following the newest points."));
}

void TrendView::setTimeSpan(double seconds) {
    seconds = std::max(seconds, 0.0);
    if (seconds != m_span) {
        m_span = seconds;
        const int index = m_spanBox->findData(m_span);
        if (index >= 0) m_spanBox->setCurrentIndex(index);
    }
    if (m_paused && m_span > 0) {
        // Looking back: keep the right edge where the user left it.
        const double upper = m_plot->xAxis->range().upper;
        m_plot->xAxis->setRange(upper - m_span, upper);
    } else if (m_paused && !m_history.empty()) {
        m_plot->xAxis->setRange(m_history.firstKey(),
                                std::max(m_history.lastKey(), m_history.firstKey() + 1.0));
    } else {
        followNewest();
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setTemperatureRange(double max, double min) {
    m_plot->yAxis->setRange(min, max);
    const QSignalBlocker blockMax(m_max);
    const QSignalBlocker blockMin(m_min);
    m_max->setValue(max);
    m_min->setValue(min);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::setRate(double seconds) {
    m_rate->showStored(static_cast<float>(seconds));
}

void TrendView::closeEvent(QCloseEvent* event) {
    // The owner discards the window; until then it stays as it is.
    event->ignore();
    emit closeRequested();
}

}  // namespace tvx
