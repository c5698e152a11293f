// Finding the Instruments: the COM port scan, its commands and the excluded-ports panel.
// The serial work runs on the scan's own threads (PortScan); what happens before and
// after it, and every command, runs on the user-interface thread.

#include <algorithm>

#include "app/Application.h"
#include "app/HeldEventLines.h"
#include "app/PortScan.h"

namespace tvx {

int Application::OpenInstrumentPort(int port) {
    return openInstrumentPort(m_comPorts, port);
}

int Application::OpenInstrumentPort(int port, const PortSettings& settings) {
    return openInstrumentPort(m_comPorts, port, settings);
}

int Application::ScanComPorts() {
    startScan(ScanFollowUp::None);
    waitForScan();
    return m_station.records.table.InstrumentCount;
}

bool Application::startStationScan(bool quiet) {
    if (m_quitting || m_operatingMode == OperatingMode::Startup ||
        m_operatingMode == OperatingMode::Acquisition)
        return false;
    return startScan(ScanFollowUp::Station, quiet);
}

bool Application::startScan(ScanFollowUp followUp, bool quiet) {
    // One scan at a time, and never beside the acquisition timer, which reads the ports.
    if (m_scan || m_timer) return false;
    InstrumentTable& t = m_station.records.table;
    cursor().setBusy(true);
    // The ports close and the slots may get other Instruments: nothing may be talking on a
    // port, and the Modbus dialog no longer knows its Instrument.
    m_portUsers.releasePorts();
    m_transfers.cancelAndWait();
    m_modbus.closeModbusDialog();
    if (quiet) {
        m_heldScanLines = std::make_unique<HeldEventLines>();
    } else {
        m_heldScanLines.reset();
    }
    EventSink& lines = m_heldScanLines ? static_cast<EventSink&>(*m_heldScanLines)
                                       : static_cast<EventSink&>(m_station.eventLog);
    lines.appendEvent("SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS");
    for (const std::string& problem : ports().refresh()) lines.appendEvent(problem);

    // The ports of the previous scan go to the scan, which closes them 0.3 s apart.
    std::vector<std::unique_ptr<ComPort>> previous;
    for (int slot = 0; slot < t.InstrumentCount; ++slot)
        previous.push_back(m_comPorts.take(t.ComPort[slot]));
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        ResetDevFile(m_station.records, slot);
        ResetDeviceRecords(m_station.records, slot);
    }
    t.InstrumentCount = 0;
    t.TotalChannels = 0;

    m_scan =
        std::make_unique<PortScan>(clock(), ports(), lines, m_station.records, std::move(previous),
                                   m_station.settings.record, m_station.settings.DataFolder);
    m_scanFollowUp = followUp;
    m_view.setScanInProgress(true);
    m_view.setStatusLine(scanStatusText(ScanProgress{}));
    m_progressShown = clock().now();
    m_scan->start([this] { onScanProgress(); }, [this] { m_uiTasks.post([this] { finishScan(); }); });
    return true;
}

void Application::onScanProgress() {
    // Scan thread. One status update waits in the queue at most; it shows the latest state,
    // at most every 0.5 s so that the line stays readable (and a screen reader is not
    // flooded) while four Instruments report side by side.
    if (m_progressPosted.exchange(true)) return;
    m_uiTasks.post([this] {
        m_progressPosted = false;
        if (!m_scan || m_scanFinishing) return;
        const Clock::TimePoint now = clock().now();
        if (now - m_progressShown < seconds(0.5)) return;
        m_progressShown = now;
        m_view.setStatusLine(scanStatusText(m_scan->progress()));
    });
}

void Application::waitForScan() {
    while (m_scan && !m_scanFinishing) {
        m_scan->join();
        m_uiTasks.runPending();
    }
}

void Application::finishScan() {
    if (!m_scan || m_scanFinishing) return;
    m_scanFinishing = true;
    m_scan->join();
    const bool interrupted = m_scan->interrupted();

    // The hand-over: the records as the scan left them, and the ports of its Instruments.
    m_station.records = m_scan->records();
    InstrumentTable& t = m_station.records.table;
    for (int slot = 0; slot < t.InstrumentCount; ++slot) {
        m_comPorts.adopt(t.ComPort[slot], m_scan->ports().take(t.ComPort[slot]));
    }

    const int found = t.InstrumentCount;
    // A quiet scan that found nothing says nothing; one that found an Instrument writes
    // what it kept back, as a scan of its own.
    const bool quiet = m_heldScanLines != nullptr;
    const bool silent = quiet && found == 0 && !interrupted;
    if (quiet) {
        std::vector<std::string> held = m_heldScanLines->take();
        m_heldScanLines.reset();
        if (!silent) {
            for (const std::string& line : held) m_station.eventLog.LogSystemEvent(line);
        }
    }
    const std::string troubles = portTroubleMessage(m_scan->troubles(), ports().unusablePorts());
    if (interrupted) {
        m_station.eventLog.LogSystemEvent("END OF SCAN: Interrupted");
    } else if (silent) {
        cursor().setBusy(false);
    } else if (found == 0) {
        cursor().setBusy(false);
        // The scan has ended when it has: its end is logged, and the status line says it,
        // while the popup waits for the user.
        m_station.eventLog.LogSystemEvent("END OF SCAN: No Instrument found");
        m_view.setStatusLine("No Instrument found");
        // Nobody asked for a scan the station started by itself: no popup for it.
        if (!m_quitAfterScan && m_scanFollowUp != ScanFollowUp::Station)
            dialogs().message("Warning", "No Instrument found");
    } else {
        const std::string result = found == 1 ? std::string("Found 1 Instrument")
                                              : "Found " + std::to_string(found) + " Instruments";
        m_station.eventLog.LogSystemEvent("END OF SCAN: " + result);
        // The scan is over while a message on unusable ports waits for the user.
        if (!troubles.empty()) m_view.setStatusLine(result);
    }
    if (!interrupted && !m_quitAfterScan) tellPortTroubles(troubles, quiet);
    t.SelectedInstrument = 0;
    m_view.refreshSetupPanel();
    m_portUsers.instrumentsChanged();
    cursor().setBusy(false);
    m_station.feed.tellInstrumentsChanged(InstrumentsChange::Scanned);

    m_scan.reset();
    m_scanFinishing = false;
    m_view.setScanInProgress(false);
    if (m_quitAfterScan) {
        m_quitAfterScan = false;
        QuitApplication(m_quitInteractive);
        return;
    }
    if (interrupted) return;
    followUpScan(found);
    if (m_scanEnded) m_scanEnded();
}

void Application::followUpScan(int found) {
    switch (m_scanFollowUp) {
        case ScanFollowUp::StartUp:
        case ScanFollowUp::Station:
            // A failed switch leaves mode 0, so the next tick scans again.
            if (found > 0) {
                SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
            } else {
                SetOperatingMode(OperatingMode::NoInstrument, 0);
            }
            break;
        case ScanFollowUp::UserScan:
            SetOperatingMode(found > 0 ? OperatingMode::Configuration : OperatingMode::NoInstrument, 0);
            break;
        case ScanFollowUp::None:
            break;
    }
}

void Application::tellPortTroubles(const std::string& message, bool quiet) {
    // A quiet rescan repeats the message only when the ports or their causes changed.
    const bool repeated = message == m_portTroublesTold;
    m_portTroublesTold = message;
    if (message.empty() || (quiet && repeated)) return;
    dialogs().message(kPortTroubleTitle, message);
}

void Application::FindDevice() {
    if (scanInProgress()) return;
    if (m_station.records.table.SelectedInstrument >= kAcquisitionView) {
        dialogs().message("Message",
                          "You must return in System Configuration mode to scan COM Ports.");
        return;
    }
    MenuFndInst();
}

void Application::MenuFndInst() {
    startScan(ScanFollowUp::UserScan);
}

void Application::MenuExcludePort() {
    if (m_openWindows.portExclusion) return;
    m_openWindows.portExclusion = true;
    m_view.openPortExclusionPanel();
}

void Application::close_adv_port(bool accept, const std::array<int, 32>& excluded,
                                 const std::array<int, 32>& flags) {
    if (!m_openWindows.portExclusion) return;
    if (accept) {
        std::copy(excluded.begin(), excluded.end(), m_station.settings.record.ExcludedPorts);
        std::copy(flags.begin(), flags.end(), m_station.settings.record.PortFlags);
    }
    closePortExclusion();
}

void Application::closePortExclusion() {
    if (!m_openWindows.portExclusion) return;
    m_openWindows.portExclusion = false;
    m_view.closePortExclusionPanel();
}

}  // namespace tvx
