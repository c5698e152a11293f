// Finding the Instruments: the COM port scan, its commands and the excluded-ports panel.
// The serial work runs on the scan's own threads (PortScan); what happens before and
// after it, and every command, runs on the user-interface thread.

#include <algorithm>

#include "app/Application.h"
#include "app/PortScan.h"

namespace tvx {

int Application::OpenInstrumentPort(int port) {
    return openInstrumentPort(comPorts, port);
}

int Application::OpenInstrumentPort(int port, const PortSettings& settings) {
    return openInstrumentPort(comPorts, port, settings);
}

int Application::ScanComPorts() {
    startScan(ScanFollowUp::None);
    waitForScan();
    return records.table.InstrumentCount;
}

bool Application::startScan(ScanFollowUp followUp) {
    // One scan at a time, and never beside the acquisition timer, which reads the ports.
    if (m_scan || m_timer) return false;
    InstrumentTable& t = records.table;
    cursor().setBusy(true);
    // The ports close and the slots may get other Instruments: nothing may be talking on a
    // port, and the Modbus dialog no longer knows its Instrument.
    console.endExchange();
    transfers.cancelAndWait();
    modbus.closeModbusDialog();
    eventLog.LogSystemEvent("SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS");
    for (const std::string& problem : ports().refresh()) eventLog.LogSystemEvent(problem);

    // The ports of the previous scan go to the scan, which closes them 0.3 s apart.
    std::vector<std::unique_ptr<ComPort>> previous;
    for (int slot = 0; slot < t.InstrumentCount; ++slot)
        previous.push_back(comPorts.take(t.ComPort[slot]));
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        ResetDevFile(records, slot);
        ResetDeviceRecords(records, slot);
    }
    t.InstrumentCount = 0;
    t.TotalChannels = 0;

    m_scan = std::make_unique<PortScan>(clock(), ports(), eventLog, records, std::move(previous),
                                        settings.record, settings.DataFolder);
    m_scanFollowUp = followUp;
    m_view.setScanInProgress(true);
    m_view.setStatusLine(scanStatusText(ScanProgress{}));
    m_progressShown = clock().now();
    m_scan->start([this] { onScanProgress(); }, [this] { uiTasks.post([this] { finishScan(); }); });
    return true;
}

void Application::onScanProgress() {
    // Scan thread. One status update waits in the queue at most; it shows the latest state,
    // at most every 0.5 s so that the line stays readable (and a screen reader is not
    // flooded) while four Instruments report side by side.
    if (m_progressPosted.exchange(true)) return;
    uiTasks.post([this] {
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
        uiTasks.runPending();
    }
}

void Application::finishScan() {
    if (!m_scan || m_scanFinishing) return;
    m_scanFinishing = true;
    m_scan->join();
    const bool interrupted = m_scan->interrupted();

    // The hand-over: the records as the scan left them, and the ports of its Instruments.
    records = m_scan->records();
    InstrumentTable& t = records.table;
    for (int slot = 0; slot < t.InstrumentCount; ++slot) {
        comPorts.adopt(t.ComPort[slot], m_scan->ports().take(t.ComPort[slot]));
    }

    const int found = t.InstrumentCount;
    if (interrupted) {
        eventLog.LogSystemEvent("END OF SCAN: Interrupted");
    } else if (found == 0) {
        cursor().setBusy(false);
        if (!m_quitAfterScan) dialogs().message("Warning", "No Instrument found");
        eventLog.LogSystemEvent("END OF SCAN: No Instrument found");
    } else if (found == 1) {
        eventLog.LogSystemEvent("END OF SCAN: Found 1 Instrument");
    } else {
        eventLog.LogSystemEvent("END OF SCAN: Found " + std::to_string(found) + " Instruments");
    }
    t.SelectedInstrument = 0;
    m_view.refreshSetupPanel();
    console.instrumentsChanged();
    cursor().setBusy(false);
    if (m_observer != nullptr) m_observer->instrumentsChanged();

    m_scan.reset();
    m_scanFinishing = false;
    m_view.setScanInProgress(false);
    if (m_quitAfterScan) {
        m_quitAfterScan = false;
        QuitApplication(m_quitInteractive);
        return;
    }
    if (interrupted) return;
    switch (m_scanFollowUp) {
        case ScanFollowUp::StartUp:
            // A failed switch leaves mode 0, so the next tick scans again.
            if (found > 0) {
                SetOperatingMode(kModeAcquisition, kAcquisitionView);
            } else {
                SetOperatingMode(kModeNoInstrument, 0);
            }
            break;
        case ScanFollowUp::UserScan:
            SetOperatingMode(found > 0 ? kModeConfiguration : kModeNoInstrument, 0);
            break;
        case ScanFollowUp::None:
            break;
    }
}

void Application::FindDevice() {
    if (scanInProgress()) return;
    if (records.table.SelectedInstrument >= kAcquisitionView) {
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
    if (openWindows.portExclusion) return;
    openWindows.portExclusion = true;
    m_view.openPortExclusionPanel();
}

void Application::close_adv_port(bool accept, const std::array<int, 32>& excluded,
                                 const std::array<int, 32>& flags) {
    if (!openWindows.portExclusion) return;
    if (accept) {
        std::copy(excluded.begin(), excluded.end(), settings.record.ExcludedPorts);
        std::copy(flags.begin(), flags.end(), settings.record.PortFlags);
    }
    closePortExclusion();
}

void Application::closePortExclusion() {
    if (!openWindows.portExclusion) return;
    openWindows.portExclusion = false;
    m_view.closePortExclusionPanel();
}

}  // namespace tvx
