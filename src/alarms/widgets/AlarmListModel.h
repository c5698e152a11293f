#pragma once
// The alarm list as a table, newest event first: state (the kind's word: HIGH, LOW, FAULT,
// RISE), time, event (with the alarm's state: active or cleared, acknowledged or not),
// channel, name, value, threshold, acknowledged. An active unacknowledged alarm shows in
// red and bold, an acknowledged one that is still active in grey, a cleared one that waits
// for its acknowledgement in bold in the ordinary text colour; the words say the same.
//
// Follows the AlarmCenter at a pace: new and changed events reach the view at once when the
// list has been quiet for kMinInterval, else together at the end of that interval (a
// channel that flaps costs the view one insert and one repaint a second, not one per event;
// an alarm the acquisition finds is still listed within a second). An acknowledgement shows
// at once. The rows are always the center's oldest events up to the newest shown, newest
// first, and a row removed from the center leaves the view at once. The pace runs on
// `clock`. User-interface thread only; the center and the clock must outlive the model.

#include <QAbstractTableModel>
#include <chrono>
#include <optional>

#include "alarms/AlarmListener.h"
#include "platform/ClockTimer.h"

namespace tvx {

class AlarmCenter;

class AlarmListModel final : public QAbstractTableModel, public AlarmListener {
    Q_OBJECT

  public:
    enum Column { State, Time, Event, Channel, Name, Value, Threshold, Acknowledged, ColumnCount };
    // The event's id, for Qt::UserRole.
    static constexpr int kIdRole = Qt::UserRole;
    // The shortest time between two updates of the view.
    static constexpr std::chrono::milliseconds kMinInterval{1000};

    AlarmListModel(AlarmCenter& center, Clock& clock, QObject* parent = nullptr);
    ~AlarmListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    // The text of a whole row, as a screen reader reads it.
    [[nodiscard]] QString rowText(int row) const;
    // Events of the center that the view does not show yet (they come with the next update).
    [[nodiscard]] std::size_t pendingEvents() const;

    // AlarmListener.
    void eventRemoving(std::size_t index) override;
    void eventRemoved() override;
    void eventAppended() override;
    void eventChanged(std::size_t index) override;
    void alarmAcknowledged(const AlarmEvent& enter, AckSource source) override;
    void countsChanged() override;

  private:
    [[nodiscard]] int rowOf(std::size_t index) const;
    // Asks for an update: at once (from the event loop) after a quiet interval, else at
    // its end.
    void schedule();
    // Shows the pending events and the changes of shown ones.
    void update();

    AlarmCenter& m_center;
    Clock& m_clock;
    std::size_t m_shown = 0;      // the center's events 0..m_shown-1 are the rows
    bool m_removing = false;      // a shown row is being removed
    bool m_changed = false;       // a shown event changed since the last update
    bool m_acknowledged = false;  // an alarm was acknowledged since the last update
    ClockTimer m_pace;            // "alarmListPace"
    std::optional<Clock::TimePoint> m_lastUpdate;
};

}  // namespace tvx
