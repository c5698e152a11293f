/*
 * Presents the AlarmCenter's event list as table rows without keeping a copy of it: the center
 * appends new events at the end, and each read turns that order round. The center's listener calls
 * become Qt's row signals. Each begin call has to come before the list changes and its end call
 * after, because rowCount() and data() read the live list. A Leave row takes its acknowledgement
 * from its Enter event, looked up by id.
 */
#include "alarms/widgets/AlarmListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "alarms/AlarmCenter.h"

namespace tvx {

namespace {

// Rounds to one decimal and puts the unit after a space: 21.37 gives "21.4" and then the unit's
// text.
QString valueText(float value, int unit) {
    return QStringLiteral("%1 %2")
        .arg(static_cast<double>(value), 0, 'f', 1)
        .arg(QString::fromUtf8(alarmUnitText(unit)));
}

}  // namespace

AlarmListModel::AlarmListModel(AlarmCenter& center, QObject* parent)
    : QAbstractTableModel(parent), m_center(center) {
    m_center.addListener(this);
}

AlarmListModel::~AlarmListModel() {
    m_center.removeListener(this);
}

// A valid parent is a cell, and cells of a flat table have no children, so it gets 0 rows.
int AlarmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_center.events().size());
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Turns a position in the center's list into a row: with 5 events, index 4 is row 0 and index 0 is
// row 4. It uses the size at the moment of the call, so a removed event's row must be worked out
// while the event is still in the list.
int AlarmListModel::rowOf(std::size_t index) const {
    return static_cast<int>(m_center.events().size() - 1 - index);
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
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
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(events.size()))
        return {};
    // The range check above turns away every row of an empty list, so this subtraction cannot wrap
    // below zero.
    const AlarmEvent& e = events[events.size() - 1 - static_cast<std::size_t>(index.row())];
    // Null when the Enter event of a Leave row is not found; the Acknowledged column then reads
    // "No".
    const AlarmEvent* enter = e.kind == AlarmKind::Enter ? &e : m_center.find(e.enterId);
    // Rows shift with each new event but the id stays with its event, so AlarmWindow identifies
    // its selection by this value.
    if (role == kIdRole) return QVariant::fromValue<qulonglong>(e.id);
    if (role == Qt::ForegroundRole) {
        if (e.kind == AlarmKind::Enter && e.active)
            return QBrush(e.acknowledged ? QColor(0x80, 0x80, 0x80) : QColor(0xc0, 0x00, 0x00));
        return {};
    }
    if (role == Qt::FontRole) {
        if (e.kind == AlarmKind::Enter && e.active && !e.acknowledged) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    // The Event cell speaks for the whole row. rowText() asks for the display role only, so this
    // cannot recurse.
    if (role == Qt::AccessibleTextRole && index.column() == Event) return rowText(index.row());
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case Time:
            return QString::fromStdString(alarmDateTime(e.timeMs)).left(19);
        case Event: {
            QString text = QString::fromUtf8(alarmStateText(e.state));
            if (e.kind == AlarmKind::Enter)
                return text + (e.active ? tr(" active") : tr(" entered"));
            return text + tr(" left (%1)").arg(QString::fromUtf8(leaveReasonText(e.reason)));
        }
        case Channel:
            return tr("CH %1").arg(e.globalChannel);
        case Name:
            return QString::fromStdString(e.name);
        case Value:
            // These three reasons are shown in place of a number; other Leave events and all Enter
            // events show their value.
            if (e.kind == AlarmKind::Leave &&
                (e.reason == LeaveReason::Silent || e.reason == LeaveReason::NoReading ||
                 e.reason == LeaveReason::Stopped))
                return QString::fromUtf8(leaveReasonText(e.reason));
            return valueText(e.value, e.unit);
        case Threshold:
            // The sign follows the state: a state of 1 with a threshold of 80 reads "> 80.0" and
            // the unit, a state of -1 reads "< ".
            return QString::fromUtf8(e.state > 0 ? "> " : "< ") + valueText(e.threshold, e.unit);
        case Acknowledged:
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

// Must run before the center erases the event, both for rowOf() and because Qt wants the begin
// call while the old rows still exist.
void AlarmListModel::eventRemoving(std::size_t index) {
    const int row = rowOf(index);
    beginRemoveRows({}, row, row);
}

void AlarmListModel::eventRemoved() {
    endRemoveRows();
}

// The event goes to the end of the center's list, which is row 0; Qt moves the existing rows, and
// a selection on them, down by one.
void AlarmListModel::eventAppending() {
    beginInsertRows({}, 0, 0);
}

void AlarmListModel::eventAppended() {
    endInsertRows();
}

void AlarmListModel::eventChanged(std::size_t index) {
    const int row = rowOf(index);
    emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
}

void AlarmListModel::alarmAcknowledged(const AlarmEvent&, AckSource) {
    // The Leave rows show their alarm's acknowledgement too (a view repaints only the rows
    // it shows).
    if (rowCount() > 0)
        emit dataChanged(this->index(0, Acknowledged), this->index(rowCount() - 1, Acknowledged));
}

}  // namespace tvx
