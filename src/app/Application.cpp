#include "app/Application.h"

#include <cmath>

#include "app/HeldEventLines.h"
#include "app/PortScan.h"
#include "model/AcquisitionViews.h"
#include "platform/SafeFile.h"
#include "platform/WorkerThread.h"

namespace tvx {

Application::Application(Platform platform, MainView& view)
    : m_station(platform.clock, platform.dialogs, view, platform.sharedFolder, &m_uiTasks),
      m_comPorts(platform.ports),
      m_platform(std::move(platform)),
      m_view(view),
      m_loop(m_station, m_comPorts, m_platform.clock, m_platform.ports,
             m_platform.workers ? m_platform.workers : workerThreadFactory()) {
    if (!m_platform.timers) m_platform.timers = asyncTimerFactory();
}

// The scan's threads and the acquisition timer are stopped here in the body, while all members
// still exist for them to use.
Application::~Application() {
    if (m_scan) {
        m_scan->cancel();
        m_scan.reset();  // waits for its threads; what it found is dropped
    }
    discardAcquisitionTimer();
}

std::string Application::mainTitle() {
    return "Termivox\nVersion 1.72 [built 2015-07-30]";
}

std::string Application::aboutText() {
    return "Termivox\n"
           "Fibre-optic temperature monitor\n"
           "Version 1.72 [built 2015-07-30]\n"
           "Part number Q7053\n"
           "(c) 2015\n\n"
           "Harrowell Corporation\n"
           "Instrument support: see the Help for contact details.";
}

int Application::InitApplication() {
    m_operatingMode = OperatingMode::Startup;
    m_tickBusy = false;
    m_station.records.table.InstrumentCount = 0;
    m_station.records.table.TotalChannels = 0;
    m_station.records.table.SelectedInstrument = 0;
    m_openWindows = OpenWindows{};
    m_station.settings.LoadSettings();
    // Saves a crash cut short leave their temporary files; the old files are whole.
    (void)removeStaleTemporaryFiles(m_station.settings.DataFolder);
    m_view.setLogTargetDisplay(logTargetDisplay(m_station.settings.LogTargetPath));
    m_station.eventLog.LogSystemEvent("CreateSysLog", kEventCreate);
    for (const std::string& note : m_station.settings.takeLoadNotes())
        m_station.eventLog.LogSystemEvent(note);
    if (const int error = folderWriteError(m_station.settings.DataFolder); error != 0) {
        // Nothing would be kept: no event log, no saved setting. The user must know now.
        const std::string folder =
            m_station.settings.DataFolder.empty() ? "(the working directory)"
                                                  : m_station.settings.DataFolder;
        const std::string text = "The data folder " + folder + " cannot be written (" +
                                 fileErrorText(error) +
                                 "): the settings, the Instrument configuration files and the "
                                 "event log system.log cannot be saved in this run.";
        m_station.eventLog.LogSystemEvent(text);
        // Told once the main panel shows: a popup here would run before the event loop.
        m_startNotice = text;
    }
    // The interval the control shows is the one the data log uses.
    if (auto repaired = repairLogInterval(m_station.settings.record)) {
        m_station.eventLog.LogSystemEvent(*repaired);
    }
    // The rate the trend control shows is the one the trend uses.
    if (auto repaired = repairTrendRate(m_station.settings.record)) {
        m_station.eventLog.LogSystemEvent(*repaired);
    }
    if (m_dataLog != nullptr) m_dataLog->settingsLoaded();
    if (m_views != nullptr) m_views->initViews();
    m_view.setLogInterval(m_station.settings.record.LogInterval);
    for (int& port : m_station.records.table.ComPort) port = 0;
    return 0;
}

int Application::SetupMainPanel() {
    m_view.setSpreadsheetSwitches(m_station.settings.record.LogFormat);
    if (m_dataLog != nullptr) m_dataLog->panelReady();
    applyModeControls(m_operatingMode);
    m_view.setStateControls(true, false, false);
    if (!m_startNotice.empty()) {
        const std::string text = std::move(m_startNotice);
        m_startNotice.clear();
        m_platform.dialogs.message("Read-only data folder", text);
    }
    return 0;
}

bool Application::QuitApplication(bool interactive) {
    if (m_quitting) return true;
    if (scanInProgress()) {
        // The scan stops before its next exchange; the quit goes on once it has ended.
        m_quitInteractive = m_quitAfterScan ? m_quitInteractive && interactive : interactive;
        m_quitAfterScan = true;
        m_scan->cancel();
        return true;
    }
    m_portUsers.releasePorts();
    m_transfers.cancelAndWait();
    // Cancel on the logging question keeps the run going and the program open.
    if (setOperatingMode(OperatingMode::Configuration, 0, interactive) != 0 && interactive &&
        m_operatingMode == OperatingMode::Acquisition) {
        return false;
    }
    m_quitting = true;
    // The event line says it in every case; a quit nobody watches (a signal) is not held
    // up by a question.
    if (m_station.settings.SaveSettings() != 0 && interactive) {
        m_platform.dialogs.message(
            "Your preference setting was not saved",
            "Could not save your preference in " + m_station.settings.DataFolder +
                kSettingsFileName + " (" + m_station.settings.lastSaveProblem() +
                "). The file keeps the settings it had before.");
    }
    for (int slot = 0; slot < m_station.records.table.InstrumentCount; ++slot) {
        m_station.instrumentFiles.SaveDevFile(
            slot, serialText(m_station.records.eeprom[slot].SerialNumber));
    }
    m_station.eventLog.LogSystemEvent("Close log", kEventClose);
    m_view.quitEventLoop();
    return true;
}

void Application::MenuSaveInst() {
    if (scanInProgress()) return;
    const int slot = m_station.records.table.SelectedInstrument;
    if (slot < 0 || slot >= kMaxInstruments) return;
    const DeviceEEprom& e = m_station.records.eeprom[slot];
    // Taken before the question, so the file is saved under the serial number that the user was
    // shown.
    const std::string serial = serialText(e.SerialNumber);
    const std::string text = "Save Instrument " + std::to_string(slot + 1) + " (" +
                             std::string(TypeName(e.TypeCode)) + " SN:" + serial +
                             ")\nconfiguration file ?";
    // Answer 2 is the Cancel button; any other answer saves.
    if (m_platform.dialogs.question("Configuration file", text, yesCancelButtons()) == 2) return;
    m_station.instrumentFiles.SaveDevFile(slot, serial);
}

void Application::MenuRstInst() {
    if (scanInProgress()) return;
    const int slot = m_station.records.table.SelectedInstrument;
    if (slot < 0 || slot >= kMaxInstruments) return;
    const DeviceEEprom& e = m_station.records.eeprom[slot];
    const std::string text =
        "Reset Instrument " + std::to_string(slot + 1) + " (" + std::string(TypeName(e.TypeCode)) +
        " SN:" + serialText(e.SerialNumber) + ")\nconfiguration file to default values ?";
    if (m_platform.dialogs.question("Configuration file", text, yesCancelButtons()) == 2) return;
    // The scan put the channel numbering and the port flag in the record: they describe
    // where the Instrument sits in this station, not the user's settings.
    DevFile& f = m_station.records.devFile[slot];
    const auto firstChannel = f.FirstChannel;
    const auto portFlag = f.PortFlag;
    ResetDevFile(m_station.records, slot);
    f.FirstChannel = firstChannel;
    f.PortFlag = portFlag;
    m_view.refreshSetupPanel();
    m_station.feed.tellInstrumentsChanged(InstrumentsChange::Reset, slot);
}

}  // namespace tvx
