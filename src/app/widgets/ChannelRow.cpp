/*
 * Builds one channel's line of editable settings, and a header whose titles stand over the same
 * columns. Values come in through setValues and the smaller setters; user edits go out as signals
 * that carry the 0-based channel number, while names and labels show it from 1. Text and number
 * fields remember the value last shown or reported, and on leaving the field they report only a
 * different one. Header and rows share kWidths, kSpacing and equal side margins, so a change to
 * one has to reach both, and hiding Zero and Span takes a call for the header and one for each
 * row.
 */
#include "app/widgets/ChannelRow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <array>

#include "app/widgets/ColorButton.h"
#include "widgets/NamedWidget.h"
#include "widgets/ReadableColors.h"

namespace tvx {

namespace {

// Pixels, indexed by the Column enumerators, so a new column needs its width at the matching
// position. The widths add up to 560, before spacing and margins.
constexpr std::array<int, ChannelRow::ColumnCount> kWidths = {
    22,  // Label
    24,  // Enable
    84,  // Name
    56,  // Zero
    56,  // Span
    50,  // Offset
    34,  // OffsetButton
    56,  // LowAlarm
    56,  // HighAlarm
    32,  // Log
    40,  // Graph: its bold title, "Draw"
    50,  // Colour: its bold title
};

constexpr int kSpacing = 3;
constexpr double kSettingLimit = 9999.99;  // zero and span, degrees
constexpr double kAlarmLimit = 99999.99;   // thresholds

// The titles are only marked for translation here; createHeader translates them. The switch has no
// default, so that the compiler can warn about a column without a title. The offset button's
// column stays untitled, as the button carries its own text.
const char* columnTitle(ChannelRow::Column c) {
    switch (c) {
        case ChannelRow::Label:
            return QT_TRANSLATE_NOOP("ChannelRow", "Ch");
        case ChannelRow::Enable:
            return QT_TRANSLATE_NOOP("ChannelRow", "On");
        case ChannelRow::Name:
            return QT_TRANSLATE_NOOP("ChannelRow", "Name");
        case ChannelRow::Zero:
            return QT_TRANSLATE_NOOP("ChannelRow", "Zero");
        case ChannelRow::Span:
            return QT_TRANSLATE_NOOP("ChannelRow", "Span");
        case ChannelRow::Offset:
            return QT_TRANSLATE_NOOP("ChannelRow", "Offset");
        case ChannelRow::OffsetButton:
            return "";
        case ChannelRow::LowAlarm:
            return QT_TRANSLATE_NOOP("ChannelRow", "Low al.");
        case ChannelRow::HighAlarm:
            return QT_TRANSLATE_NOOP("ChannelRow", "High al.");
        case ChannelRow::Log:
            return QT_TRANSLATE_NOOP("ChannelRow", "Log");
        case ChannelRow::Graph:
            return QT_TRANSLATE_NOOP("ChannelRow", "Draw");
        case ChannelRow::Colour:
            return QT_TRANSLATE_NOOP("ChannelRow", "Colour");
        case ChannelRow::ColumnCount:
            break;
    }
    return "";
}

// An empty result means no tool tip: createHeader then leaves the title without one.
const char* columnToolTip(ChannelRow::Column c) {
    switch (c) {
        case ChannelRow::Enable:
            return QT_TRANSLATE_NOOP("ChannelRow", "Channel enabled in the Instrument");
        case ChannelRow::LowAlarm:
            return QT_TRANSLATE_NOOP("ChannelRow", "Low alarm threshold");
        case ChannelRow::HighAlarm:
            return QT_TRANSLATE_NOOP("ChannelRow", "High alarm threshold");
        case ChannelRow::Log:
            return QT_TRANSLATE_NOOP("ChannelRow", "Written to the data log");
        case ChannelRow::Graph:
            return QT_TRANSLATE_NOOP("ChannelRow", "Drawn in the views");
        default:
            return "";
    }
}

// A fixed-width cell that centres a small control (the switches).
QWidget* centredCell(QWidget* parent, QWidget* content, int width) {
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(width);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the control to this layout also makes the cell its parent. The cell keeps the
    // column's width whatever the size of the control, so the columns stay under their titles.
    layout->addWidget(content, 0, Qt::AlignCenter);
    return cell;
}

QString objectNameFor(const char* base, int channel) {
    // Channel 0 with the base "channelRow" gives "channelRow1".
    return QString::fromLatin1(base) + QString::number(channel + 1);
}

// A name that fits the name field: whole characters, at most kNameBytes bytes of UTF-8.
QString fitName(const QString& text) {
    QString fitted = text;
    while (fitted.toUtf8().size() > ChannelRow::kNameBytes) {
        // Characters go from the end until the UTF-8 form fits. One outside the basic plane takes
        // two UTF-16 units (an emoji: two units, four bytes), and cutting only its second half
        // would leave an invalid string, so both go together. An "é" is one unit but two bytes.
        fitted.chop(fitted.size() >= 2 && fitted.at(fitted.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return fitted;
}

}  // namespace

int ChannelRow::columnWidth(Column column) {
    // ColumnCount and anything else out of range give 0 rather than a read past the array.
    return column >= 0 && column < ColumnCount ? kWidths[std::size_t(column)] : 0;
}

QWidget* ChannelRow::createHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("channelHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(kSpacing);
    QFont font = header->font();
    font.setBold(true);
    for (int c = 0; c < ColumnCount; ++c) {
        const auto column = Column(c);
        auto* title =
            new QLabel(QCoreApplication::translate("ChannelRow", columnTitle(column)), header);
        // setHeaderZeroSpanShown finds the titles by this name, so the two patterns have to stay
        // the same.
        title->setObjectName(QStringLiteral("channelHeader%1").arg(c));
        title->setFont(font);
        title->setFixedWidth(columnWidth(column));
        title->setAlignment(c == Name ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        const QString tip = QCoreApplication::translate("ChannelRow", columnToolTip(column));
        if (!tip.isEmpty()) title->setToolTip(tip);
        layout->addWidget(title);
    }
    // Spare width gathers at the right end, as in the rows, so titles and fields stay aligned in a
    // wide window.
    layout->addStretch(1);
    return header;
}

// Goes with setZeroSpanShown on the rows: a hidden widget gives up its place in the layout, so if
// only one side hides them, the later titles no longer stand over their fields.
void ChannelRow::setHeaderZeroSpanShown(QWidget* header, bool shown) {
    for (const Column c : {Zero, Span}) {
        if (auto* title = header->findChild<QLabel*>(QStringLiteral("channelHeader%1").arg(c))) {
            title->setVisible(shown);
        }
    }
}

// m_channel is set before the body runs because makeSwitch and makeNumber use it for the object
// names.
ChannelRow::ChannelRow(int channel, QWidget* parent) : QWidget(parent), m_channel(channel) {
    setObjectName(objectNameFor("channelRow", channel));
    setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(kSpacing);
    const int number = channel + 1;

    m_label = new QLabel(QString::number(number), this);
    m_label->setObjectName(objectNameFor("channelLabel", channel));
    m_label->setFixedWidth(columnWidth(Label));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    layout->addWidget(m_label);

    m_enable = makeSwitch("channelEnable", tr("Channel %1 enabled").arg(number));
    // clicked, unlike toggled, is not emitted by setChecked, so a state set by the program is not
    // reported as a user's choice. The same holds for the Log and Graph switches.
    connect(m_enable, &QCheckBox::clicked, this,
            [this](bool on) { emit enableClicked(m_channel, on); });
    layout->addWidget(centredCell(this, m_enable, columnWidth(Enable)));

    m_name = named(new QLineEdit(this), objectNameFor("channelName", channel),
                   tr("Channel %1 name").arg(number));
    // This limit counts UTF-16 units, not bytes, so it is enough for plain ASCII only; the handler
    // below covers the rest.
    m_name->setMaxLength(kNameBytes);
    m_name->setFixedWidth(columnWidth(Name));
    // Characters beyond one byte count more than once: keep the name within its field.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString fitted = fitName(text);
        // setText does not emit textEdited, so the correction does not call this handler again.
        if (fitted != text) m_name->setText(fitted);
    });
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_name->text();
        // editingFinished also comes when the field is left without a change, and can come for
        // Return and again for the loss of focus. Comparing with the last shown or reported name
        // makes one edit one signal.
        if (text == m_shownName) return;
        m_shownName = text;
        emit nameCommitted(m_channel, text);
    });
    layout->addWidget(m_name);

    m_zero = makeNumber("channelZero", tr("Channel %1 zero").arg(number), Zero, kSettingLimit,
                        &ChannelRow::zeroCommitted);
    layout->addWidget(m_zero);
    m_span = makeNumber("channelSpan", tr("Channel %1 span").arg(number), Span, kSettingLimit,
                        &ChannelRow::spanCommitted);
    layout->addWidget(m_span);

    m_offset = named(new QLineEdit(this), objectNameFor("channelOffset", channel),
                     tr("Channel %1 offset").arg(number));
    m_offset->setReadOnly(true);
    m_offset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_offset->setFixedWidth(columnWidth(Offset));
    m_offset->setToolTip(tr("Offset in degrees; change it with the offset calibration"));
    // Needs m_offset to exist already, since it sets that field's style sheet.
    setOffsetMark(QColor(0xC0C0C0));
    layout->addWidget(m_offset);

    m_offsetButton =
        named(new QPushButton(tr("Cal"), this), objectNameFor("channelOffsetButton", channel),
              tr("Channel %1 offset calibration").arg(number),
              tr("Open the offset calibration of channel %1").arg(number));
    m_offsetButton->setFixedWidth(columnWidth(OffsetButton));
    // In a dialog, an auto-default button could be pressed by Return typed in one of the fields,
    // which would open the calibration.
    m_offsetButton->setAutoDefault(false);
    connect(m_offsetButton, &QPushButton::clicked, this, [this] { emit offsetClicked(m_channel); });
    layout->addWidget(m_offsetButton);

    m_low = makeNumber("channelLowAlarm", tr("Channel %1 low alarm").arg(number), LowAlarm,
                       kAlarmLimit, &ChannelRow::lowAlarmCommitted);
    layout->addWidget(m_low);
    m_high = makeNumber("channelHighAlarm", tr("Channel %1 high alarm").arg(number), HighAlarm,
                        kAlarmLimit, &ChannelRow::highAlarmCommitted);
    layout->addWidget(m_high);

    m_log = makeSwitch("channelLog", tr("Channel %1 logged").arg(number));
    connect(m_log, &QCheckBox::clicked, this, [this](bool on) { emit logClicked(m_channel, on); });
    layout->addWidget(centredCell(this, m_log, columnWidth(Log)));
    m_graph = makeSwitch("channelGraph", tr("Channel %1 drawn").arg(number));
    connect(m_graph, &QCheckBox::clicked, this,
            [this](bool on) { emit graphClicked(m_channel, on); });
    layout->addWidget(centredCell(this, m_graph, columnWidth(Graph)));

    m_color = named(new ColorButton(this), objectNameFor("channelColour", channel),
                    tr("Channel %1 colour").arg(number));
    // Slightly smaller than its cell: 50 - 4 = 46 pixels wide, with the row height less 8.
    m_color->setFixedSize(columnWidth(Colour) - 4, kRowHeight - 8);
    connect(m_color, &ColorButton::colorPicked, this,
            [this](const QColor& color) { emit colorPicked(m_channel, color); });
    layout->addWidget(centredCell(this, m_color, columnWidth(Colour)));
    layout->addStretch(1);
}

QCheckBox* ChannelRow::makeSwitch(const char* objectName, const QString& what) {
    return named(new QCheckBox(this), objectNameFor(objectName, m_channel), what, what);
}

// Shared by the zero, span and alarm fields. `committed` is the signal to emit, passed as a member
// pointer, so that one handler serves them all. The range is symmetric, from -limit to +limit.
QDoubleSpinBox* ChannelRow::makeNumber(const char* objectName, const QString& what, Column column,
                                       double limit, void (ChannelRow::*committed)(int, double)) {
    auto* box = named(new QDoubleSpinBox(this), objectNameFor(objectName, m_channel), what, what);
    box->setLocale(QLocale::c());  // the decimal point of the table and of the commands
    box->setDecimals(2);
    box->setRange(-limit, limit);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setKeyboardTracking(false);
    // The wheel must not give focus: with a spin box's usual wheel focus, the field could be
    // focused before eventFilter looks, and its test for an unfocused field would fail.
    box->setFocusPolicy(Qt::StrongFocus);
    box->setFixedWidth(columnWidth(column));
    box->installEventFilter(this);
    // Matches the 0 a new box holds, so leaving an untouched field before the first setValues
    // reports nothing.
    box->setProperty("shownValue", 0.0);
    connect(box, &QDoubleSpinBox::editingFinished, this, [this, box, committed] {
        const double value = box->value();
        // An exact comparison works because both sides are values the box itself has already
        // rounded to two decimals.
        if (value == box->property("shownValue").toDouble()) return;
        box->setProperty("shownValue", value);
        emit(this->*committed)(m_channel, value);
    });
    return box;
}

void ChannelRow::showNumber(QDoubleSpinBox* box, double value) {
    const QSignalBlocker block(box);
    box->setValue(value);
    // Storing the raw argument would make an untouched field look edited. For example, 12.346 is
    // shown as 12.35, and a zero of 12000 as 9999.99; on leaving the field, either would differ
    // from the stored number and be sent as a commit.
    box->setProperty("shownValue", box->value());  // as the box rounded and bounded it
}

bool ChannelRow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel scrolls the channel rows; it changes a number only in the focused field, so
    // that scrolling past a field never leaves an edit behind.
    if (event->type() == QEvent::Wheel) {
        auto* box = qobject_cast<QDoubleSpinBox*>(watched);
        if (box != nullptr && !box->hasFocus()) {
            // Ignored and sent to the row, the event can pass on to the row's parents, such as a
            // scroll area. Returning true then keeps the spin box from handling it as well.
            event->ignore();
            QCoreApplication::sendEvent(this, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows a whole set of values without reporting any as an edit. It also replaces a name still
// being typed: the field then equals m_shownName, so the unfinished text is not committed.
void ChannelRow::setValues(const Values& v) {
    {
        const QSignalBlocker block(m_enable);
        m_enable->setChecked(v.enabled);
    }
    {
        const QSignalBlocker block(m_name);
        // Remembers the fitted name, not the given one; otherwise a name that had to be cut would
        // be reported as an edit when the field is left.
        m_shownName = fitName(v.name);
        m_name->setText(m_shownName);
        // setText leaves the cursor at the end, which would scroll a long name so that its
        // beginning is out of view.
        m_name->setCursorPosition(0);
    }
    showNumber(m_zero, v.zero);
    showNumber(m_span, v.span);
    m_offset->setText(QString::number(v.offset, 'f', 2));
    showNumber(m_low, v.lowAlarm);
    showNumber(m_high, v.highAlarm);
    {
        const QSignalBlocker block(m_log);
        m_log->setChecked(v.log);
    }
    {
        const QSignalBlocker block(m_graph);
        m_graph->setChecked(v.graph);
    }
    {
        const QSignalBlocker block(m_color);
        m_color->setColor(v.color);
    }
}

void ChannelRow::setZeroSpanShown(bool shown) {
    m_zero->setVisible(shown);
    m_span->setVisible(shown);
}

// The enable switch is left out, so it stays usable while the rest of the row is dimmed.
void ChannelRow::setControlsDimmed(bool dimmed) {
    m_dimmed = dimmed;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_name, m_zero, m_span, m_offset, m_offsetButton, m_low,
                                         m_high, m_log, m_graph, m_color}) {
        w->setEnabled(!dimmed);
    }
}

// Sets the same state of the colour button as setControlsDimmed, and the later call wins: to keep
// only the colour dimmed, call this after setControlsDimmed(false).
void ChannelRow::setColorDimmed(bool dimmed) {
    m_color->setEnabled(!dimmed);
}

void ChannelRow::setOffsetMark(const QColor& color) {
    // Setting a style sheet makes Qt restyle the field, so an unchanged mark is skipped.
    if (color == m_offsetMark) return;
    // Black or white, whichever reads better on the mark.
    const QColor text = contrastRatio(Qt::white, color) > contrastRatio(Qt::black, color)
                            ? QColor(Qt::white)
                            : QColor(Qt::black);
    m_offset->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid #808080; }"
                       "QLineEdit:disabled { color: #6a6a6a; }")
            .arg(color.name(), text.name()));
    m_offsetMark = color;
}

// Sets the switch without emitting enableClicked, for instance to put it back after a click that
// had no effect.
void ChannelRow::setEnableOn(bool on) {
    const QSignalBlocker block(m_enable);
    m_enable->setChecked(on);
}

bool ChannelRow::enableOn() const {
    return m_enable->isChecked();
}

bool ChannelRow::graphOn() const {
    return m_graph->isChecked();
}

}  // namespace tvx
