#pragma once
// The setup area of the main panel. It shows one of two views, chosen by SelectedInstrument:
// - the setup view of one Instrument slot: the large Instrument picture, the Instrument's
//   identity (COM port, serial number, last calibration), its seven Instrument-wide
//   settings with the controls that depend on its type, the buttons of the Instrument's
//   files (relay-condition upload and download, temperature-log download), and the setup
//   child panel with one row per channel;
// - the acquisition view: a read-only table of every enabled channel of every Instrument.
//
// RefreshSetupPanel rebuilds the whole area from the records; the panel keeps no data of its
// own. Filling never sends anything: the controls report only edits the user finished and
// that changed what was shown, and the panel hands them to the core's InstrumentEdits. When
// the Instrument refuses a change the core asks for a refresh, which shows the records again.
// The offset calibration panel and the Modbus settings dialog are opened, raised and closed
// when the core says so.
//
// User-interface thread only.

#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "app/InstrumentEdits.h"
#include "app/ModbusSettings.h"
#include "widgets/HostedWindow.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace tvx {

class AcquisitionTable;
class Application;
class ChannelRow;
class InstrumentPictureView;
class ModbusDialog;
class OffsetCalibrationPanel;
class RadioGroup;
class ValueLabel;

class SetupPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit SetupPanel(QWidget* parent = nullptr);

    // The core whose records the panel shows and whose edits its controls call. Not owned;
    // call once. The panel then answers the core's offset calibration panel events.
    void setApplication(Application& app);

    // Rebuilds the area from the records. Returns 0.
    int RefreshSetupPanel();
    // The identity texts and the settings controls of the selected slot.
    void FillInstrumentInfo();
    // Shows (visible 1) the setup view's identity texts and settings, dimmed or not, or
    // (visible 0) the acquisition table instead.
    void ShowSetupControls(int visible, int dimmed);
    // Every one of the 16 rows from the records of the selected slot.
    void FillChannelRows();
    // Shows or hides row `channel` (0..15) and dims it; the enable switch is never dimmed,
    // the colour control also while the row's graph switch is off.
    void ShowChannelRow(int channel, int visible, int dimmed);
    // One row per enabled channel of every Instrument; the other rows blank.
    void FillAcquisitionTable();
    // The latest reading of every channel of the acquisition table (DisplayReadings) in the
    // colour of its alarm state. Nothing in the setup view.
    void refreshReadings();

    // What the last RefreshSetupPanel decided for the rest of the main panel.
    [[nodiscard]] QString statusText() const { return m_statusText; }
    // InstrumentPicture number of the Instrument button of `slot` (0..3).
    [[nodiscard]] int instrumentButtonPicture(int slot) const;
    // The model name written on the Instrument button of `slot`.
    [[nodiscard]] QString instrumentButtonCaption(int slot) const;
    // 0 in the setup view, 1 in the acquisition view.
    [[nodiscard]] int acquisitionButtonPicture() const { return m_acquisitionPicture; }

    // The model name shown for a type code: TypeName, "No Instrument" for 0, and a
    // "Type n" text for a code without a name.
    [[nodiscard]] static QString modelName(int typeCode);

  private:
    QWidget* buildIdentity();
    QWidget* buildSettings();
    QWidget* buildFileTransfers();
    QWidget* buildChannelPanel();
    void connectRow(ChannelRow* row);

    // Type code that decides the type-dependent controls: the selected slot's, or slot 0's
    // in the acquisition view.
    [[nodiscard]] int controlsType() const;
    [[nodiscard]] int selectedSlot() const;  // 0..3, or -1 in the acquisition view
    [[nodiscard]] bool showsInstrument() const;

    void onSettingClicked(InstrumentEdits::Setting which, int option);
    void onGskipChanged(int value);
    void onEnableClicked(int channel, bool on);
    void onGraphClicked(int channel, bool on);
    void onOffsetPanelEvent(WindowEvent event);
    void onModbusDialogEvent(WindowEvent event);
    void applyOffsetMarks();

    Application* m_app = nullptr;
    QString m_statusText;
    std::array<int, 4> m_buttonPictures{100, 100, 100, 100};
    std::array<QString, 4> m_buttonCaptions{};
    int m_acquisitionPicture = 0;
    int m_shownGskip = -1;

    InstrumentPictureView* m_picture = nullptr;
    ValueLabel* m_infoInstrument = nullptr;
    ValueLabel* m_infoModel = nullptr;
    ValueLabel* m_infoPort = nullptr;
    ValueLabel* m_infoSerial = nullptr;
    ValueLabel* m_infoCalibDate = nullptr;
    ValueLabel* m_infoChannels = nullptr;
    QLabel* m_infoHint = nullptr;  // how to find an Instrument, for an empty slot

    QGroupBox* m_settings = nullptr;
    struct Selector {
        QLabel* caption = nullptr;
        RadioGroup* group = nullptr;
    };
    Selector m_unit, m_speed, m_keypad, m_calib, m_aout, m_wtune;
    QLabel* m_gskipCaption = nullptr;
    QSpinBox* m_gskip = nullptr;
    QWidget* m_modelGroup = nullptr;
    QPushButton* m_modbusButton = nullptr;
    QWidget* m_fileTransfers = nullptr;  // the Instrument's files, a row of the settings
    QPushButton* m_uploadRelays = nullptr;
    QPushButton* m_downloadRelays = nullptr;
    QPushButton* m_downloadLog = nullptr;

    QWidget* m_childPanel = nullptr;
    QWidget* m_channelHeader = nullptr;
    QScrollArea* m_channelScroll = nullptr;
    std::array<ChannelRow*, 16> m_rows{};

    AcquisitionTable* m_table = nullptr;
    // The channel of each filled table row, as an index into DisplayReadings.
    std::vector<int> m_tableChannels;
    HostedWindow<OffsetCalibrationPanel> m_offsetPanel;
    HostedWindow<ModbusDialog> m_modbusDialog;
};

}  // namespace tvx
