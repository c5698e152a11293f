#pragma once
// The application core: the records, the settings, the event log and the Instrument
// files, the operating mode, and the operations the main panel's controls and menus
// call. Everything here runs on the user-interface thread unless a comment says so.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AcquisitionLoop.h"
#include "app/FileTransfers.h"
#include "app/InstrumentEdits.h"
#include "app/ModbusSettings.h"
#include "model/AcquisitionSwitch.h"
#include "model/CoreState.h"
#include "model/DataLog.h"
#include "model/DataLogHost.h"
#include "model/EventLog.h"
#include "model/InstrumentFiles.h"
#include "model/MainView.h"
#include "model/OperatingMode.h"
#include "model/PortUsers.h"
#include "model/Readings.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "model/Station.h"
#include "model/StationScans.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/ComPorts.h"
#include "platform/Dialogs.h"
#include "platform/PortProvider.h"
#include "platform/TaskRunner.h"
#include "platform/TimerFactory.h"
#include "platform/UiTaskQueue.h"

namespace tvx {

class AcquisitionViews;
class HeldEventLines;
class PortScan;

// The seams through which the core reaches the machine and the user.
struct Platform {
    Clock& clock;
    PortProvider& ports;
    Dialogs& dialogs;
    BusyCursor& cursor;
    SharedFolderLocator sharedFolder;
    // The acquisition timer; empty means the real 0.1 s AsyncTimer.
    TimerFactory timers = {};
    // Where an Instrument that went away during Acquisition is reopened; empty means a
    // worker thread of its own.
    TaskRunnerFactory workers = {};
};

// The open flags of the secondary windows.
struct OpenWindows {
    bool offsetCalibration = false;
    bool portExclusion = false;
    bool modbus = false;
};

class Application final : public DataLogHost, public StationScans {
    // Declared first: everything below uses them.
    UiTaskQueue m_uiTasks;
    Station m_station;

public:
    Application(Platform platform, MainView& view);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start sequence pieces, called by the entry point in this order.
    int InitApplication();
    int SetupMainPanel();

    // Requests System Configuration, saves the settings and every Instrument's file,
    // closes the event log and ends the event loop. When `interactive` is false (SIGINT,
    // SIGTERM) nothing is asked: a running data log is stopped and closed. Returns false
    // when the user cancelled the quit. During a scan the scan is told to stop before its
    // next exchange and the quit follows once its results are handed over (quitPending()).
    bool QuitApplication(bool interactive = true);

    // The 100 ms tick of the main panel.
    void Timer100msTick();

    // The one switch between operating modes: 1 no Instrument, 2 System Configuration
    // (view = the slot shown), 3 Acquisition (view 4). Returns 0 when done; -1 when the
    // user kept a data log running, or the display queue cannot be created; -2 when the
    // acquisition timer cannot be created; -3 when Acquisition is asked with no Instrument.
    int SetOperatingMode(OperatingMode mode, int view);
    // The Instrument buttons (view 0..3) and the acquisition button (view 4).
    void ChangeDevice(int view);
    // Stops and forgets every Instrument, closes their ports and the windows that need them.
    void DisconnectAll();
    void MenuDisconnect() { DisconnectAll(); }

    // Scan: opens COM `port` as the Instruments need it. 0, the open error, or 1 when the
    // time-out could not be set (the port then stays open).
    int OpenInstrumentPort(int port);
    // The same with other line settings (a file transfer's); the time-out is the same.
    int OpenInstrumentPort(int port, const PortSettings& settings);
    // Tries COM1..COM32 and registers up to four Instruments, and returns InstrumentCount
    // once the scan has ended: the caller waits (tests, timed runs). The program's own
    // commands (the start-up tick, FindDevice, MenuFndInst) start the same scan and return
    // at once; its end comes back through the posted tasks. Refused (returns the current
    // count) while the acquisition timer runs.
    int ScanComPorts();
    // The scan button (refused while the acquisition view is shown) and menu entry: start
    // a scan whose end switches to System Configuration (or mode 1 when none was found).
    void FindDevice();
    void MenuFndInst();

    // StationScans: the scans of the station's own accord (devices plugged in later, the
    // rescans of a station without a screen).
    [[nodiscard]] int instrumentCount() const override {
        return m_station.records.table.InstrumentCount;
    }
    [[nodiscard]] bool startStationScan(bool quiet) override;
    void userScan() override { FindDevice(); }
    void setScanEndedListener(std::function<void()> listener) override {
        m_scanEnded = std::move(listener);
    }

    // True from the start of a scan until its results are handed over and the mode switch
    // that follows it is done. Meanwhile the scan's threads own the serial ports and the
    // Instrument records, so every command that talks to an Instrument, changes the mode or
    // uses the records refuses (scan, acquisition, views, data-log start, setup edits,
    // configuration files, console, transfers, disconnect) and quitting waits for the end.
    // User-interface thread.
    [[nodiscard]] bool scanInProgress() const override { return m_scan != nullptr; }
    // True while a quit waits for the end of the scan.
    [[nodiscard]] bool quitPending() const { return m_quitAfterScan; }
    // Blocks until the scan in progress has ended and its end has been handled (runs the
    // posted tasks). For tests and timed runs; returns at once when no scan runs.
    void waitForScan();

    // Work the scan's threads hand to the user-interface thread: progress, event lines
    // and the end of the scan. The program wakes its event loop to run them; the 100 ms
    // tick runs them too.
    [[nodiscard]] UiTaskQueue& uiTasks() { return m_uiTasks; }
    // The excluded-ports panel: open it, and take (accept) or drop its values.
    void MenuExcludePort();
    void close_adv_port(bool accept, const std::array<int, 32>& excluded, const std::array<int, 32>& flags);
    // Closes the panel without taking its values (mode switch, disconnect).
    void closePortExclusion();

    // The acquisition timer's callback (timer thread).
    int MyTimerCallback(bool discardEvent, double timeSeconds);
    // Every channel back to "no reading yet".
    void ResetReadings();
    // The views' feed the tick drives; null drives no views. Not owned; set before
    // InitApplication.
    void setViews(AcquisitionViews* views) { m_views = views; }
    // AcquisitionSwitch: the view commands' and the data log's switch to Acquisition
    // (refused during a scan).
    [[nodiscard]] bool enterAcquisition() override;

    // The data log the tick serves (it attaches itself; its records come through the
    // acquisition feed); null leaves data logging out. Not owned.
    void setDataLog(DataLog* log) override { m_dataLog = log; }

    // Menu commands on the selected Instrument's configuration file.
    void MenuSaveInst();
    void MenuRstInst();

    // Text of the About box.
    [[nodiscard]] static std::string aboutText();
    // Title of the main panel: the product name, a line break and the version.
    [[nodiscard]] static std::string mainTitle();

    // The station's records, settings, event log and Instrument files.
    [[nodiscard]] Station& station() { return m_station; }
    [[nodiscard]] const Station& station() const { return m_station; }

    // The serial ports of the Instruments found.
    [[nodiscard]] ComPorts& comPorts() { return m_comPorts; }
    // The edits of the selected Instrument's settings, channels and offsets.
    [[nodiscard]] InstrumentEdits& edits() { return m_edits; }
    // The Modbus settings dialog's operations.
    [[nodiscard]] ModbusSettings& modbus() { return m_modbus; }
    // The relay-condition and temperature-log transfers.
    [[nodiscard]] FileTransfers& transfers() { return m_transfers; }
    // The features that use the Instruments' ports of their own accord (the serial console):
    // every operation that talks on the ports or closes them tells them first.
    [[nodiscard]] PortUsers& portUsers() { return m_portUsers; }
    // Which secondary windows are open; the window's owner says when it opens and closes.
    [[nodiscard]] const OpenWindows& openWindows() const { return m_openWindows; }
    void setWindowOpen(bool OpenWindows::*window, bool open) { m_openWindows.*window = open; }

private:
    ComPorts m_comPorts;

    PortUsers m_portUsers;
    InstrumentEdits m_edits{*this};
    ModbusSettings m_modbus{*this};
    // Declared after the ports: it ends a running transfer before they close.
    FileTransfers m_transfers{*this};
    OpenWindows m_openWindows;

public:
    [[nodiscard]] OperatingMode operatingMode() const override { return m_operatingMode; }
    [[nodiscard]] bool acquisitionTimerExists() const { return m_timer != nullptr; }
    // True once QuitApplication has begun the quit sequence.
    [[nodiscard]] bool quitting() const { return m_quitting; }

    [[nodiscard]] Clock& clock() const { return m_platform.clock; }
    [[nodiscard]] Dialogs& dialogs() const { return m_platform.dialogs; }
    [[nodiscard]] BusyCursor& cursor() const { return m_platform.cursor; }
    [[nodiscard]] MainView& view() const { return m_view; }
    [[nodiscard]] PortProvider& ports() const { return m_platform.ports; }

private:
    void applyModeControls(OperatingMode mode);
    int setOperatingMode(OperatingMode mode, int view, bool interactive);
    void discardAcquisitionTimer();
    void stopInstrument(int slot);
    void closeDialogsForAcquisition();
    // What follows the end of a scan.
    // Station: a scan of the station's own accord, followed up as the start-up scan.
    enum class ScanFollowUp { None, StartUp, UserScan, Station };
    // Starts a scan unless one runs or acquisition runs; false when refused. A quiet scan
    // keeps its event lines back until it has found an Instrument.
    bool startScan(ScanFollowUp followUp, bool quiet = false);
    // After a scan: the message about the ports that exist but cannot be used.
    void tellPortTroubles(const std::string& message, bool quiet);
    // The mode switch that follows a scan that found `found` Instruments.
    void followUpScan(int found);
    // Takes over what the scan found, ends it as the scan's last steps say, then follows up.
    void finishScan();
    // A scan thread reports progress: the status line follows on the user-interface thread.
    void onScanProgress();
    void completeLogStopOnLeave();

    Platform m_platform;
    MainView& m_view;
    bool m_quitting = false;
    // What the user must be told once the main panel shows (a data folder that cannot be
    // written); empty when nothing.
    std::string m_startNotice;
    OperatingMode m_operatingMode = OperatingMode::Startup;
    // The scan in progress.
    std::unique_ptr<PortScan> m_scan;
    ScanFollowUp m_scanFollowUp = ScanFollowUp::None;
    // The quiet scan's lines, kept back; null for a scan that writes them at once.
    std::unique_ptr<HeldEventLines> m_heldScanLines;
    std::string m_portTroublesTold;  // the last message about unusable ports
    std::function<void()> m_scanEnded;
    bool m_scanFinishing = false;
    std::atomic<bool> m_progressPosted{false};
    Clock::TimePoint m_progressShown{};
    bool m_quitAfterScan = false;
    bool m_quitInteractive = true;
    bool m_tickBusy = false;
    int m_oneSecondCounter = 0;
    int m_animationCounter = 0;
    // The timer thread's reading of the Instruments, its display queue and its feed.
    AcquisitionLoop m_loop;
    std::unique_ptr<TimerHandle> m_timer;
    DataLog* m_dataLog = nullptr;
    AcquisitionViews* m_views = nullptr;
};

}  // namespace tvx
