/*
 * Builds the table's columns from one list of looks and keeps its cells up to date. The
 * constructor blanks each row through setRow, which creates the cells by way of cellAt. setRow
 * writes the settings and clears the reading together with its record in m_readings; setReading
 * compares a new reading with that record, writes the difference and updates the record. Cell and
 * record must therefore change together.
 */
#include "app/widgets/AcquisitionTable.h"

#include <QHeaderView>
#include <array>
#include <cmath>

#include "graph/widgets/ValueView.h"

namespace tvx {

namespace {

struct ColumnLook {
    const char* title;
    const char* toolTip;
    int width;
    Qt::Alignment alignment;
};

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

// Indexed by column, so the order must agree with kColorColumn (5) and kReadingColumn (11). The
// texts are only marked for translation here; the constructor passes them through tr().
const std::array<ColumnLook, AcquisitionTable::kColumns> kColumnLooks = {{
    {QT_TRANSLATE_NOOP("AcquisitionTable", "#"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel number across all Instruments"), 28, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Instrument"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Instrument and its channel"), 70, kLeft},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Name"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel name"), 92, kLeft},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Log"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Written to the data log"), 34, kCentre},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Draw"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Drawn in the views"), 38, kCentre},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Colour"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Trace colour"), 46, kCentre},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Low al."),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Low alarm threshold"), 54, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "High al."),
     QT_TRANSLATE_NOOP("AcquisitionTable", "High alarm threshold"), 54, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Zero"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel zero"), 54, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Span"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel span"), 54, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Offset"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Channel offset"), 48, kRight},
    {QT_TRANSLATE_NOOP("AcquisitionTable", "Reading"),
     QT_TRANSLATE_NOOP("AcquisitionTable", "Latest reading, in the colour of its alarm state"), 62,
     kRight},
}};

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
        setColumnWidth(c, look.width);
    }
    // The stretched column ignores its width of 92 from the list, which then counts only in
    // sizeHint.
    header->setSectionResizeMode(2, QHeaderView::Stretch);  // the name takes what is left
    // An empty list leaves the texts blank; the call also creates the row's 12 cells, with grey in
    // the colour column.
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

void AcquisitionTable::setRow(int row, const QStringList& cells, const QColor& colour) {
    if (row < 0 || row >= kRows) return;
    for (int c = 0; c < kSettingColumns; ++c) {
        QTableWidgetItem* cell = cellAt(row, c);
        // Texts beyond the 11 setting columns are ignored.
        cell->setText(c < cells.size() ? cells[c] : QStringLiteral(" "));
        if (c == kColorColumn) cell->setBackground(colour);
    }
    QTableWidgetItem* reading = cellAt(row, kReadingColumn);
    reading->setText(QStringLiteral(" "));
    reading->setData(Qt::AccessibleTextRole, QVariant());
    // An invalid QVariant removes the role, so the blank cell falls back to the table's own
    // colours instead of staying black.
    reading->setData(Qt::BackgroundRole, QVariant());
    reading->setData(Qt::ForegroundRole, QVariant());
    // With the record reset, the next setReading writes text, colours and font even if the reading
    // equals the one before.
    m_readings[std::size_t(row)] = ShownReading{};
}

void AcquisitionTable::setReading(int row, double value, int alarmState) {
    if (row < 0 || row >= kRows) return;
    ShownReading& shown = m_readings[std::size_t(row)];
    // Larger magnitudes are folded to the three known states: 3 becomes 1 and -2 becomes -1.
    const int alarm = alarmState >= 1 ? 1 : alarmState < 0 ? -1 : 0;
    QString text = readingText(value);
    // The formatted texts are compared, not the numbers: 45.101 after 45.104 is "45.10" both times
    // and writes nothing.
    const bool textChanged = !shown.shown || text != shown.text;
    const bool alarmChanged = !shown.shown || alarm != shown.alarmState;
    if (!textChanged && !alarmChanged) return;

    QTableWidgetItem* cell = cellAt(row, kReadingColumn);
    // Background and weight stay the same until setRow blanks the cell, so they are set with the
    // first reading alone.
    if (!shown.shown) {
        cell->setBackground(kReadingBackground);
        QFont bold = cell->font();
        bold.setBold(true);  // red and blue on black need the weight
        cell->setFont(bold);
    }
    if (textChanged) cell->setText(text);
    if (alarmChanged) cell->setForeground(ValueView::alarmColor(ViewKind::Digital, alarm));
    const QString alarmName = alarm > 0   ? tr("high alarm")
                              : alarm < 0 ? tr("low alarm")
                                          : QString();
    // This text joins reading and alarm, so it is written when either of them changes.
    cell->setData(Qt::AccessibleTextRole,
                  alarmName.isEmpty() ? text : QStringLiteral("%1, %2").arg(text, alarmName));
    // The text is moved away here, so this must stay after its last use above.
    shown = ShownReading{true, alarm, std::move(text)};
}

QSize AcquisitionTable::sizeHint() const {
    int width = frameWidth() * 2;
    // The list's widths add up to 634 pixels, to which the frame is added. The height makes room
    // for the header and 12 of the 64 rows; the others are reached by scrolling.
    for (int c = 0; c < kColumns; ++c) width += kColumnLooks[std::size_t(c)].width;
    return {width, horizontalHeader()->sizeHint().height() + 12 * rowHeight(0)};
}

}  // namespace tvx
