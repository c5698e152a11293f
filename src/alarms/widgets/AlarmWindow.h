#pragma once
// Tools > Alarms...: the alarm list (newest first) with "Acknowledge" (the selected rows'
// alarms) and "Acknowledge all"; the shelving of a channel's alarms (15 min to 8 h, with a
// reason) and "Shelved: N"; and the alarm settings (notifications, sound, delay,
// hysteresis, rate of rise and its window for all channels or one), saved at once through
// the AlarmCenter.
// The list follows the center at its pace on `clock`. User-interface thread only; the center
// and the clock must outlive the window.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tvx {

class AlarmCenter;
class AlarmListModel;
class Clock;

class AlarmWindow final : public QWidget {
    Q_OBJECT

  public:
    AlarmWindow(AlarmCenter& center, Clock& clock, QWidget* parent = nullptr);
    ~AlarmWindow() override;

    [[nodiscard]] AlarmListModel& model() const { return *m_model; }
    [[nodiscard]] QTableView& table() const { return *m_table; }

    // Shows the settings of the scope chosen (all channels, or one) again.
    void refreshSettings();

  protected:
    // The channels of the current Acquisition are offered each time the window shows.
    void showEvent(QShowEvent* event) override;

  private:
    void acknowledgeSelected();
    void acknowledgeAll();
    void applySettings();
    void updateButtons();
    void fillScopes();
    void shelveChosen();
    void unshelveChosen();
    void updateShelving();

    AlarmCenter& m_center;
    AlarmListModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_acknowledge = nullptr;
    QPushButton* m_acknowledgeAll = nullptr;
    QCheckBox* m_notifications = nullptr;
    QCheckBox* m_sound = nullptr;
    QComboBox* m_scope = nullptr;
    QDoubleSpinBox* m_delay = nullptr;
    QDoubleSpinBox* m_hysteresis = nullptr;
    QDoubleSpinBox* m_rise = nullptr;
    QDoubleSpinBox* m_riseWindow = nullptr;
    QComboBox* m_shelfChannel = nullptr;
    QComboBox* m_shelfDuration = nullptr;
    QLineEdit* m_shelfReason = nullptr;
    QPushButton* m_shelve = nullptr;
    QPushButton* m_unshelve = nullptr;
    QLabel* m_shelved = nullptr;
    class ShelvingWatch;
    ShelvingWatch* m_shelvingWatch = nullptr;
    bool m_filling = false;
};

}  // namespace tvx
