/*
 * Builds the trend window and the thermometer, digital and analog windows from the station's
 * records, and wires their signals to the feed. Opening runs in a fixed order: create the window,
 * store its pointer, set the feed's open flag, connect, fill, show, then ask the feed for the
 * first data. The feed's calls come back through the override methods, which find a window by its
 * stored pointer and do nothing when it is null. A channel list entry packs two numbers: divided
 * by kChannelsPerInstrument it gives the instrument's slot, and the remainder is the channel
 * within it.
 */
#include "graph/widgets/ViewManager.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "graph/TemperatureUnit.h"
#include "graph/ViewFeed.h"
#include "graph/widgets/TrendView.h"
#include "graph/widgets/ValueView.h"
#include "model/Station.h"

namespace tvx {

namespace {

// The mask keeps the low 24 bits, read as red, green and blue from the top: 0xFF8000 is red 255,
// green 128, blue 0. Anything stored above them is dropped, and fromRgb makes the colour opaque.
QColor channelColor(std::int32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

QString unitOf(const InstrumentRecords& r, int slot) {
    return QString::fromUtf8(temperatureUnitText(r.eeprom[slot].Unit));
}

// The trend's alarm thresholds, per entry of the channel list.
std::vector<TrendThresholds> thresholdsOf(const InstrumentRecords& r,
                                          const std::vector<int>& list) {
    // Built in list order without skipping an entry, so threshold i belongs to trace i of
    // OpenTrendView, which walks the same list.
    std::vector<TrendThresholds> thresholds;
    thresholds.reserve(list.size());
    for (int entry : list) {
        const DevFile& f = r.devFile[entry / kChannelsPerInstrument];
        const int ch = entry % kChannelsPerInstrument;
        thresholds.push_back({f.AlarmHigh[ch], f.AlarmLow[ch]});
    }
    return thresholds;
}

// The order in which a rebuild opens the open views again (see ViewHost).
constexpr std::array kRebuildOrder = {ViewKind::Trend, ViewKind::Thermometer, ViewKind::Analog,
                                      ViewKind::Digital};
// This compares the number of entries only; a kind listed twice in place of another would still
// compile.
static_assert(kRebuildOrder.size() == kViewCount, "a rebuild reopens every kind of view");

}  // namespace

ViewManager::ViewManager(ViewFeed& feed, QWidget* windowParent, QObject* parent)
    : QObject(parent), m_feed(feed), m_windowParent(windowParent) {}

// The QPointers are null for windows already destroyed, so nothing is deleted twice. The open
// flags are left as they are, since the feed may be gone by now.
ViewManager::~ViewManager() {
    // Windows owned by a parent go with it; the others go with their manager.
    if (m_trend && m_trend->parent() == nullptr) delete m_trend.data();
    for (auto& view : m_values) {
        if (view && view->parent() == nullptr) delete view.data();
    }
}

// Null both for a closed view and for Trend, whose window is held in m_trend; callers can pass any
// kind and test the result.
ValueView* ViewManager::valueView(ViewKind kind) const {
    return isValueView(kind) ? m_values[viewIndex(kind)].data() : nullptr;
}

bool ViewManager::isOpen(ViewKind kind) const {
    return isValueView(kind) ? !m_values[viewIndex(kind)].isNull() : !m_trend.isNull();
}

void ViewManager::setOpenFlag(ViewKind kind, bool open) {
    m_feed.setOpen(kind, open);
}

// Without the size the rectangle carries QSize(), which is invalid (-1 by -1). showAt tests for
// that and then restores the position alone.
QRect ViewManager::placeOf(const QWidget* window, bool withSize) {
    return QRect(window->pos(), withSize ? window->size() : QSize());
}

// A stored place wins over the screen: the window moves there and is resized only if the place has
// a valid size. Without a place, the size hint is used, cut to nine tenths of the available screen
// in each direction.
void ViewManager::showAt(QWidget* window, const std::optional<QRect>& place) {
    if (place) {
        if (place->size().isValid()) window->resize(place->size());
        window->move(place->topLeft());
    } else if (const QScreen* screen = window->screen()) {
        // As large as the view asks, up to most of the screen (Qt alone stops at two thirds).
        const QSize room = screen->availableSize() * 0.9;
        window->resize(window->sizeHint().boundedTo(room));
    }
    window->show();
    window->raise();
}

// deleteLater acts only once control is back in the event loop, so the window is hidden first to
// vanish at once.
void ViewManager::discard(QWidget* window) {
    if (window == nullptr) return;
    window->hide();
    window->deleteLater();  // it may be the sender of the signal being handled
}

void ViewManager::openView(ViewKind kind) {
    if (isValueView(kind)) {
        openValueView(kind);
    } else {
        OpenTrendView();
    }
}

// Open windows are closed and built anew because traces, page texts and the number of indicators
// are set when a window opens. Place and page must be read before the close, which clears the
// stored pointer. The digital view alone keeps its size; the others keep their position and are
// sized afresh for the new channels.
void ViewManager::rebuildOpenViews() {
    for (ViewKind kind : kRebuildOrder) {
        if (!isOpen(kind)) continue;
        if (isValueView(kind)) {
            const QRect place = placeOf(valueView(kind), kind == ViewKind::Digital);
            const int page = valueView(kind)->currentPage();
            closeValueView(kind);
            openValueView(kind, place);
            // The page looked at stays, when the new list still has it.
            if (ValueView* reopened = valueView(kind)) reopened->setCurrentPage(page);
        } else {
            const QRect place = placeOf(m_trend, false);
            CloseTrendView();
            OpenTrendView(place);
        }
    }
}

void ViewManager::closeAllViews() {
    CloseTrendView();
    for (const ViewDescription& v : kViews) {
        if (isValueView(v.kind)) closeValueView(v.kind);
    }
}

// --- Trend ---

void ViewManager::OpenTrendView(const std::optional<QRect>& place) {
    // A second request brings the open window to the front and ignores `place`, so a rebuild has
    // to close it first.
    if (m_trend) {
        m_trend->raise();
        m_trend->activateWindow();
        return;
    }
    const InstrumentRecords& r = m_feed.station().records;
    std::vector<TrendTrace> traces;
    traces.reserve(m_feed.GraphChannelList().size());
    QStringList units;
    for (int entry : m_feed.GraphChannelList()) {
        const int slot = entry / kChannelsPerInstrument;
        const int ch = entry % kChannelsPerInstrument;
        const DevFile& f = r.devFile[slot];
        // FirstChannel counts from zero and the shown number from one: with FirstChannel 16,
        // channel 0 is shown as 17. globalChannel uses the same sum for the value views.
        traces.push_back({channelColor(f.Color[ch]), f.FirstChannel + ch + 1,
                          QString::fromStdString(fixedText(f.Name[ch], sizeof f.Name[ch])),
                          unitOf(r, slot)});
        // Each unit is named once on the axis, in the order first met, however many traces share
        // it; empty units are left out.
        if (!traces.back().unit.isEmpty() && !units.contains(traces.back().unit))
            units << traces.back().unit;
    }
    auto* view = new TrendView(m_windowParent);
    // A tick counts as 0.1, so 20 ticks make a period of 2.0. A count of zero is taken as one,
    // which keeps the period above zero.
    const double period = std::max<std::uint32_t>(m_feed.trendTickCount(), 1) * 0.1;
    view->setTraces(traces, TrendView::historyRowsFor(period));
    view->setAxisUnit(units.join(QStringLiteral(", ")));
    view->setThresholds(thresholdsOf(r, m_feed.GraphChannelList()));
    // Stored before the feed is called below, because setTrendRange and plotTrendPoint ignore
    // calls while m_trend is null.
    m_trend = view;
    setOpenFlag(ViewKind::Trend, true);
    connect(view, &TrendView::closeRequested, this, &ViewManager::Close_trends);
    connect(view, &TrendView::rangeCommitted, this, [this](double max, double min) {
        m_feed.trends_max_min(static_cast<float>(max), static_cast<float>(min));
    });
    // The feed takes the new rate first, since the history length is worked out from the tick
    // count it reports afterwards.
    connect(view, &TrendView::rateCommitted, this, [this](double seconds) {
        m_feed.set_trends_rate(static_cast<float>(seconds));
        if (m_trend) {
            const double period = std::max<std::uint32_t>(m_feed.trendTickCount(), 1) * 0.1;
            m_trend->setHistoryRows(TrendView::historyRowsFor(period));
        }
    });
    connect(view, &TrendView::autoRangeCommitted, this,
            [this](bool automatic) { m_feed.setTrendAutoRange(automatic); });
    connect(view, &TrendView::spanCommitted, this,
            [this](double seconds) { m_feed.setTrendSpan(TrendView::storedSpan(seconds)); });
    const SettingsRecord& s = m_feed.station().settings.record;
    m_feed.SetTrendRange(s.TrendMax, s.TrendMin);
    // Stored as a float: exactly 1 switches the automatic range on, any other value leaves it off.
    view->setAutoRange(s.TrendAutoRange == 1.0f);
    view->setTimeSpan(TrendView::spanFromStored(s.TrendSpan));
    view->setRate(s.TrendRate);
    showAt(view, place);
    // Asked for last, when the window has its traces, thresholds, range and time span.
    m_feed.PlotTrendPoint();
}

// The pointer is cleared at once although the widget lives until the event loop deletes it, so
// OpenTrendView can build a new window straight away.
void ViewManager::CloseTrendView() {
    if (!m_trend) return;
    discard(m_trend);
    m_trend = nullptr;
    setOpenFlag(ViewKind::Trend, false);
}

void ViewManager::plotTrendPoint(const TrendPoint& point) {
    if (!m_trend) return;
    // Thresholds edited while the view is open show at the next point.
    m_trend->setThresholds(thresholdsOf(m_feed.station().records, m_feed.GraphChannelList()));
    m_trend->appendPoint(point.when, point.clockTime, point.values);
}

void ViewManager::setTrendRange(float max, float min) {
    if (m_trend) m_trend->setTemperatureRange(max, min);
}

// --- Thermometer, digital and analog ---

void ViewManager::openValueView(ViewKind kind, const std::optional<QRect>& place) {
    if (ValueView* open = valueView(kind)) {
        open->raise();
        open->activateWindow();
        return;
    }
    const std::vector<int>& list = m_feed.GraphChannelList();
    const int n = static_cast<int>(list.size());
    auto* view = new ValueView(kind, ValueView::variantFor(kind, n), m_windowParent);
    // Registered before the steps below, because showPage and refreshValueViews look the window up
    // through valueView.
    m_values[viewIndex(kind)] = view;
    setOpenFlag(kind, true);
    connect(view, &ValueView::closeRequested, this, [this, kind] { closeValueView(kind); });
    // The digital view has no limit controls, so the else branch stands for the analog view.
    connect(view, &ValueView::limitsCommitted, this, [this, kind](double max, double min) {
        if (kind == ViewKind::Thermometer) {
            m_feed.change_TH_mm(static_cast<float>(max), static_cast<float>(min));
        } else {
            m_feed.change_AN_mm(static_cast<float>(max), static_cast<float>(min));
        }
    });

    const SettingsRecord& s = m_feed.station().settings.record;
    if (kind == ViewKind::Thermometer) view->setScale(s.ThermoMax, s.ThermoMin);
    if (kind == ViewKind::Analog) view->setScale(s.AnalogMax, s.AnalogMin);
    // Every graphed channel is reached a page at a time; the first page is the one the
    // view opens on.
    const InstrumentRecords& r = m_feed.station().records;
    // With 40 channels on 16 indicators, `first` takes 0, 16 and 32 and the pages cover entries
    // 0–15, 16–31 and 32–39. An empty list gives no pages, and showPage then hides all the
    // indicators.
    const int perPage = view->variant();
    QStringList pages;
    for (int first = 0; first < n; first += perPage) {
        const int last = std::min(first + perPage, n) - 1;
        pages << ValueView::pageText(globalChannel(r, list[static_cast<std::size_t>(first)]),
                                     globalChannel(r, list[static_cast<std::size_t>(last)]));
    }
    view->setPages(pages);
    // Labels change before values; a refresh alone would write the new page's readings under the
    // old page's labels.
    connect(view, &ValueView::pageChanged, this, [this, kind] {
        showPage(kind);
        refreshValueViews();
    });
    showPage(kind);
    showAt(view, place);
    m_feed.RefreshValueViews();
}

int ViewManager::globalChannel(const InstrumentRecords& r, int entry) {
    return r.devFile[entry / kChannelsPerInstrument].FirstChannel + entry % kChannelsPerInstrument +
           1;
}

// Maps indicator i to list entry page * variant + i: on page 2 of a 16-indicator view, indicator 3
// shows entry 35. Positions past the end of the list are hidden. Values are not touched here;
// refreshValueViews supplies them.
void ViewManager::showPage(ViewKind kind) {
    ValueView* view = valueView(kind);
    if (view == nullptr) return;
    const std::vector<int>& list = m_feed.GraphChannelList();
    const InstrumentRecords& r = m_feed.station().records;
    const int first = view->currentPage() * view->variant();
    for (int i = 0; i < view->variant(); ++i) {
        const auto at = static_cast<std::size_t>(first + i);
        if (at >= list.size()) {
            view->hideChannel(i);
            continue;
        }
        const int entry = list[at];
        const int ch = entry % kChannelsPerInstrument;
        const DevFile& f = r.devFile[entry / kChannelsPerInstrument];
        const QString label =
            QStringLiteral("Ch %1 %2")
                .arg(globalChannel(r, entry))
                .arg(QString::fromStdString(fixedText(f.Name[ch], sizeof f.Name[ch])));
        view->showChannel(i, label, channelColor(f.Color[ch]));
    }
}

void ViewManager::closeValueView(ViewKind kind) {
    ValueView* view = valueView(kind);
    if (view == nullptr) return;
    discard(view);
    m_values[viewIndex(kind)] = nullptr;
    setOpenFlag(kind, false);
}

// Alarm marks are worked out for all pages, so an alarm on a page out of sight still shows on its
// button, while readings go only to the current page.
void ViewManager::refreshValueViews() {
    const auto& list = m_feed.GraphChannelList();
    const DisplayedReadings& readings = m_feed.station().display;
    for (const ViewDescription& v : kViews) {
        ValueView* view = valueView(v.kind);
        if (view == nullptr) continue;
        const int perPage = view->variant();
        for (int page = 0; page < view->pageCount(); ++page) {
            // Any state other than zero counts, above or below; one such channel marks the page,
            // and the mark is taken off again when none is left.
            bool alarm = false;
            for (int i = page * perPage; i < std::min((page + 1) * perPage, int(list.size())); ++i)
                alarm = alarm || readings.DisplayAlarmStates[static_cast<std::size_t>(
                                     list[static_cast<std::size_t>(i)])] != 0;
            view->setPageInAlarm(page, alarm);
        }
        const int first = view->currentPage() * perPage;
        // The last page may be part full: 40 entries at 16 a page leave 40 - 32 = 8 on page 2. A
        // result of zero or less simply skips the loop.
        const int shown = std::min(static_cast<int>(list.size()) - first, perPage);
        for (int i = 0; i < shown; ++i) {
            const int entry = list[static_cast<std::size_t>(first + i)];
            view->setReading(i, readings.DisplayReadings.values[entry],
                             readings.DisplayAlarmStates[static_cast<std::size_t>(entry)]);
        }
    }
}

void ViewManager::setThermometerScale(float max, float min) {
    if (ValueView* view = valueView(ViewKind::Thermometer)) view->setScale(max, min);
}

void ViewManager::setAnalogScale(float max, float min) {
    if (ValueView* view = valueView(ViewKind::Analog)) view->setScale(max, min);
}

}  // namespace tvx
