/*
 * Presents the center's event vector as a table turned upside down, reading each cell from the
 * center when a view asks. m_shown is the boundary: events below its value are rows, and later
 * ones stay unseen until update() inserts them. Appends and changes go through schedule() and the
 * timer, an acknowledgement goes from countsChanged() straight to update(), and removals are
 * passed on as they happen. m_shown therefore has to move in the same step as the begin and end
 * calls that tell the views.
 */
#include "alarms/widgets/AlarmListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include "alarms/AlarmCenter.h"
#include "widgets/ReadableColors.h"

namespace tvx {

namespace {

// One decimal, so 251.26 reads 251.3, followed by the unit's text.
QString valueText(float value, int unit) {
    return QStringLiteral("%1 %2")
        .arg(static_cast<double>(value), 0, 'f', 1)
        .arg(QString::fromUtf8(alarmUnitText(unit)));
}

// Keeps the first five characters of the clock time, as in 14:02.
QString hourMinute(std::int64_t ms) {
    return QString::fromStdString(alarmClockTime(ms)).left(5);
}

}  // namespace

// Events already in the center are rows from the start; no insert is signalled for them, as no
// view can be attached yet.
AlarmListModel::AlarmListModel(AlarmCenter& center, Clock& clock, QObject* parent)
    : QAbstractTableModel(parent),
      m_center(center),
      m_clock(clock),
      m_shown(center.events().size()),
      m_pace(clock, *this, "alarmListPace", [this] { update(); }) {
    m_center.addListener(this);
}

AlarmListModel::~AlarmListModel() {
    m_center.removeListener(this);
}

int AlarmListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0; Qt's model rules ask for this.
    return parent.isValid() ? 0 : static_cast<int>(m_shown);
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int AlarmListModel::rowOf(std::size_t index) const {
    // With 10 events shown, index 9 is row 0 and index 0 is row 9. The index must be below
    // m_shown, since the unsigned subtraction would wrap otherwise.
    return static_cast<int>(m_shown - 1 - index);
}

std::size_t AlarmListModel::pendingEvents() const {
    // Relies on m_shown never passing the center's size, which is why eventRemoving() lowers it
    // along with the center.
    return m_center.events().size() - m_shown;
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case State:
            return tr("State");
        case Time:
            return tr("Time");
        case Event:
            return tr("Event");
        case Channel:
            return tr("Channel");
        case Name:
            return tr("Name");
        case Value:
            return tr("Value");
        case Threshold:
            return tr("Threshold");
        case Acknowledged:
            return tr("Acknowledged");
        default:
            return {};
    }
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const {
    const auto& events = m_center.events();
    // Tested against m_shown and not the center's size, so an event still waiting for its insert
    // cannot be read through an index.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(m_shown)) return {};
    const AlarmEvent& e = events[m_shown - 1 - static_cast<std::size_t>(index.row())];
    // A Leave event points to its Enter by id. The pointer is null when the center cannot find
    // that Enter, so it is tested before use.
    const AlarmEvent* enter = e.type == AlarmEventType::Enter ? &e : m_center.find(e.enterId);
    if (role == kIdRole) return QVariant::fromValue<qulonglong>(e.id);
    if (role == Qt::ForegroundRole) {
        if (e.type == AlarmEventType::Enter && e.active) {
            const QColor wanted =
                e.acknowledged ? QColor(0x80, 0x80, 0x80) : QColor(0xc0, 0x00, 0x00);
            // The wanted colour is fitted to the current table background, so it is worked out at
            // each request and follows a change of palette.
            return QBrush(readableOn(wanted, QGuiApplication::palette().color(QPalette::Base)));
        }
        return {};
    }
    if (role == Qt::FontRole) {
        if (e.type == AlarmEventType::Enter && !e.acknowledged) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    // One cell carries the whole row's text. rowText() asks for DisplayRole, so it does not come
    // back to this branch.
    if (role == Qt::AccessibleTextRole && index.column() == Event) return rowText(index.row());
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case State:
            return QString::fromUtf8(alarmStateWord(e.kind));
        case Time:
            // Nineteen characters hold a date and time to the second, such as 2027-01-04 00:00:00,
            // the sample AlarmWindow measures for this column's width.
            return QString::fromStdString(alarmDateTime(e.timeMs)).left(19);
        case Event: {
            QString text = QString::fromUtf8(alarmKindText(e.kind));
            if (e.type == AlarmEventType::Enter) {
                text += e.active ? tr(" active") : tr(" cleared %1").arg(hourMinute(e.clearedAtMs));
                text += e.acknowledged ? tr(", acknowledged") : tr(", not acknowledged");
            } else {
                text += tr(" left (%1)").arg(QString::fromUtf8(leaveReasonText(e.reason)));
            }
            if (e.shelved) text += tr(" (shelved)");
            return text;
        }
        case Channel:
            return tr("CH %1").arg(e.channel.globalChannel);
        case Name:
            return QString::fromStdString(e.channel.name);
        case Value:
            // These reasons take the place of a number in a Leave row. The test comes first, so it
            // also covers a Fault that left for one of them; a Fault that left otherwise shows its
            // value as a number.
            if (e.type == AlarmEventType::Leave &&
                (e.reason == LeaveReason::Silent || e.reason == LeaveReason::NoReading ||
                 e.reason == LeaveReason::Stopped))
                return QString::fromUtf8(leaveReasonText(e.reason));
            if (e.type == AlarmEventType::Leave && e.kind == AlarmKind::Fault)
                return valueText(e.value, e.channel.unit);
            return QString::fromStdString(alarmValueText(e));
        case Threshold:
            switch (e.kind) {
                case AlarmKind::High:
                    return QStringLiteral("> ") + valueText(e.threshold, e.channel.unit);
                case AlarmKind::Low:
                    return QStringLiteral("< ") + valueText(e.threshold, e.channel.unit);
                case AlarmKind::Rise:
                    // A rise alarm includes its threshold, hence the sign for "at least" where
                    // High and Low have strict ones.
                    return QString::fromUtf8("\u2265 ") + valueText(e.threshold, e.channel.unit) +
                           QStringLiteral("/min");
                case AlarmKind::Fault:
                    return QString();
            }
            return {};
        case Acknowledged:
            // A Leave row shows the acknowledgement of its Enter, and "No" when there is no Enter
            // to ask.
            if (enter == nullptr || !enter->acknowledged) return tr("No");
            return tr("%1 at %2")
                .arg(QString::fromStdString(enter->acknowledgedBy))
                .arg(QString::fromStdString(alarmClockTime(enter->acknowledgedAtMs)));
        default:
            return {};
    }
}

QString AlarmListModel::rowText(int row) const {
    QStringList parts;
    for (int c = 0; c < ColumnCount; ++c) {
        const QString header = headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        parts << header + QStringLiteral(": ") + data(index(row, c), Qt::DisplayRole).toString();
    }
    return parts.join(QStringLiteral(", "));
}

void AlarmListModel::eventRemoving(std::size_t index) {
    // An event the view does not show yet goes without a word.
    m_removing = index < m_shown;
    if (!m_removing) return;
    const int row = rowOf(index);
    // Must run while the center still holds the event and m_shown still counts it, because views
    // may read the model during this call. With 10 rows, removing the oldest event (index 0) takes
    // out row 9.
    beginRemoveRows({}, row, row);
    --m_shown;
}

void AlarmListModel::eventRemoved() {
    if (m_removing) endRemoveRows();
    m_removing = false;
}

void AlarmListModel::eventAppended() {
    schedule();
}

void AlarmListModel::eventChanged(std::size_t index) {
    if (index >= m_shown) return;  // shown as it is when it comes
    // One flag stands for any number of changed events, as update() reports all shown rows
    // together.
    m_changed = true;
    schedule();
}

void AlarmListModel::alarmAcknowledged(const AlarmEvent&, AckSource) {
    // A shown alarm that was acknowledged came through eventChanged; the update then tells
    // of every shown row, so its Leave rows show the acknowledgement too.
    m_acknowledged = true;
}

void AlarmListModel::countsChanged() {
    // What a person did shows at once, once for all the alarms acknowledged together.
    if (m_acknowledged) update();
}

void AlarmListModel::schedule() {
    // A timer already running keeps its time, so a steady stream of events cannot push the update
    // back.
    if (m_pace.isActive()) return;
    // After a quiet interval the update still waits for the event loop, so that the events
    // the center takes together reach the view together.
    const Clock::TimePoint now = m_clock.now();
    // With the last update at 5000 ms, an event at 5300 waits until 6000, while one at 7200 is due
    // at 7200.
    m_pace.startAt(m_lastUpdate ? std::max(now, *m_lastUpdate + kMinInterval) : now);
}

void AlarmListModel::update() {
    m_pace.stop();
    m_acknowledged = false;
    m_lastUpdate = m_clock.now();
    const std::size_t total = m_center.events().size();
    // Sent before the insert, while m_shown still describes the rows the views know.
    if (m_changed && m_shown > 0)
        emit dataChanged(this->index(0, 0),
                         this->index(static_cast<int>(m_shown) - 1, ColumnCount - 1));
    m_changed = false;
    if (total > m_shown) {
        // New events enter at the top: with 10 shown and 13 in the center, rows 0 to 2 are
        // inserted and the old ones move down by three.
        beginInsertRows({}, 0, static_cast<int>(total - m_shown) - 1);
        m_shown = total;
        endInsertRows();
    }
}

}  // namespace tvx
