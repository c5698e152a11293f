#pragma once
// The offset calibration panel: a small window in which the user gives a channel a new
// offset in degrees. It holds the channel number (1 to the Instrument's channel count),
// the offset value, the all-channels switch (which dims the channel number) and the Set
// and Cancel commands. It only reports the user's actions; the setup panel hands them to
// the core, which decides when the panel closes. Escape and the title bar's close button
// count as Cancel.

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace tvx {

class OffsetCalibrationPanel final : public QDialog {
    Q_OBJECT

  public:
    explicit OffsetCalibrationPanel(QWidget* parent = nullptr);

    // The channel number shown, limited to 1..`channelCount`. Emits nothing.
    void setChannel(int channel, int channelCount);
    [[nodiscard]] int channel() const;
    [[nodiscard]] double offset() const;
    // The all-channels switch as the core keeps it. Emits nothing.
    void setAllChannels(bool on);
    [[nodiscard]] bool allChannels() const;

  signals:
    void allChannelsClicked(bool on);
    void setRequested(int channel, double offset);
    void cancelRequested();

  protected:
    void reject() override;

  private:
    QSpinBox* m_channel = nullptr;
    QDoubleSpinBox* m_offset = nullptr;
    QCheckBox* m_allChannels = nullptr;
    QPushButton* m_set = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace tvx
