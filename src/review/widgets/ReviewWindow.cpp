/*
 * Shows one ReviewLog as a chart with a cursor, a table of the values at it, a channel list and a
 * summary, and exports the view as PNG, SVG or CSV. The range of the x axis, the cursor row and
 * the shown flags are the state the rest follows. A changed x range starts a timer through
 * scheduleRefresh(); refreshNow() then tells the log about the view, rebuilds the summary and fits
 * the temperature axis from it, in that order. Row numbers hold only until the log loads other
 * rows, so the cursor is carried across a load by its time.
 */
#include "review/widgets/ReviewWindow.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "graph/widgets/PlotColors.h"
#include "graph/widgets/TrendClockTicker.h"
#include "graph/widgets/TrendTraces.h"
#include "platform/Dialogs.h"
#include "review/CsvExport.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

const QColor kCursorColor(0xff, 0xff, 0xff);
// Counted from the last change of the range, so the summary is worked out when a drag or a turn of
// the wheel pauses, not at each step of it.
constexpr int kRefreshDelayMs = 120;
// How often a review that loads what it shows is asked whether it is done.
constexpr int kLoadPollMs = 40;

// One entry of the span box; 0 seconds stands for the whole run, which setSpan() hands to
// showWholeRun().
struct SpanChoice {
    const char* text;
    double seconds;
};
// "Whole run" has to stay first, since showWholeRun() selects index 0. The other entries are found
// by their seconds, so their order is free.
constexpr std::array<SpanChoice, 9> kSpans = {{
    {"Whole run", 0},
    {"1 min", 60},
    {"5 min", 300},
    {"10 min", 600},
    {"30 min", 1800},
    {"1 h", 3600},
    {"4 h", 14400},
    {"12 h", 43200},
    {"24 h", 86400},
}};

// Colours come as 0xRRGGBB without alpha; setting the top byte makes them opaque, so 0xFF8000
// becomes 0xFFFF8000.
QColor colorOf(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb));
}

// The pixmap has the icon size set on the channel list, so it is not scaled there. The one-pixel
// outline adds one to the rectangle's 27, filling the 28 pixels.
QIcon swatchIcon(const QColor& color) {
    QPixmap pixmap(28, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.setBrush(color);
    p.drawRect(QRect(0, 1, 27, 13));
    return QIcon(pixmap);
}

// "2015-03-25 14:02:07".
QString timeText(double wallSeconds) {
    // Relies on isoText() putting the date in the first ten characters, so that index 10 is the
    // separator before the time.
    QString iso = QString::fromStdString(isoText(wallSeconds));
    iso[10] = QLatin1Char(' ');
    return iso;
}

// A float from the log can also stand for a state without a number; such a state becomes words,
// with no unit. A reading of 21.456 with unit "C" gives "21.46 C".
QString valueText(float v, const std::string& unit = {}) {
    switch (valueState(v)) {
        case ValueState::NoReading:
            return QObject::tr("no reading");
        case ValueState::Silent:
            return QObject::tr("silent");
        case ValueState::NotLogged:
            return QObject::tr("not logged");
        case ValueState::Reading:
            break;
    }
    const QString number = QString::number(double(v), 'f', 2);
    return unit.empty() ? number : number + QLatin1Char(' ') + QString::fromStdString(unit);
}

// "1 row", "720 rows".
QString rowsText(std::size_t n) {
    return n == 1 ? QObject::tr("1 row") : QObject::tr("%1 rows").arg(n);
}

QString fileMessage(const QString& what, const QString& path) {
    return QObject::tr("%1 written to %2").arg(what, QDir::toNativeSeparators(path));
}

}  // namespace

// The order matters: the chart and its traces come first, then the panels, and the first refresh
// last, because showWholeRun() uses the span box and refreshNow() writes to the notes, the summary
// box and the axis boxes.
ReviewWindow::ReviewWindow(std::unique_ptr<ReviewLog> log, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(std::move(log)), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("reviewWindow"));
    // Closing the window deletes it together with its log.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QString::fromStdString(m_log->title());
    setWindowTitle(tr("Review: %1").arg(title));
    // One flag per channel, under the same index as channels(). The list in buildSide() starts
    // with every box checked to match.
    m_shown.assign(m_log->channels().size(), true);

    m_plot = named(new QCustomPlot(this), "reviewPlot", tr("Logged temperatures chart"));
    m_plot->setAccessibleDescription(
        tr("Left and Right move the cursor (Shift: ten rows), Home and End go to the first and "
           "last row, Page Up and Page Down pan, plus and minus zoom, 0 shows the whole run"));
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_plot->setMinimumSize(360, 240);
    m_plot->setBackground(palette().color(QPalette::Window));
    m_plot->axisRect()->setBackground(kPlotBackground);
    m_plot->setPlottingHint(QCP::phCacheLabels, true);
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Mouse and wheel act on the time axis alone; the temperature axis changes through
    // setValueRange().
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TrendClockTicker(m_log->history())));
    m_plot->xAxis->setLabel(tr("Time"));
    // Each unit is named once, in the order of the channels, so a log that mixes two units shows
    // both on the axis.
    QStringList units;
    for (const ReviewChannel& c : m_log->channels()) {
        const QString unit = QString::fromStdString(c.unitText());
        if (!unit.isEmpty() && !units.contains(unit)) units << unit;
    }
    m_plot->yAxis->setLabel(units.isEmpty()
                                ? tr("Temperature")
                                : tr("Temperature (%1)").arg(units.join(QStringLiteral(", "))));
    for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis}) {
        axis->grid()->setPen(QPen(kGridColor, 1, Qt::DotLine));
        axis->grid()->setSubGridPen(QPen(kSubGridColor, 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(true);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    m_traces = new TrendTraces(m_plot->xAxis, m_plot->yAxis, m_log->history());
    m_traces->setBackground(kPlotBackground);
    std::vector<QColor> colors;
    for (const ReviewChannel& c : m_log->channels()) colors.push_back(colorOf(c.color));
    m_traces->setColors(std::move(colors));
    // Up to 16 channels get lines two pixels wide; from 17 on they are drawn with one.
    m_traces->setLineWidth(m_log->channels().size() <= 16 ? 2 : 1);
    // The plot owns its items, so the pointer is kept for moving and hiding the line, not for
    // deleting it.
    m_cursorLine = new QCPItemStraightLine(m_plot);
    m_cursorLine->setPen(QPen(kCursorColor, 1, Qt::DashLine));
    // In plot coordinates the line stays at its time while the axis moves. updateCursor() gives
    // both points the same x, which makes the line vertical whatever the temperature range is.
    m_cursorLine->point1->setType(QCPItemPosition::ptPlotCoords);
    m_cursorLine->point2->setType(QCPItemPosition::ptPlotCoords);
    m_cursorLine->setSelectable(false);
    // Brings the plot's key presses to eventFilter().
    m_plot->installEventFilter(this);
    m_plot->setToolTip(
        tr("Click to place the cursor; drag or turn the wheel to move and zoom "
           "the time axis"));

    // A click places the cursor; a drag moves the time axis.
    connect(m_plot, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* e) { m_pressAt = e->pos(); });
    connect(m_plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
        // A few pixels of shake still count as a click: 3 across and 1 down make 4 and place the
        // cursor, 3 and 2 make 5 and count as a drag.
        if ((e->pos() - m_pressAt).manhattanLength() > 4 || m_log->rowCount() == 0) return;
        setCursorRow(m_log->rowNear(m_plot->xAxis->pixelToCoord(e->pos().x())));
    });
    // Dragging, the wheel and setVisibleRange() all end in this signal, so none of them has to ask
    // for a refresh itself.
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { scheduleRefresh(); });

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &ReviewWindow::refreshNow);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_plot, 1);
    leftLayout->addWidget(buildBottom());
    splitter->addWidget(left);
    splitter->addWidget(buildSide());
    // Extra width goes to the chart; the side panel keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_notes = named(new QLabel(this), "reviewNotes", tr("About this log"));
    m_notes->setWordWrap(true);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    showNotes();
    if (m_log->stoppedEarly()) m_notes->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_notes);
    layout->addWidget(splitter, 1);

    m_message = named(new QLabel(this), "reviewMessage", tr("Last export"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* close = named(new QPushButton(tr("Close"), this), "reviewClose", tr("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* foot = new QHBoxLayout;
    foot->addWidget(m_message, 1);
    foot->addWidget(close);
    layout->addLayout(foot);

    // Alarm transitions: dotted lines across the chart at their times.
    for (const ReviewMark& mark : m_log->marks()) {
        auto* line = new QCPItemStraightLine(m_plot);
        line->setPen(QPen(colorOf(mark.color), 1, Qt::DotLine));
        line->point1->setType(QCPItemPosition::ptPlotCoords);
        line->point2->setType(QCPItemPosition::ptPlotCoords);
        // The y values 0 and 1 are just two different points on the same vertical; the line runs
        // over the full height of the chart.
        line->point1->setCoords(mark.key, 0);
        line->point2->setCoords(mark.key, 1);
        line->setSelectable(false);
    }

    showWholeRun();
    // Run at once instead of after the delay, so the window opens with its summary and temperature
    // axis filled in. It also stops the timer that showWholeRun() has just started.
    refreshNow();
    // Asked after the refresh, which may have loaded the first rows. Without rows setCursorRow()
    // would do nothing, and the updateCursor() below writes "no rows" into the table.
    if (m_log->rowCount() > 0) setCursorRow(0);
    updateCursor();
}

// The first line is the log's own text on what is loaded, if it has one, else the row count and
// the files, such as "720 rows from a.tem ... c.tem (3 files)". The second form takes front() and
// back(), so files() must not be empty there. refreshNow() calls this again while a load runs.
void ReviewWindow::showNotes() {
    QStringList notes;
    const std::string loaded = m_log->loadedText();
    if (!loaded.empty()) {
        notes << QString::fromStdString(loaded);
    } else {
        const std::vector<std::string> files = m_log->files();
        notes << tr("%1 from %2")
                     .arg(rowsText(m_log->rowCount()))
                     .arg(QString::fromStdString(
                         files.size() == 1 ? files.front()
                                           : files.front() + " ... " + files.back() + " (" +
                                                 std::to_string(files.size()) + " files)"));
    }
    for (const std::string& n : m_log->notes()) notes << QString::fromStdString(n);
    m_notes->setText(notes.join(QLatin1Char('\n')));
    // Repeated as the accessible description, so a screen reader gets the notes and not just the
    // label's name.
    m_notes->setAccessibleDescription(m_notes->text());
}

// Destroying m_log needs the complete ReviewLog type, which is included here.
ReviewWindow::~ReviewWindow() = default;

// Builds the cursor table, whose rows updateCursor() fills, and the channel list. A list row is
// used directly as the channel number, so the list must not be sorted or filtered.
QWidget* ReviewWindow::buildSide() {
    auto* side = new QWidget(this);
    side->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* tableCaption = new QLabel(tr("C&ursor"), side);
    m_table = named(new QTableWidget(0, 2, side), "reviewCursorTable", tr("Values at the cursor"));
    m_table->setHorizontalHeaderLabels({tr("Channel"), tr("Value")});
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets Tab leave the table for the next control instead of stepping through its cells.
    m_table->setTabKeyNavigation(false);
    tableCaption->setBuddy(m_table);
    layout->addWidget(tableCaption);
    layout->addWidget(m_table, 3);

    auto* channelCaption = new QLabel(tr("C&hannels shown"), side);
    m_channels = named(new QListWidget(side), "reviewChannels", tr("Channels shown"));
    m_channels->setIconSize(QSize(28, 16));
    for (std::size_t i = 0; i < m_log->channels().size(); ++i) {
        const ReviewChannel& c = m_log->channels()[i];
        auto* item = new QListWidgetItem(swatchIcon(colorOf(c.color)),
                                         QString::fromStdString(c.label()), m_channels);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
        item->setToolTip(tr("Instrument %1 (%2), channel %3")
                             .arg(c.instrument)
                             .arg(QString::fromStdString(c.serial))
                             .arg(c.channel));
    }
    // Connected after the list is filled, so the initial check marks do not call
    // setChannelShown().
    connect(m_channels, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        setChannelShown(m_channels->row(item), item->checkState() == Qt::Checked);
    });
    channelCaption->setBuddy(m_channels);
    layout->addWidget(channelCaption);
    layout->addWidget(m_channels, 2);
    auto* allNone = new QHBoxLayout;
    auto* all = named(new QPushButton(tr("Show all"), side), "reviewShowAll", tr("Show all"));
    auto* none = named(new QPushButton(tr("Hide all"), side), "reviewHideAll", tr("Hide all"));
    for (auto [button, shown] : {std::pair{all, true}, std::pair{none, false}}) {
        // The init capture gives each button its own copy of the flag, which outlives the loop.
        connect(button, &QPushButton::clicked, this, [this, shown = shown] {
            // Each changed channel restarts the same refresh timer, so the summary is worked out
            // once for the whole pass.
            for (int i = 0; i < m_channels->count(); ++i) setChannelShown(i, shown);
        });
        allNone->addWidget(button);
    }
    layout->addLayout(allNone);
    return side;
}

// Builds the axis controls, the summary box and the export row. The plot must exist already, as
// the slots connected here act on its axes.
QWidget* ReviewWindow::buildBottom() {
    auto* bottom = new QWidget(this);
    auto* layout = new QVBoxLayout(bottom);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* axes = new QHBoxLayout;
    auto* spanLabel = new QLabel(tr("&Span:"), bottom);
    m_span = named(new QComboBox(bottom), "reviewSpan", tr("Time span shown"));
    for (const SpanChoice& s : kSpans) m_span->addItem(tr(s.text), s.seconds);
    // activated() comes from a choice by the user and not from setCurrentIndex(), so
    // showWholeRun() and setSpan() can update the box without being called back.
    connect(m_span, &QComboBox::activated, this,
            [this](int index) { setSpan(m_span->itemData(index).toDouble()); });
    spanLabel->setBuddy(m_span);
    axes->addWidget(spanLabel);
    axes->addWidget(m_span);
    auto* whole =
        named(new QPushButton(tr("&Whole run"), bottom), "reviewWholeRun", tr("Whole run"));
    connect(whole, &QPushButton::clicked, this, &ReviewWindow::showWholeRun);
    axes->addWidget(whole);
    axes->addSpacing(16);
    m_auto = named(new QCheckBox(tr("&Automatic temperature axis"), bottom), "reviewAutoRange",
                   tr("Automatic temperature axis"));
    // Checked before the connection is made: setAutoRange() uses m_min and m_max, which are
    // created further down.
    m_auto->setChecked(true);
    connect(m_auto, &QCheckBox::toggled, this, &ReviewWindow::setAutoRange);
    axes->addWidget(m_auto);
    const auto spin = [bottom](const char* name, const QString& accessible) {
        auto* box = named(new QDoubleSpinBox(bottom), name, accessible);
        box->setRange(-1000.0, 5000.0);
        box->setDecimals(1);
        box->setSingleStep(5.0);
        // Without this, typing 150 would set the axis to 1 and then 15 on the way.
        box->setKeyboardTracking(false);
        // Matches the checked automatic box; setAutoRange() enables the boxes when it is switched
        // off.
        box->setEnabled(false);
        return box;
    };
    m_min = spin("reviewMin", tr("Temperature axis minimum"));
    m_max = spin("reviewMax", tr("Temperature axis maximum"));
    auto* minLabel = new QLabel(tr("Mi&n:"), bottom);
    minLabel->setBuddy(m_min);
    auto* maxLabel = new QLabel(tr("Ma&x:"), bottom);
    maxLabel->setBuddy(m_max);
    // Either box sends both values, so that setValueRange() can compare them. While the axis is
    // automatic the boxes merely display it.
    const auto commit = [this] {
        if (!m_autoRange) setValueRange(m_min->value(), m_max->value());
    };
    connect(m_min, &QDoubleSpinBox::valueChanged, this, commit);
    connect(m_max, &QDoubleSpinBox::valueChanged, this, commit);
    axes->addWidget(minLabel);
    axes->addWidget(m_min);
    axes->addWidget(maxLabel);
    axes->addWidget(m_max);
    axes->addStretch(1);
    layout->addLayout(axes);

    auto* summaryCaption = new QLabel(tr("Su&mmary of the visible range"), bottom);
    m_summaryBox =
        named(new QPlainTextEdit(bottom), "reviewSummary", tr("Summary of the visible range"));
    m_summaryBox->setReadOnly(true);
    m_summaryBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summaryBox->setMaximumHeight(120);
    m_summaryBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    summaryCaption->setBuddy(m_summaryBox);
    layout->addWidget(summaryCaption);
    layout->addWidget(m_summaryBox);

    auto* exports = new QGroupBox(tr("Export"), bottom);
    auto* row = new QHBoxLayout(exports);
    const auto size = [exports](const char* name, const QString& accessible, int value) {
        auto* box = named(new QSpinBox(exports), name, accessible);
        // The range has to come before the value, because a new spin box stops at 99 and would cut
        // 1600 down to that. The upper bound limits the PNG image to 8000 × 8000 × 4 bytes, 256
        // million.
        box->setRange(200, 8000);
        box->setValue(value);
        box->setSuffix(QObject::tr(" px"));
        return box;
    };
    m_width = size("reviewExportWidth", tr("Chart width for export"), 1600);
    m_height = size("reviewExportHeight", tr("Chart height for export"), 900);
    auto* widthLabel = new QLabel(tr("W&idth:"), exports);
    widthLabel->setBuddy(m_width);
    auto* heightLabel = new QLabel(tr("H&eight:"), exports);
    heightLabel->setBuddy(m_height);
    row->addWidget(widthLabel);
    row->addWidget(m_width);
    row->addWidget(heightLabel);
    row->addWidget(m_height);
    // `kind` is captured as a bare pointer and read at each click, so it must be a string literal
    // or live as long as the button. The accessible name is the text without its shortcut mark:
    // "S&VG..." becomes "SVG...".
    const auto button = [this, exports, row](const QString& text, const char* name,
                                             const char* kind) {
        auto* b =
            named(new QPushButton(text, exports), name, QString(text).remove(QLatin1Char('&')));
        connect(b, &QPushButton::clicked, this, [this, kind] { chooseAndExport(kind); });
        row->addWidget(b);
    };
    button(tr("&PNG..."), "reviewExportPng", "png");
    button(tr("S&VG..."), "reviewExportSvg", "svg");
    row->addSpacing(16);
    // The order counts: chooseAndExport() takes index 1 as the whole run.
    m_csvRange = named(new QComboBox(exports), "reviewCsvRange", tr("Rows of the CSV export"));
    m_csvRange->addItem(tr("Visible range"));
    m_csvRange->addItem(tr("Whole run"));
    auto* csvLabel = new QLabel(tr("CSV &rows:"), exports);
    csvLabel->setBuddy(m_csvRange);
    row->addWidget(csvLabel);
    row->addWidget(m_csvRange);
    button(tr("&CSV..."), "reviewExportCsv", "csv");
    row->addStretch(1);
    layout->addWidget(exports);
    return bottom;
}

// The axis itself holds the visible range. No copy is kept, so a drag or the wheel leaves nothing
// to synchronise.
double ReviewWindow::visibleLower() const {
    return m_plot->xAxis->range().lower;
}

double ReviewWindow::visibleUpper() const {
    return m_plot->xAxis->range().upper;
}

// Sets the time axis; the refresh follows from the axis signal.
void ReviewWindow::setVisibleRange(double lower, double upper) {
    // Written as a negation so that an `upper` that is not a number is caught too. An empty or
    // reversed range becomes one second long.
    if (!(upper > lower)) upper = lower + 1.0;
    m_plot->xAxis->setRange(lower, upper);
    // Queued, so several changes within one pass of the event loop are drawn once.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void ReviewWindow::showWholeRun() {
    m_span->setCurrentIndex(0);
    const auto [first, last] = m_log->extent();
    // One percent on each side, but at least half a second: a run of 3600 s gets 36 s, and a log
    // with a single row still gets a range one second wide.
    const double margin = std::max((last - first) * 0.01, 0.5);
    setVisibleRange(first - margin, last + margin);
}

// Centres the span on the cursor, even if the cursor was out of view: with the cursor at 1000, 600
// seconds show 700 to 1300. A span that is not in the box is applied all the same and leaves the
// box as it was.
void ReviewWindow::setSpan(double seconds) {
    const int index = m_span->findData(seconds);
    if (index >= 0) m_span->setCurrentIndex(index);
    if (seconds <= 0) {
        showWholeRun();
        return;
    }
    const double centre = m_log->rowCount() > 0 ? m_log->rowKey(m_cursorRow)
                                                : 0.5 * (visibleLower() + visibleUpper());
    setVisibleRange(centre - seconds / 2, centre + seconds / 2);
}

// Keeps the cursor at the same place on the screen, or the middle of the view when the cursor is
// outside it. With 0 to 100 shown, the cursor at 25 and a factor of 0.5, the span becomes 50 and
// `left` is 0.25, giving 12.5 to 62.5.
void ReviewWindow::zoom(double factor) {
    const double lower = visibleLower();
    const double upper = visibleUpper();
    double centre = 0.5 * (lower + upper);
    if (m_log->rowCount() > 0) {
        const double k = m_log->rowKey(m_cursorRow);
        if (k >= lower && k <= upper) centre = k;
    }
    // The view does not get narrower than one second.
    const double span = std::max((upper - lower) * factor, 1.0);
    const double left = (centre - lower) / (upper - lower);
    setVisibleRange(centre - span * left, centre + span * (1.0 - left));
}

// Moves the view by a share of its width, negative for earlier: 0.5 turns 0 to 100 into 50 to 150.
// The cursor stays on its row and may go out of view.
void ReviewWindow::pan(double shareOfSpan) {
    const double shift = (visibleUpper() - visibleLower()) * shareOfSpan;
    setVisibleRange(visibleLower() + shift, visibleUpper() + shift);
}

// A row past the end becomes the last one; with no rows nothing changes.
void ReviewWindow::setCursorRow(std::size_t row) {
    if (m_log->rowCount() == 0) return;
    m_cursorRow = std::min(row, m_log->rowCount() - 1);
    // Kept in view: the view follows a cursor that leaves it.
    const double k = m_log->rowKey(m_cursorRow);
    const double lower = visibleLower();
    const double upper = visibleUpper();
    if (k < lower || k > upper) {
        // The span is kept and the cursor put in the middle: with 0 to 100 shown and the cursor at
        // 120, the view becomes 70 to 170.
        const double span = upper - lower;
        setVisibleRange(k - span / 2, k + span / 2);
    }
    updateCursor();
}

void ReviewWindow::moveCursor(long rows) {
    if (m_log->rowCount() == 0) return;
    // Signed, because row 3 minus 10 must give -7, which is then held at 0; unsigned arithmetic
    // would wrap round to a huge row number.
    const long target = static_cast<long>(m_cursorRow) + rows;
    setCursorRow(static_cast<std::size_t>(
        std::clamp<long>(target, 0, static_cast<long>(m_log->rowCount()) - 1)));
}

// Rebuilds the whole table: the time in row 0, then one row per shown channel. It has to run
// whenever the cursor, the loaded rows or the set of shown channels changes.
void ReviewWindow::updateCursor() {
    m_table->setRowCount(0);
    const std::vector<int> shown = shownChannels();
    m_table->setRowCount(static_cast<int>(shown.size()) + 1);
    // The table takes ownership of both items.
    const auto put = [this](int r, const QString& name, const QString& value) {
        auto* n = new QTableWidgetItem(name);
        auto* v = new QTableWidgetItem(value);
        v->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(r, 0, n);
        m_table->setItem(r, 1, v);
    };
    if (m_log->rowCount() == 0) {
        put(0, tr("Time"), tr("no rows"));
        return;
    }
    ReviewRow row;
    // A row can be in the index and still fail to be read. The line then moves to its time as
    // usual, the time cell says so and the value cells stay empty, as row.values must not be used.
    const bool ok = m_log->readRow(m_cursorRow, row);
    const double k = m_log->rowKey(m_cursorRow);
    m_cursorLine->point1->setCoords(k, 0);
    m_cursorLine->point2->setCoords(k, 1);
    put(0, tr("Time"), ok ? timeText(row.wallSeconds) : tr("cannot be read again"));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Values and channels are indexed by channel number, not by table row: with channels 0 and
        // 3 shown, channel 3 stands in table row 2.
        const auto c = static_cast<std::size_t>(shown[i]);
        put(static_cast<int>(i) + 1, QString::fromStdString(m_log->channels()[c].label()),
            ok ? valueText(row.values[c], m_log->channels()[c].unitText()) : QString());
        if (m_table->item(static_cast<int>(i) + 1, 0) != nullptr) {
            m_table->item(static_cast<int>(i) + 1, 0)
                ->setIcon(swatchIcon(colorOf(m_log->channels()[c].color)));
        }
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Reached both from a check mark and from the Show all and Hide all buttons, so it also brings the
// list item in line. A number that is no channel is ignored.
void ReviewWindow::setChannelShown(int channel, bool shown) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= m_shown.size()) return;
    const auto c = static_cast<std::size_t>(channel);
    if (QListWidgetItem* item = m_channels->item(channel)) {
        // Keeps itemChanged from calling this method again; the list still redraws, since its
        // model is not blocked.
        const QSignalBlocker block(m_channels);
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
    if (m_shown[c] == shown) return;
    m_shown[c] = shown;
    // A hidden channel keeps its place in the vector with a transparent colour, because colours
    // belong to traces by index; leaving it out would shift the colours of those after it.
    std::vector<QColor> colors;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        colors.push_back(m_shown[i] ? colorOf(m_log->channels()[i].color)
                                    : QColor(Qt::transparent));
    }
    m_traces->setColors(std::move(colors));
    updateCursor();
    // The summary and the automatic axis cover just the shown channels, so both have to be worked
    // out again.
    scheduleRefresh();
}

// Returns channel numbers in ascending order; the table, the summary, the legend and the CSV
// columns are built from this list.
std::vector<int> ReviewWindow::shownChannels() const {
    std::vector<int> shown;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i]) shown.push_back(static_cast<int>(i));
    }
    return shown;
}

// Called by the check box and also usable from code, hence the blocked signal while the box is
// brought in line.
void ReviewWindow::setAutoRange(bool automatic) {
    m_autoRange = automatic;
    {
        const QSignalBlocker block(m_auto);
        m_auto->setChecked(automatic);
    }
    m_min->setEnabled(!automatic);
    m_max->setEnabled(!automatic);
    if (automatic) {
        applyAutoRange();
    } else {
        // The boxes still hold the last automatic range, so switching to manual does not make the
        // chart jump.
        setValueRange(m_min->value(), m_max->value());
    }
}

void ReviewWindow::setValueRange(double min, double max) {
    // The minimum wins: 50 to 50 or 50 to 20 becomes 50 to 51.
    if (max <= min) max = min + 1.0;
    m_plot->yAxis->setRange(min, max);
    // Setting one box would otherwise send the new minimum with the old maximum back through this
    // method.
    const QSignalBlocker blockMin(m_min);
    const QSignalBlocker blockMax(m_max);
    m_min->setValue(min);
    m_max->setValue(max);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Returns a half-open pair: the first visible row and the one after the last. Both are equal when
// no row is visible.
std::pair<std::size_t, std::size_t> ReviewWindow::visibleRows() const {
    const std::size_t first = m_log->rowAtOrAfter(visibleLower());
    // The next larger double makes the upper edge inclusive. With rows at 0, 10, 20 and 30 and a
    // view from 10 to 20, the result is 1 and 3; searching for 20 itself would give 2 and drop the
    // row at 20.
    const std::size_t last = m_log->rowAtOrAfter(std::nextafter(visibleUpper(), 1e300));
    return {first, std::max(first, last)};
}

void ReviewWindow::scheduleRefresh() {
    // Starting a running timer sets it back to zero. The delay is passed each time because
    // refreshNow() uses the same timer with the shorter load interval.
    m_refresh.start(kRefreshDelayMs);
}

// Brings everything that depends on the view up to date. Fitting the temperature axis at the end
// starts no further refresh, since only the time axis is connected to the timer.
void ReviewWindow::refreshNow() {
    m_refresh.stop();
    // A review that loads what it shows may now load other rows: the cursor keeps its time.
    const bool hadRows = m_log->rowCount() > 0;
    // Must be read before viewChanged(), after which the same row number may mean another row.
    const double cursorKey = hadRows ? m_log->rowKey(m_cursorRow) : 0.0;
    const bool wasLoading = m_log->loading();
    if (m_log->viewChanged(visibleLower(), visibleUpper(), m_plot->axisRect()->width())) {
        // Row 0 if nothing is loaded, the row nearest to the old time if there was one, and the
        // middle of the view when these are the first rows.
        m_cursorRow = m_log->rowCount() == 0 ? 0
                      : hadRows             ? m_log->rowNear(cursorKey)
                                            : m_log->rowNear(0.5 * (visibleLower() + visibleUpper()));
        updateCursor();
    }
    // `wasLoading` gives one more update after the load has ended, so the notes do not stay on its
    // last interim text.
    if (m_log->loading() || wasLoading) showNotes();
    if (m_log->loading()) m_refresh.start(kLoadPollMs);
    // The summary comes first, because applyAutoRange() takes its minimum and maximum from
    // m_lastSums.
    refreshSummary();
    if (m_autoRange) applyAutoRange();
}

void ReviewWindow::refreshSummary() {
    const auto [first, last] = visibleRows();
    // One entry per channel, hidden ones included, so it is indexed by channel number below.
    const std::vector<ChannelSummary> sums = m_log->summary(first, last);
    QStringList lines;
    if (first < last) {
        ReviewRow a;
        ReviewRow b;
        // `last` is exclusive, so the final row shown is last - 1. If either row cannot be read,
        // the line with the times is left out and the channels are still listed.
        if (m_log->readRow(first, a) && m_log->readRow(last - 1, b)) {
            lines << tr("From %1 to %2, %3")
                         .arg(timeText(a.wallSeconds), timeText(b.wallSeconds),
                              rowsText(last - first));
        }
    } else {
        lines << tr("No row in the visible range.");
    }
    for (int c : shownChannels()) {
        const ChannelSummary& s = sums[static_cast<std::size_t>(c)];
        const ReviewChannel& channel = m_log->channels()[static_cast<std::size_t>(c)];
        const QString name = QString::fromStdString(channel.label());
        // Without a reading there is no minimum, maximum or mean to print.
        if (s.count == 0) {
            lines << tr("%1: no reading").arg(name);
            continue;
        }
        const std::string unit = channel.unitText();
        lines << tr("%1: min %2, max %3 at %4, mean %5")
                     .arg(name, valueText(s.min, unit), valueText(s.max, unit),
                          timeText(s.maxWallSeconds),
                          QString::number(s.mean, 'f', 2) +
                              (unit.empty() ? QString()
                                            : QLatin1Char(' ') + QString::fromStdString(unit)));
    }
    m_summary = lines.join(QLatin1Char('\n'));
    // Setting the text again would drop the user's selection and scroll position, so it is done
    // just when the text differs.
    if (m_summaryBox->toPlainText() != m_summary) m_summaryBox->setPlainText(m_summary);
    m_summaryBox->setAccessibleDescription(m_summary);
    m_lastSums = sums;
}

// Fits the temperature axis to the shown channels from the last summary. refreshSummary() must
// have run before, as m_lastSums needs an entry for every shown channel.
void ReviewWindow::applyAutoRange() {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (int c : shownChannels()) {
        const ChannelSummary& s = m_lastSums[static_cast<std::size_t>(c)];
        if (s.count == 0) continue;
        lo = std::min(lo, double(s.min));
        hi = std::max(hi, double(s.max));
    }
    // Still infinite the wrong way round when no shown channel has a reading; 0 to 100 is used
    // then and becomes -5 to 105 with the margin.
    if (!(hi >= lo)) {
        lo = 0;
        hi = 100;
    }
    // Five percent, but at least half a degree, then outwards to whole degrees: 20 to 40 gives 19
    // to 41, and a flat trace at 21.5 gives 21 to 22 instead of an empty range.
    const double margin = std::max((hi - lo) * 0.05, 0.5);
    setValueRange(std::floor(lo - margin), std::ceil(hi + margin));
}

// The text of the last refresh, which can lag behind the axis by the refresh delay.
QString ReviewWindow::summaryText() const {
    return m_summary;
}

void ReviewWindow::say(const QString& text) {
    m_message->setText(text);
    m_message->setAccessibleDescription(text);
}

// Names the source and the times of the first and last visible rows, not the edges of the axis,
// which may reach beyond the data. If these rows are missing or cannot be read, the title says
// there is no row.
QString ReviewWindow::exportTitle() const {
    const std::vector<std::string> files = m_log->files();
    QString source = QString::fromStdString(m_log->title());
    if (files.size() > 1) {
        source =
            tr("%1 … %2 (%3 files)")
                .arg(QString::fromStdString(files.front()), QString::fromStdString(files.back()))
                .arg(files.size());
    }
    const auto [first, last] = visibleRows();
    ReviewRow a;
    ReviewRow b;
    if (first < last && m_log->readRow(first, a) && m_log->readRow(last - 1, b)) {
        return tr("%1, %2 to %3").arg(source, timeText(a.wallSeconds), timeText(b.wallSeconds));
    }
    return tr("%1, no row in the range shown").arg(source);
}

// Lays out title, chart and legend from top to bottom, for PNG and SVG alike. The legend is
// measured first, because the chart gets the height that is left. At 1600 × 900 the margin is 16,
// the title font 28 pixels and the legend font 18.
void ReviewWindow::paintExport(QCPPainter& painter, int width, int height) {
    const QColor paper = palette().color(QPalette::Window);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillRect(QRect(0, 0, width, height), paper);
    const int margin = std::max(8, width / 100);

    QFont titleFont = font();
    titleFont.setPixelSize(std::clamp(height / 32, 13, 40));
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const int titleHeight = titleMetrics.height() + 2 * margin;

    // The legend: a swatch and the label of every channel shown, in rows.
    QFont legendFont = font();
    legendFont.setPixelSize(std::clamp(height / 48, 10, 28));
    const QFontMetrics legendMetrics(legendFont);
    const int swatch = legendMetrics.height();
    struct Entry {
        QString text;
        QColor color;
        int width;
    };
    // Filled completely before the rows below store pointers to its elements; adding an entry
    // later could move them.
    std::vector<Entry> entries;
    for (int c : shownChannels()) {
        const ReviewChannel& ch = m_log->channels()[static_cast<std::size_t>(c)];
        const QString text = QString::fromStdString(ch.label());
        // The width is two units for the colour box, then the text, then one unit of space before
        // the next entry.
        entries.push_back(
            {text, colorOf(ch.color), swatch * 2 + legendMetrics.horizontalAdvance(text) + swatch});
    }
    std::vector<std::vector<const Entry*>> rows(1);
    int used = margin;
    for (const Entry& e : entries) {
        // An entry wider than the image stays on a row of its own; without the check for an empty
        // row, a blank row would be put before it.
        if (used + e.width > width - margin && !rows.back().empty()) {
            rows.emplace_back();
            used = margin;
        }
        rows.back().push_back(&e);
        used += e.width;
    }
    const int lineHeight = swatch + swatch / 2;
    const int legendHeight =
        entries.empty() ? 0 : static_cast<int>(rows.size()) * lineHeight + margin;
    // The chart keeps at least 100 pixels, however many legend rows there are.
    const int plotHeight = std::max(height - titleHeight - legendHeight, 100);

    painter.setPen(ink);
    painter.setFont(titleFont);
    painter.drawText(QRect(margin, margin, width - 2 * margin, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, exportTitle());

    // The chart without the cursor, which belongs to the window.
    painter.save();
    // The plot draws from its own origin, so the origin is moved below the title.
    painter.translate(0, titleHeight);
    const bool cursorShown = m_cursorLine->visible();
    // Hidden just for this drawing and then put back as it was, without a replot of the window.
    m_cursorLine->setVisible(false);
    m_plot->toPainter(&painter, width, plotHeight);
    m_cursorLine->setVisible(cursorShown);
    painter.restore();

    // Set after restore(), which brings back the title font.
    painter.setFont(legendFont);
    int y = titleHeight + plotHeight + margin / 2;
    for (const std::vector<const Entry*>& row : rows) {
        int x = margin;
        for (const Entry* e : row) {
            painter.setPen(QPen(ink, 1));
            painter.setBrush(e->color);
            // The box is one and a half units wide and the text starts at two, within the width
            // reserved above.
            painter.drawRect(QRect(x, y + swatch / 4, swatch * 3 / 2, swatch / 2 + 1));
            painter.drawText(QRect(x + swatch * 2, y, e->width, swatch),
                             Qt::AlignLeft | Qt::AlignVCenter, e->text);
            x += e->width;
        }
        y += lineHeight;
    }
}

// Paints into an image of the given size, independent of the window's size. The message returned
// is also shown at the foot of the window, for success and failure alike.
QString ReviewWindow::exportPng(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // The image is null when its memory cannot be had; painting is skipped then and the failure
    // message follows.
    bool ok = !image.isNull();
    if (ok) {
        QCPPainter painter(&image);
        paintExport(painter, width, height);
        // The painter has to let go of the image before it is written.
        painter.end();
        QImageWriter writer(path, "png");
        // Stored inside the PNG as text, which must be set before write().
        writer.setText(QStringLiteral("Title"), exportTitle());
        ok = writer.write(image);
    }
    const QString text = ok ? fileMessage(tr("Chart (%1 × %2 pixels)").arg(width).arg(height), path)
                            : tr("The chart could not be written to %1").arg(path);
    say(text);
    return text;
}

// Uses the same painting as the PNG. File name, size and titles are set before begin(), since the
// generator does not take a new size or file once it is painting.
QString ReviewWindow::exportSvg(const QString& path, int width, int height) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(width, height));
    // Equal to the size, so one drawing unit is one pixel.
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setTitle(exportTitle());
    svg.setDescription(tr("Logged temperatures"));
    QCPPainter painter;
    bool ok = painter.begin(&svg);
    if (ok) {
        paintExport(painter, width, height);
        ok = painter.end();
    }
    // The file is looked at as well, since a painter that ended well does not prove that anything
    // reached the disk; a missing file has size 0.
    ok = ok && QFileInfo(path).size() > 0;
    const QString text = ok ? fileMessage(tr("Chart (%1 × %2, SVG)").arg(width).arg(height), path)
                            : tr("The chart could not be written to %1").arg(path);
    say(text);
    return text;
}

// Writes the rows from `first` up to but not including `last`, and just the shown channels, also
// when the whole run is asked for.
QString ReviewWindow::exportCsv(const QString& path, bool wholeRun) {
    std::size_t first = 0;
    std::size_t last = m_log->rowCount();
    if (!wholeRun) std::tie(first, last) = visibleRows();
    CsvFormat format;
    // Follows the user's locale: a decimal comma where that is the custom, and a point everywhere
    // else.
    format.decimalPoint = QLocale().decimalPoint() == QStringLiteral(",") ? ',' : '.';
    const CsvResult r = writeCsv(*m_log, first, last, shownChannels(), path.toStdString(), format);
    const QString text =
        r.error.empty()
            ? fileMessage(tr("%1 of CSV").arg(rowsText(r.rows)), path)
            : tr("The CSV file was not written: %1").arg(QString::fromStdString(r.error));
    say(text);
    return text;
}

QString ReviewWindow::defaultExportPath(const QString& extension) const {
    const std::vector<std::string> files = m_log->files();
    // Cuts off just the last suffix: a title of "run.01.tem" gives "run.01-review.png".
    const QString base = QFileInfo(QString::fromStdString(m_log->title())).completeBaseName();
    return base + QStringLiteral("-review.") + extension;
}

// Asks for a file and exports by kind; a cancelled dialog ends it without a message.
void ReviewWindow::chooseAndExport(const char* kind) {
    const QString ext = QString::fromLatin1(kind);
    FileRequest request;
    request.title = tr("Export %1").arg(ext.toUpper()).toStdString();
    request.defaultDirectory = QDir::homePath().toStdString();
    request.defaultName = defaultExportPath(ext).toStdString();
    request.filter = "*." + ext.toStdString();
    const std::optional<std::string> chosen = m_dialogs.selectFile(request);
    if (!chosen) return;
    QString path = QString::fromStdString(*chosen);
    // "chart.PNG" is kept and "chart.v2" becomes "chart.v2.png".
    if (!path.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive)) path += QLatin1Char('.') + ext;
    if (ext == QLatin1String("png")) {
        exportPng(path, m_width->value(), m_height->value());
    } else if (ext == QLatin1String("svg")) {
        exportSvg(path, m_width->value(), m_height->value());
    } else {
        exportCsv(path, m_csvRange->currentIndex() == 1);
    }
}

// Handles the keys pressed in the chart. Returning true keeps a handled key from the plot; other
// keys and events go on as usual.
bool ReviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_plot || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
    switch (key->key()) {
        case Qt::Key_Left:
            moveCursor(shift ? -10 : -1);
            return true;
        case Qt::Key_Right:
            moveCursor(shift ? 10 : 1);
            return true;
        case Qt::Key_Home:
            setCursorRow(0);
            return true;
        case Qt::Key_End:
            // Guards the subtraction, which would wrap round with no rows.
            setCursorRow(m_log->rowCount() > 0 ? m_log->rowCount() - 1 : 0);
            return true;
        case Qt::Key_PageUp:
            pan(-0.5);
            return true;
        case Qt::Key_PageDown:
            pan(0.5);
            return true;
        case Qt::Key_Plus:
        // On many keyboards plus is Shift and the equals key, so the plain key zooms in too.
        case Qt::Key_Equal:
            zoom(0.5);
            return true;
        case Qt::Key_Minus:
            // Undoes one step of plus, unless that step had reached the one-second limit.
            zoom(2.0);
            return true;
        case Qt::Key_0:
            showWholeRun();
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tvx
