/*
 * Builds a window with a fixed grid of indicators of one kind, a page bar above it and a row of
 * controls below. The indicators are created once, hidden; the owner then shows and fills them by
 * index, and they are reused when the page turns. The window stores page texts, alarm flags and
 * the current page, but not which channel stands where: on pageChanged the owner has to supply the
 * new page's labels and readings. Changes by the user leave as signals, while limits set by the
 * owner are shown without being signalled back.
 */
#include "graph/widgets/ValueView.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "graph/widgets/DialGauge.h"
#include "graph/widgets/DigitalReadout.h"
#include "graph/widgets/Thermometer.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

const QColor kRed(0xff, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xff);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kGreen(0x00, 0xff, 0x00);

// Indicators per row of each panel variant.
int columnsOf(ViewKind kind, int variant) {
    // Thermometers stand in one row up to 8, and 16 make two rows of 8. Dials go 4 to a row, or 8
    // in the panel of 16; digital read-outs go 2 to a row up to 8 and 4 beyond.
    switch (kind) {
        case ViewKind::Thermometer:
            return std::min(variant, 8);
        case ViewKind::Analog:
            return variant == 16 ? 8 : 4;
        default:
            return variant <= 8 ? 2 : 4;
    }
}

}  // namespace

int ValueView::variantFor(ViewKind kind, int channels) {
    // Rounds up to the next panel size and stops at the largest: 20 channels give 32 for the
    // digital kind but 16 for the others.
    if (channels <= 4) return 4;
    if (channels <= 8) return 8;
    if (channels <= 16 || kind != ViewKind::Digital) return 16;
    return 32;
}

QString ValueView::pageText(int first, int last) {
    return first == last ? QStringLiteral("CH %1").arg(first)
                         : QStringLiteral("CH %1\u2013%2").arg(first).arg(last);
}

QColor ValueView::alarmColor(ViewKind kind, int alarmState) {
    // Any state from 1 up counts as high and any below 0 as low; only 0 falls through to the
    // kind's normal colour.
    if (alarmState >= 1) return kRed;
    if (alarmState < 0) return kBlue;
    return kind == ViewKind::Digital ? kGreen : kBlack;
}

QString ValueView::titleOf(ViewKind kind) {
    return tr(viewDescription(kind).name);
}

ValueView::ValueView(ViewKind kind, int variant, QWidget* parent)
    : QWidget(parent, Qt::Window), m_kind(kind) {
    setObjectName(QString::fromLatin1(viewDescription(kind).windowName));
    setWindowTitle(titleOf(kind));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    m_pageBar = new QWidget(this);
    m_pageBar->setObjectName(QStringLiteral("pageBar"));
    auto* pageRow = new QHBoxLayout(m_pageBar);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(4);
    m_pageBar->setVisible(false);
    layout->addWidget(m_pageBar);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("indicatorPanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kind == ViewKind::Digital ? 8 : 4);
    const int columns = columnsOf(kind, variant);
    for (int i = 0; i < variant; ++i) {
        ValueIndicator* indicator = nullptr;
        switch (kind) {
            case ViewKind::Thermometer:
                indicator = new Thermometer(panel);
                break;
            case ViewKind::Analog:
                indicator = new DialGauge(panel);
                break;
            default:
                indicator = new DigitalReadout(panel);
                break;
        }
        indicator->setObjectName(QStringLiteral("indicator%1").arg(i + 1));
        // Hidden explicitly, so that showing the window does not show it as well; showChannel
        // brings it up when a channel is assigned.
        indicator->setVisible(false);
        grid->addWidget(indicator, i / columns, i % columns);
        m_indicators.push_back(indicator);
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    layout->addWidget(panel, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    if (kind != ViewKind::Digital) {
        const auto limit = [this](const char* name, const QString& accessible) {
            auto* box = named(new QDoubleSpinBox(this), name, accessible);
            box->setRange(-1000.0, 5000.0);
            box->setDecimals(1);
            box->setSingleStep(5.0);
            box->setKeyboardTracking(false);  // commit on Enter, focus change or a step
            // Both boxes are read whichever one changed, so the signal carries the complete pair.
            // The connection comes after the range and decimals are set, and nothing changes a
            // value before m_max and m_min are both assigned below, so the handler finds neither
            // unset.
            connect(box, &QDoubleSpinBox::valueChanged, this,
                    [this] { emit limitsCommitted(m_max->value(), m_min->value()); });
            return box;
        };
        m_max = limit("scaleMax", tr("Scale maximum"));
        m_min = limit("scaleMin", tr("Scale minimum"));
        auto* maxCaption = new QLabel(tr("Ma&ximum:"), this);
        maxCaption->setBuddy(m_max);
        auto* minCaption = new QLabel(tr("Mi&nimum:"), this);
        minCaption->setBuddy(m_min);
        controls->addWidget(maxCaption);
        controls->addWidget(m_max);
        controls->addSpacing(12);
        controls->addWidget(minCaption);
        controls->addWidget(m_min);
    }
    controls->addStretch(1);
    m_close = named(new QPushButton(tr("Close"), this), "closeButton", tr("Close"));
    m_close->setMinimumWidth(90);
    connect(m_close, &QPushButton::clicked, this, &ValueView::closeRequested);
    controls->addWidget(m_close);
    layout->addLayout(controls);
}

ValueIndicator* ValueView::indicator(int i) const {
    // The methods that take an indicator index rely on this null to ignore an index outside the
    // panel.
    if (i < 0 || i >= variant()) return nullptr;
    return m_indicators[static_cast<std::size_t>(i)];
}

void ValueView::showChannel(int i, const QString& label, const QColor& channelColor) {
    ValueIndicator* ind = indicator(i);
    if (ind == nullptr) return;
    ind->setLabel(label);
    if (auto* readout = qobject_cast<DigitalReadout*>(ind)) {
        readout->setTextBackground(Qt::black);
        // State 0 gives the normal green, which clears an alarm colour left by the channel shown
        // here before; the next setReading sets the colour for the new one.
        readout->setTextColor(alarmColor(ViewKind::Digital, 0));
        readout->setChannelColor(channelColor);
    }
    ind->setVisible(true);
    // The hidden indicators of a row in use keep their place, so the columns stay in
    // line; rows with no channel fold away.
    const int columns = columnsOf(m_kind, variant());
    // The integer division finds the first indicator of the row: with 4 columns, i = 5 gives 4, so
    // indicators 4 to 7 are treated.
    const int rowStart = i / columns * columns;
    for (int j = rowStart; j < std::min(rowStart + columns, variant()); ++j) {
        ValueIndicator* other = m_indicators[static_cast<std::size_t>(j)];
        QSizePolicy policy = other->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        other->setSizePolicy(policy);
    }
}

void ValueView::hideChannel(int i) {
    // Only the visibility changes. A place that showChannel has reserved stays reserved, leaving a
    // gap instead of shifting the neighbours.
    if (ValueIndicator* ind = indicator(i)) ind->setVisible(false);
}

void ValueView::setPages(const QStringList& texts) {
    // Deleting a button also takes it out of the layout, so the caption and the stretch are all
    // that stay in the row for the next set of pages.
    for (QPushButton* b : m_pageButtons) delete b;
    m_pageButtons.clear();
    m_pageTexts = texts;
    m_pageAlarms.assign(static_cast<std::size_t>(texts.size()), false);
    // Back to the first page without pageChanged, so the caller has to fill that page itself.
    m_page = 0;
    const bool paged = texts.size() > 1;
    m_pageBar->setVisible(paged);
    setWindowTitle(paged ? QStringLiteral("%1 \u2013 %2").arg(titleOf(m_kind), texts.front())
                         : titleOf(m_kind));
    if (!paged) return;
    auto* row = static_cast<QHBoxLayout*>(m_pageBar->layout());
    auto* caption = m_pageBar->findChild<QLabel*>(QStringLiteral("pageCaption"));
    if (caption == nullptr) {
        caption = new QLabel(tr("Channels:"), m_pageBar);
        caption->setObjectName(QStringLiteral("pageCaption"));
        row->addWidget(caption);
        row->addStretch(1);
    }
    for (int p = 0; p < pageCount(); ++p) {
        auto* button = new QPushButton(m_pageBar);
        button->setObjectName(QStringLiteral("pageButton%1").arg(p + 1));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        // Toggled, not clicked: a screen reader's action toggles the button.
        connect(button, &QPushButton::toggled, this, [this, p](bool checked) {
            // Checking one button makes Qt uncheck the previous one, which also emits toggled;
            // only the button that became checked may turn the page.
            if (checked) setCurrentPage(p);
        });
        // The stretch is the row's last item, so inserting just before it keeps the buttons in
        // page order between the caption and the stretch.
        row->insertWidget(row->count() - 1, button);
        m_pageButtons.push_back(button);
        updatePageButton(p);
    }
    // Every page keeps the window's layout, however many channels it holds.
    for (ValueIndicator* ind : m_indicators) {
        QSizePolicy policy = ind->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        ind->setSizePolicy(policy);
    }
}

void ValueView::setCurrentPage(int page) {
    if (page < 0 || page >= pageCount()) return;
    const bool changed = page != m_page;
    m_page = page;
    // All buttons are refreshed even when the page is unchanged, which brings their checked state
    // back in line with m_page.
    for (int p = 0; p < static_cast<int>(m_pageButtons.size()); ++p) updatePageButton(p);
    setWindowTitle(pageCount() > 1
                       ? QStringLiteral("%1 \u2013 %2").arg(titleOf(m_kind), m_pageTexts[page])
                       : titleOf(m_kind));
    // Emitted last, so a handler already finds the new page, buttons and title in place.
    if (changed) emit pageChanged(page);
}

void ValueView::setPageInAlarm(int page, bool alarm) {
    if (page < 0 || page >= pageCount()) return;
    if (m_pageAlarms[static_cast<std::size_t>(page)] == alarm) return;
    m_pageAlarms[static_cast<std::size_t>(page)] = alarm;
    updatePageButton(page);
}

bool ValueView::isPageInAlarm(int page) const {
    return page >= 0 && page < pageCount() && m_pageAlarms[static_cast<std::size_t>(page)];
}

QPushButton* ValueView::pageButton(int page) const {
    if (page < 0 || page >= static_cast<int>(m_pageButtons.size())) return nullptr;
    return m_pageButtons[static_cast<std::size_t>(page)];
}

void ValueView::updatePageButton(int page) {
    QPushButton* button = pageButton(page);
    // Without page buttons there is nothing to refresh, yet setPageInAlarm has still stored its
    // flag.
    if (button == nullptr) return;
    const bool alarm = isPageInAlarm(page);
    const QString text = m_pageTexts[page];
    const bool current = page == m_page;
    button->setText(alarm ? QStringLiteral("\u26a0 %1").arg(text) : text);
    QFont f = button->font();
    f.setBold(alarm);
    button->setFont(f);
    {
        // Without the block, checking the button here would run its toggled handler and re-enter
        // setCurrentPage, even while setPages is still adding buttons.
        const QSignalBlocker block(button);
        button->setChecked(current);
    }
    QString name = tr("%1, page %2 of %3").arg(text).arg(page + 1).arg(pageCount());
    if (alarm) name += tr(", a channel in alarm");
    button->setAccessibleName(name);
    button->setToolTip((alarm ? tr("A channel on this page is in alarm") : tr("Show %1").arg(text)) +
                       tr(" (Page Up and Page Down turn the pages)"));
}

void ValueView::keyPressEvent(QKeyEvent* event) {
    if (pageCount() > 1 && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
        const int step = event->key() == Qt::Key_PageDown ? 1 : -1;
        // Adding the page count before the remainder keeps the result from going negative, so the
        // pages wrap: of 3 pages, Page Up on page 0 gives (0 - 1 + 3) % 3 = 2.
        setCurrentPage((m_page + step + pageCount()) % pageCount());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ValueView::setScale(double max, double min) {
    for (ValueIndicator* ind : m_indicators) ind->setScale(max, min);
    if (m_max == nullptr) return;
    // Both boxes are blocked before either is set. Otherwise the first setValue would emit
    // limitsCommitted with the new maximum and the old minimum, as if the user had entered them.
    const QSignalBlocker blockMax(m_max);
    const QSignalBlocker blockMin(m_min);
    m_max->setValue(max);
    m_min->setValue(min);
}

void ValueView::setReading(int i, double value, int alarmState) {
    ValueIndicator* ind = indicator(i);
    if (ind == nullptr) return;
    ind->setValue(value);
    ind->setTextColor(alarmColor(m_kind, alarmState));
    // The same state sets colour and words, so an alarm is also told to those who cannot see the
    // colour.
    ind->setStatusText(alarmState >= 1  ? tr("high alarm")
                       : alarmState < 0 ? tr("low alarm")
                                        : QString());
}

QSize ValueView::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Limits the suggested size only; the user can still make the window larger.
    return hint.boundedTo(QSize(1240, 760));
}

void ValueView::closeEvent(QCloseEvent* event) {
    // The owner discards the window; until then it stays as it is.
    event->ignore();
    // The Close button emits the same signal, so the owner handles both ways of closing in one
    // place.
    emit closeRequested();
}

}  // namespace tvx
