#pragma once
// The alarm list as a table, newest event first: time, event, channel, name, value,
// threshold, acknowledged. An active unacknowledged alarm shows in red, an acknowledged
// one that is still active in grey. Follows the AlarmCenter row by row (no reset), so a
// flapping channel costs the window a row insert per event. User-interface thread only;
// the center must outlive the model.

#include <QAbstractTableModel>

#include "alarms/AlarmListener.h"

namespace tvx {

class AlarmCenter;

class AlarmListModel final : public QAbstractTableModel, public AlarmListener {
    Q_OBJECT

  public:
    enum Column { Time, Event, Channel, Name, Value, Threshold, Acknowledged, ColumnCount };
    // The event's id, for Qt::UserRole.
    static constexpr int kIdRole = Qt::UserRole;

    explicit AlarmListModel(AlarmCenter& center, QObject* parent = nullptr);
    ~AlarmListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    // The text of a whole row, as a screen reader reads it.
    [[nodiscard]] QString rowText(int row) const;

    // AlarmListener.
    void eventRemoving(std::size_t index) override;
    void eventRemoved() override;
    void eventAppending() override;
    void eventAppended() override;
    void eventChanged(std::size_t index) override;
    void alarmAcknowledged(const AlarmEvent& enter, AckSource source) override;

  private:
    [[nodiscard]] int rowOf(std::size_t index) const;
    AlarmCenter& m_center;
};

}  // namespace tvx
