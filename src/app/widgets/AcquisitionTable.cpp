#include "app/widgets/AcquisitionTable.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cmath>

#include "graph/widgets/ValueView.h"
#include "widgets/ReadableColors.h"

namespace tvx {

namespace {

// A column's title, tool tip, the widest text it shows, its alignment, and when it gives way
// to the Reading column in a narrow window: 0 never, else the order in which columns hide
// (1 first).
struct ColumnLook {
    const char* title;
    const char* toolTip;
    const char* widest;
    Qt::Alignment alignment;
    int givesWay;
};

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

const std::array<ColumnLook, AcquisitionTable::kColumns> kColumnLooks = {{
    {QT_TRANSLATE_NOOP("AcquisitionTable", "#"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel number across all Instruments"), "64", kRight,
     0},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Instrument"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Instrument and its channel"), "4  CH:16", kLeft, 0},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Name"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel name"), "Channel", kLeft, 0},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Log"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Written to the data log"), "Y", kCentre, 4},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Draw"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Drawn in the views"), "Y", kCentre, 5},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Colour"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Trace colour"), "None", kCentre, 6},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Low al."),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Low alarm threshold"), "-888.88", kRight, 7},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "High al."),
     QT_TRANSLATE_NOOP("AcquisitionTable", "High alarm threshold"), "-888.88", kRight, 8},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Zero"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel zero"), "-888.88", kRight, 1},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Span"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel span"), "-888.88", kRight, 2},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Offset"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel offset"), "-100.00", kRight, 3},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Reading"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Latest reading, in the colour of its alarm state"),
     "-888.88 \u00b0F", kRight, 0},
}};

// The name column's least width, in characters, and its greatest (a name has 16 bytes at
// most).
constexpr int kNameColumnChars = 8;
constexpr int kNameMostChars = 18;

// Readings at or below this are the "no reading" markers (-999.66 and -999.22).
constexpr double kMarkerLimit = -900.0;

const QColor kReadingBackground(Qt::black);

}  // namespace

AcquisitionTable::AcquisitionTable(QWidget* parent) : QTableWidget(kRows, kColumns, parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);  // a selection would hide the colours
    setTabKeyNavigation(false);  // Tab leaves the table; the arrows move inside it
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setMinimumSectionSize(24);
    for (int c = 0; c < kColumns; ++c) {
        const ColumnLook& look = kColumnLooks[std::size_t(c)];
        auto* item = new QTableWidgetItem(tr(look.title));
        item->setToolTip(tr(look.toolTip));
        setHorizontalHeaderItem(c, item);
    }
    // The rows are always more than the view holds: a scroll bar that never comes and goes
    // keeps the width the columns are fitted to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextElideMode(Qt::ElideRight);
    fitColumns();
    for (int r = 0; r < kRows; ++r) setRow(r, {}, QColor(0xC0C0C0));
}

QString AcquisitionTable::readingText(double value) {
    // NaN compares false with any limit, so it needs its own test. -999.66 gives "---.-" and 45.1
    // gives "45.10".
    if (value <= kMarkerLimit || std::isnan(value)) return QStringLiteral("---.-");
    return QString::number(value, 'f', 2);
}

QTableWidgetItem* AcquisitionTable::cellAt(int row, int column) {
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cell->setTextAlignment(kColumnLooks[std::size_t(column)].alignment);
        // The table takes ownership of the cell, so nothing here deletes it.
        setItem(row, column, cell);
    }
    return cell;
}

int AcquisitionTable::neededWidth(int column) const {
    const ColumnLook& look = kColumnLooks[std::size_t(column)];
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics plain(font());
    const QFontMetrics strong(bold);  // the readings and the header may be bold
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    const QString widest = column == kNameColumn ? QString(kNameColumnChars, QLatin1Char('M'))
                                                 : QString::fromUtf8(look.widest);
    const int content = (column == kReadingColumn ? strong : plain).horizontalAdvance(widest);
    const int title = strong.horizontalAdvance(tr(look.title)) +
                      style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) * 2 + 8;
    return std::max(content, title) + padding;
}

void AcquisitionTable::fitColumns() {
    std::array<int, kColumns> widths{};
    for (int c = 0; c < kColumns; ++c) widths[std::size_t(c)] = neededWidth(c);
    // The viewport's width once laid out (the vertical scroll bar is always there).
    const int available = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
    int total = 0;
    for (int w : widths) total += w;
    // The columns that give way hide, in their order, until the others fit.
    std::array<bool, kColumns> hidden{};
    int maxOrder = 0;
    for (const ColumnLook& look : kColumnLooks) maxOrder = std::max(maxOrder, look.givesWay);
    for (int order = 1; order <= maxOrder && total > available; ++order) {
        for (int c = 0; c < kColumns; ++c) {
            if (kColumnLooks[std::size_t(c)].givesWay != order) continue;
            hidden[std::size_t(c)] = true;
            total -= widths[std::size_t(c)];
        }
    }
    // The name takes what is left, up to the width of the longest name, so that a wide
    // window does not part names and readings.
    const int others = total - widths[kNameColumn];
    const int nameMost =
        fontMetrics().horizontalAdvance(QString(kNameMostChars, QLatin1Char('n'))) +
        widths[kNameColumn] -
        fontMetrics().horizontalAdvance(QString(kNameColumnChars, QLatin1Char('M')));
    const int name = std::clamp(available - others, 24, std::max(nameMost, widths[kNameColumn]));
    widths[kNameColumn] = name;
    // Some of what is left widens the readings; the rest stays empty at the right, so that
    // a reading does not stand far from its channel.
    widths[kReadingColumn] +=
        std::min(std::max(0, available - others - name), widths[kReadingColumn] / 2);
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(24);
    for (int c = 0; c < kColumns; ++c) {
        setColumnHidden(c, hidden[std::size_t(c)]);
        setColumnWidth(c, widths[std::size_t(c)]);
    }
}

bool AcquisitionTable::isColumnShown(int column) const {
    return column >= 0 && column < kColumns && !isColumnHidden(column);
}

void AcquisitionTable::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    fitColumns();
}

void AcquisitionTable::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        fitColumns();
    }
}

void AcquisitionTable::setRow(int row, const QStringList& cells, const QColor& colour,
                              const QString& unit) {
    if (row < 0 || row >= kRows) return;
    for (int c = 0; c < kSettingColumns; ++c) {
        QTableWidgetItem* cell = cellAt(row, c);
        cell->setText(c < cells.size() ? cells[c] : QStringLiteral(" "));
        // A name or an Instrument cut short by a narrow column is read whole in its tool tip
        // (and by assistive technology, which reads the cell's whole text).
        if (c == kNameColumn || c == 1) {
            cell->setToolTip(c < cells.size() && !cells[c].trimmed().isEmpty() ? cells[c]
                                                                               : QString());
        }
        if (c == kColorColumn) {
            // A blank row has no colour; "None" stands in the window's colours.
            if (colour.isValid()) {
                cell->setBackground(colour);
                cell->setForeground(contrastRatio(Qt::white, colour) >
                                            contrastRatio(Qt::black, colour)
                                        ? QColor(Qt::white)
                                        : QColor(Qt::black));
            } else {
                cell->setData(Qt::BackgroundRole, QVariant());
                cell->setData(Qt::ForegroundRole, QVariant());
            }
        }
    }
    QTableWidgetItem* reading = cellAt(row, kReadingColumn);
    reading->setText(QStringLiteral(" "));
    reading->setData(Qt::AccessibleTextRole, QVariant());
    reading->setData(Qt::BackgroundRole, QVariant());
    reading->setData(Qt::ForegroundRole, QVariant());
    m_readings[std::size_t(row)] = ShownReading{};
    m_units[std::size_t(row)] = unit;
}

void AcquisitionTable::setReading(int row, double value, int alarmState) {
    if (row < 0 || row >= kRows) return;
    ShownReading& shown = m_readings[std::size_t(row)];
    const int alarm = alarmState >= 1 ? 1 : alarmState < 0 ? -1 : 0;
    QString text = readingText(value);
    const QString& unit = m_units[std::size_t(row)];
    if (!unit.isEmpty() && value > kMarkerLimit) text += QLatin1Char(' ') + unit;
    const bool textChanged = !shown.shown || text != shown.text;
    const bool alarmChanged = !shown.shown || alarm != shown.alarmState;
    if (!textChanged && !alarmChanged) return;

    QTableWidgetItem* cell = cellAt(row, kReadingColumn);
    if (!shown.shown) {
        cell->setBackground(kReadingBackground);
        QFont bold = cell->font();
        bold.setBold(true);  // red and blue on black need the weight
        cell->setFont(bold);
    }
    if (textChanged) cell->setText(text);
    if (alarmChanged) {
        cell->setForeground(
            readableOn(ValueView::alarmColor(ViewKind::Digital, alarm), kReadingBackground));
    }
    const QString alarmName = alarm > 0   ? tr("high alarm")
                              : alarm < 0 ? tr("low alarm")
                                          : QString();
    cell->setData(Qt::AccessibleTextRole,
                  alarmName.isEmpty() ? text : QStringLiteral("%1, %2").arg(text, alarmName));
    shown = ShownReading{true, alarm, std::move(text)};
}

QSize AcquisitionTable::sizeHint() const {
    int width = frameWidth() * 2 + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < kColumns; ++c) width += neededWidth(c);
    return {width, horizontalHeader()->sizeHint().height() + 12 * rowHeight(0)};
}

}  // namespace tvx
