#pragma once
// The application core: the records, the settings, the event log and the Instrument
// files, the operating mode, and the operations the main panel's controls and menus
// call. Everything here runs on the user-interface thread unless a comment says so.

#include <atomic>
#include <cstdint>
#include <string>

#include "app/EventLog.h"
#include "app/InstrumentFiles.h"
#include "app/MainView.h"
#include "app/Records.h"
#include "app/Settings.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/ComPorts.h"
#include "platform/Dialogs.h"
#include "platform/PortProvider.h"
#include "platform/TsVariable.h"

namespace tvx {

// The seams through which the core reaches the machine and the user.
struct Platform {
    Clock& clock;
    PortProvider& ports;
    Dialogs& dialogs;
    BusyCursor& cursor;
    SharedFolderLocator sharedFolder;
};

// Operating modes.
inline constexpr int kModeStartup = 0;
inline constexpr int kModeNoInstrument = 1;
inline constexpr int kModeConfiguration = 2;
inline constexpr int kModeAcquisition = 3;
inline constexpr int kAcquisitionView = 4;

// LogState values.
inline constexpr int kLogIdle = 0;
inline constexpr int kLogRunning = 1;
inline constexpr int kLogStopRequested = 2;
inline constexpr int kLogAbort = 3;
inline constexpr int kLogStartRequested = 4;

// The open flags of the secondary windows.
struct OpenWindows {
    bool console = false;
    bool offsetCalibration = false;
    bool portExclusion = false;
    bool modbus = false;
    bool trend = false;
    bool thermometer = false;
    bool digital = false;
    bool analog = false;
};

class Application {
public:
    Application(Platform platform, MainView& view);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start sequence pieces, called by the entry point in this order.
    int InitApplication();
    int SetupMainPanel();

    // Requests System Configuration, saves the settings and every Instrument's file,
    // closes the event log and ends the event loop. When `interactive` is false (SIGINT,
    // SIGTERM) nothing is asked: a running data log is stopped and closed. Returns false
    // when the user cancelled the quit.
    bool QuitApplication(bool interactive = true);

    // The 100 ms tick of the main panel.
    void Timer100msTick();

    // The one switch between operating modes.
    int SetOperatingMode(int mode, int view);

    // Menu commands on the selected Instrument's configuration file.
    void MenuSaveInst();
    void MenuRstInst();

    // Text of the About box.
    [[nodiscard]] static std::string aboutText();
    // Title of the main panel: the product name, a line break and the version.
    [[nodiscard]] static std::string mainTitle();

    // State, read by the widgets and the tests.
    InstrumentRecords records;
    Settings settings;
    EventLog eventLog;
    InstrumentFiles instrumentFiles;
    ComPorts comPorts;
    int OperatingMode = kModeStartup;
    OpenWindows openWindows;
    TsVariable<int> LogState{kLogIdle};
    std::atomic<std::uint32_t> TicksPerRecord{0};
    double recordsLogged = 0.0;
    std::uint32_t trendTickCounter = 0;
    std::uint32_t trendTickCount = 0;

    [[nodiscard]] Clock& clock() const { return m_platform.clock; }
    [[nodiscard]] Dialogs& dialogs() const { return m_platform.dialogs; }
    [[nodiscard]] BusyCursor& cursor() const { return m_platform.cursor; }
    [[nodiscard]] MainView& view() const { return m_view; }
    [[nodiscard]] PortProvider& ports() const { return m_platform.ports; }

private:
    void applyModeControls(int mode);

    Platform m_platform;
    MainView& m_view;
    bool m_tickBusy = false;
    std::uint32_t m_logTickCounter = 0;
};

// Ticks of 0.1 s in a period held as float32 (the logging interval, the trend rate):
// the period divided by 0.1 in double precision, truncated (1.4 s gives 13).
[[nodiscard]] std::uint32_t ticksForPeriod(float seconds);

}  // namespace tvx
