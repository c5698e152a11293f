#pragma once
// The main panel: the Instrument buttons, the acquisition and scan buttons, the status
// line and setup area, the state controls, the data-log controls, the view buttons, the
// event log box and the menu bar. It shows what the application core tells it through
// MainView and calls the core's operations; it never talks to a serial port.
//
// Every control has an objectName and an accessible name (its label, or what a picture
// button does), and every control is in the keyboard focus chain in reading order.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>

#include "model/MainView.h"
#include "model/ViewTable.h"

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace tvx {

class AcquisitionButton;
class Application;
class ConsoleHost;
class DataLogRun;
class SerialConsole;
class InstrumentButton;
class LedButton;
class PeriodSpinBox;
class ViewFeed;
class ViewManager;
class PortExclusionPanel;
class QtTransferRunner;
class SetupPanel;
class ValueLabel;

class MainWindow final : public QMainWindow, public MainView {
    Q_OBJECT

  public:
    static constexpr int kTickMs = 100;
    static constexpr int kActivitySteps = 12;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Connects the window to the core it shows and whose operations its controls call, and
    // to the views' feed whose views it shows and opens. Neither is owned; both must
    // outlive the window's use of them. Call once, before InitApplication (the core reports
    // to the window from then on).
    void setApplication(Application& app, ViewFeed& views);
    // The data log whose commands the data-log controls call. Not owned; it must outlive
    // the window's use of it.
    void setDataLog(DataLogRun& dataLog) { m_dataLog = &dataLog; }
    // The serial console that the console button and menu entry open, and whose window this
    // window parents. Not owned; it must outlive the window's use of it. Call once; without
    // it the console commands do nothing.
    void setConsole(SerialConsole& console);

    // Places the alarm feature's controls: `button` in the left column after the scan
    // button (and in the focus chain there), `banner` above the status line. Neither is
    // owned until placed; the window owns them then. Call once.
    void addAlarmControls(QWidget* button, QWidget* banner);

    // Starts the 100 ms timer that calls Application::Timer100msTick. Called by the entry
    // point once the main panel is set up; tests drive the tick themselves.
    void startTickTimer();
    [[nodiscard]] bool tickTimerActive() const { return m_tickTimer.isActive(); }

    // True once QuitApplication has ended the event loop; closing the window is then
    // no longer a quit request.
    [[nodiscard]] bool isQuitting() const { return m_quitting; }

    // Makes SIGINT and SIGTERM quit the program without a question (a running data log is
    // stopped and closed), and SIGHUP ask for configurationReloadRequested(). Call once, on the
    // user-interface thread; the previous handlers come back when the window is destroyed.
    void watchQuitSignals();

    // MainView. User-interface thread only.
    void appendEventLog(const std::string& text) override;
    void setStatusLine(const std::string& text) override;
    void setLogTargetDisplay(const std::string& text) override;
    void setLogInterval(double seconds) override;
    void setRecordsLogged(double count) override;
    void setStateControls(bool configuration, bool acquisition, bool logging) override;
    void setModeControls(const ModeControls& controls) override;
    void setSpreadsheetSwitches(LogFormat format) override;
    void refreshSetupPanel() override;
    void refreshReadings() override;
    // Frame 1..6 while acquiring; 0 shows the button at rest.
    void setAcquisitionFrame(int frame) override;
    // 0 (idle) .. 12; values outside are clamped.
    void setLoggingActivity(int step) override;
    void setLoggingSetupEnabled(bool enabled) override;
    void openPortExclusionPanel() override;
    void closePortExclusionPanel() override;
    // Ends every running event loop, whatever other windows are open: no window is asked
    // whether it agrees to close, so none can keep the program running.
    void quitEventLoop() override;
    // Dims the Instrument, acquisition, scan, view and console controls, the menu entries
    // of the commands that refuse during a scan, and the setup area. Quit stays available.
    void setScanInProgress(bool scanning) override;

  signals:
    // The core asked to end the event loop (after it has saved everything).
    void eventLoopQuitRequested();
    // Tools > Publishing...: the entry point opens the publishing dialog.
    void publishingRequested();
    // Tools > SCADA server...: the entry point opens the SCADA server dialog.
    void scadaServerRequested();
    // SIGHUP: the plant-side configuration files are to be read again.
    void configurationReloadRequested();
    // File > Open data log...: the entry point opens a logged file for review.
    void openDataLogRequested();
    // File > Station history...: the station's own history, reviewed over a chosen range.
    void stationHistoryRequested();
    // Log files (.tem, .xls, .xlsx) dropped on the window, to be reviewed.
    void dataLogsDropped(const QStringList& paths);
    // Tools > Alarms... (Ctrl+Shift+A): the entry point opens the alarm list.
    void alarmsRequested();

  protected:
    // The title bar's close button asks the same as the quit button.
    void closeEvent(QCloseEvent* event) override;
    // Dropped data logs open for review.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Calls an operation of the core, once one is attached.
    template <typename Member, typename... Args>
    void callApp(Member member, Args... args) {
        if (m_app != nullptr) (m_app->*member)(args...);
    }
    // Calls a command of the data log, once one is attached.
    template <typename Member, typename... Args>
    void callDataLog(Member member, Args... args) {
        if (m_dataLog != nullptr) (m_dataLog->*member)(args...);
    }

    void buildMenus();
    // Enables each command's controls as the mode and a scan in progress allow.
    void applyEnabledControls();
    QWidget* buildLeftColumn();
    QWidget* buildCentre();
    QWidget* buildRightColumn();

    void onOpenView(ViewKind kind);  // view buttons and menu
    void onOpenConsole();            // Open_console: the console button

    // close_adv_port: the excluded-ports panel was closed with OK (`accepted`) or not.
    void onPortExclusionPanelFinished(bool accepted);

    void onQuit();  // quit button and menu
    // SIGINT / SIGTERM: quits once no modal window holds an event loop of its own.
    void onQuitSignal();
    void onDisplayHelp();
    void onAbout();

    Application* m_app = nullptr;
    DataLogRun* m_dataLog = nullptr;
    ViewFeed* m_feed = nullptr;
    ViewManager* m_views = nullptr;  // the trend and value views
    SerialConsole* m_console = nullptr;
    ConsoleHost* m_consoleHost = nullptr;                // the serial console's window
    std::unique_ptr<QtTransferRunner> m_transferRunner;  // the file transfers' progress window
    bool m_quitting = false;
    int m_quitSignalWaits = 0;  // retries of a signalled quit behind a modal window
    bool m_scanning = false;
    ModeControls m_modeControls;
    QTimer m_tickTimer;

    std::array<InstrumentButton*, 4> m_instrumentButtons{};
    AcquisitionButton* m_acquisitionButton = nullptr;
    QPushButton* m_scanButton = nullptr;
    QPushButton* m_consoleButton = nullptr;
    QPushButton* m_quitButton = nullptr;

    ValueLabel* m_statusLine = nullptr;
    SetupPanel* m_setup = nullptr;  // the setup area: setup view or acquisition table

    LedButton* m_configurationState = nullptr;
    LedButton* m_acquisitionState = nullptr;
    LedButton* m_loggingState = nullptr;

    QLineEdit* m_logTarget = nullptr;
    QPushButton* m_logTargetButton = nullptr;
    PeriodSpinBox* m_logInterval = nullptr;
    QLineEdit* m_recordsLogged = nullptr;
    QProgressBar* m_loggingActivity = nullptr;
    QCheckBox* m_spreadsheetLog = nullptr;
    QCheckBox* m_spreadsheetFormat = nullptr;
    QPointer<PortExclusionPanel> m_portPanel;

    std::array<QPushButton*, kViewCount> m_viewButtons{};  // indexed by ViewKind
    QPlainTextEdit* m_eventLog = nullptr;

    QAction* m_actScan = nullptr;
    QAction* m_actExcludePorts = nullptr;
    QAction* m_actSaveConfiguration = nullptr;
    QAction* m_actResetConfiguration = nullptr;
    QAction* m_actUploadRelays = nullptr;
    QAction* m_actDownloadRelays = nullptr;
    QAction* m_actDownloadLog = nullptr;
    QAction* m_actDisconnect = nullptr;
    QAction* m_actQuit = nullptr;
    std::array<QAction*, kViewCount> m_actViews{};  // indexed by ViewKind
    QAction* m_actConsole = nullptr;
    QAction* m_actPublishing = nullptr;
    QAction* m_actScadaServer = nullptr;
    QAction* m_actOpenDataLog = nullptr;
    QAction* m_actAlarms = nullptr;
    QAction* m_actHelp = nullptr;
    QAction* m_actAbout = nullptr;
};

}  // namespace tvx
