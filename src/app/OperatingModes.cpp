// The operating modes and the commands that move between them.

#include <stdexcept>

#include "app/Application.h"
#include "serialcmd/AcquisitionCommands.h"

namespace tvx {

namespace {

// Shared by the two places that turn down Acquisition without an Instrument, so both show the same
// text.
const char* const kNoInstrumentsText =
    "No Instruments found. COM port busy?\nCheck connection and click on <Refresh>";

}  // namespace

// The user's way in: with `interactive` true, leaving Acquisition while the data log runs asks
// first and may return -1.
int Application::SetOperatingMode(OperatingMode mode, int view) { return setOperatingMode(mode, view, true); }

// Also true when Acquisition already runs, because the mode change then returns 0 without doing
// anything.
bool Application::enterAcquisition() {
    if (scanInProgress()) return false;
    return SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView) == 0;
}

// Configuration enables all five groups, NoInstrument leaves only the scan, and Acquisition leaves
// only the views.
void Application::applyModeControls(OperatingMode mode) {
    ModeControls c;
    c.viewsEnabled = mode == OperatingMode::Configuration || mode == OperatingMode::Acquisition;
    c.scanEnabled = mode != OperatingMode::Acquisition;
    c.instrumentFileEnabled = mode == OperatingMode::Configuration;
    // The console talks to the selected Instrument: there is none without one, and
    // Acquisition holds the ports.
    c.consoleEnabled = mode == OperatingMode::Configuration;
    c.transfersEnabled = mode == OperatingMode::Configuration;
    m_view.setModeControls(c);
}

// May be called without a timer, as DisconnectAll does outside Acquisition: the stop is then not
// announced, but the loop is still disarmed and pending recovery events are still logged.
void Application::discardAcquisitionTimer() {
    if (m_timer) {
        m_timer->discard();  // waits for a running tick, then delivers the discard event
        m_timer.reset();
        m_station.feed.tellAcquisitionStopped();
    }
    m_loop.disarm();
    // What happened to lost Instruments so far is logged.
    (void)m_loop.reportRecoveryEvents();
}

// Needs the slot's COM number in the table and its port still open, so callers run it before they
// reset the records or close the port. A failure is only logged, with the slot counted from 1:
// slot 0 appears as Instrument 1.
void Application::stopInstrument(int slot) {
    ComPort* port = m_comPorts.port(m_station.records.table.ComPort[slot]);
    const int r = port != nullptr ? StopAcquiHD(*port, clock()) : kComNotOpen;
    const std::string n = std::to_string(slot + 1);
    m_station.eventLog.LogSystemEvent(r != 0 ? "Acquisition stopped, error " + std::to_string(r) + " for Instrument " + n
                                   : "Acquisition stopped, for Instrument " + n);
}

void Application::closeDialogsForAcquisition() {
    m_portUsers.closeForModeSwitch();
    m_edits.closeOffsetCalibration();
    closePortExclusion();
    m_modbus.closeModbusDialog();
}

void Application::completeLogStopOnLeave() {
    // The timer is gone: the data log finishes whatever it was doing at once.
    if (m_dataLog != nullptr) m_dataLog->completeLogStopOnLeave();
}

// Returns 0 when done, -1 when the user keeps the log running, -2 when no timer could be made, and
// -3 without Instruments or for an unknown mode. Mode and view are stored only at the end, so
// every refusal leaves both as they were.
int Application::setOperatingMode(OperatingMode mode, int view, bool interactive) {
    switch (mode) {
        case OperatingMode::NoInstrument:
            m_view.setStateControls(true, false, false);
            applyModeControls(mode);
            if (m_timer) {
                discardAcquisitionTimer();
                completeLogStopOnLeave();
            }
            break;

        case OperatingMode::Configuration:
            if (m_operatingMode == OperatingMode::Acquisition) {
                // Asked before anything is torn down, so that any answer but 1 leaves the timer,
                // the log and the streams running.
                if (interactive && m_dataLog != nullptr && m_dataLog->running() &&
                    dialogs().question("Logging to file",
                                       "Stop logging and return to configuration ?",
                                       yesCancelButtons()) != 1) {
                    return -1;
                }
                // The timer goes before the stop commands: discarding it waits for a running tick,
                // so no reading shares a port with them.
                discardAcquisitionTimer();
                completeLogStopOnLeave();
                for (int slot = 0; slot < kMaxInstruments; ++slot) {
                    if (m_station.records.eeprom[slot].TypeCode != 0) stopInstrument(slot);
                }
            }
            m_view.setStateControls(true, false, false);
            applyModeControls(mode);
            break;

        case OperatingMode::Acquisition: {
            // Asking again must not clear the readings or send the start commands a second time.
            if (m_operatingMode == OperatingMode::Acquisition) return 0;
            if (m_station.records.table.InstrumentCount == 0) {
                dialogs().message("Message", kNoInstrumentsText);
                return -3;
            }
            // The start commands below talk on the ports: the console lets go of them first.
            m_portUsers.releasePorts();
            ResetReadings();
            for (int slot = 0; slot < kMaxInstruments; ++slot) {
                if (m_station.records.eeprom[slot].TypeCode == 0) continue;
                ComPort* port = m_comPorts.port(m_station.records.table.ComPort[slot]);
                // A slot that fails to start is logged and passed over; the others still enter
                // Acquisition.
                const int r = port != nullptr ? StartStopAcqui(*port, m_station.records.eeprom[slot].TypeCode, 1) : kComNotOpen;
                m_station.eventLog.LogSystemEvent(r != 0 ? "Acquisition started, error " + std::to_string(r) +
                                                     " for Instrument " + std::to_string(slot + 1)
                                               : "Acquisition started, for Instrument " + std::to_string(slot + 1));
            }
            closeDialogsForAcquisition();
            m_station.feed.tellAcquisitionStarting();
            try {
                // The display queue exists before the timer that writes to it.
                m_loop.arm();
                m_timer = m_platform.timers([this](bool discard, double t) { MyTimerCallback(discard, t); });
                // A factory that returns null is turned into an exception, so both kinds of
                // failure take the same way back below.
                if (!m_timer) throw std::runtime_error("no timer");
            } catch (const std::exception&) {
                m_loop.disarm();
                // Listeners were already told that Acquisition is starting; this closes that
                // announcement.
                m_station.feed.tellAcquisitionStopped();
                m_station.eventLog.LogSystemEvent("Async timer could not be created");
                return -2;
            }
            m_view.setStateControls(false, true, false);
            applyModeControls(mode);
            m_station.feed.tellAcquisitionStarted();
            break;
        }

        default:
            return -3;
    }
    m_station.records.table.SelectedInstrument = view;
    m_operatingMode = mode;
    // Comes after mode and view are stored, so the panel is rebuilt from the new state.
    m_view.refreshSetupPanel();
    return 0;
}

// `view` is a slot number or kAcquisitionView. With three Instruments, view 2 selects
// Configuration on the third; coming from Acquisition, that also stops the streams.
void Application::ChangeDevice(int view) {
    if (scanInProgress()) return;
    if (view < 0 || view > kAcquisitionView) return;
    if (view == kAcquisitionView) {
        if (m_station.records.table.InstrumentCount == 0) {
            dialogs().message("Message", kNoInstrumentsText);
            // Passes the current selection back, so the refused switch does not move the view.
            SetOperatingMode(OperatingMode::NoInstrument, m_station.records.table.SelectedInstrument);
        } else {
            SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
        }
        return;
    }
    SetOperatingMode(m_station.records.table.InstrumentCount > 0 ? OperatingMode::Configuration : OperatingMode::NoInstrument, view);
}

// Everything that may use a port (console, transfers, acquisition tick) is ended before the first
// stop command; only then is each slot stopped, its records cleared and its port closed.
void Application::DisconnectAll() {
    if (scanInProgress()) return;
    cursor().setBusy(true);
    m_portUsers.releasePorts();  // the ports are about to be stopped and closed
    // Waits, because a transfer still under way would be using a port that is closed below.
    m_transfers.cancelAndWait();
    m_station.eventLog.LogSystemEvent("DISCONNECT ALL INSTRUMENTS");
    // No reading may run on a port while it is stopped and closed, and a running data
    // log is closed with every record written so far.
    discardAcquisitionTimer();
    completeLogStopOnLeave();
    // Relies on the Instruments filling the slots from 0 without gaps: a count of 3 handles slots
    // 2, 1 and 0.
    for (int slot = m_station.records.table.InstrumentCount - 1; slot >= 0; --slot) {
        stopInstrument(slot);
        ResetDevFile(m_station.records, slot);
        ResetDeviceRecords(m_station.records, slot);
        m_comPorts.CloseCom(m_station.records.table.ComPort[slot]);
    }
    m_station.records.table.InstrumentCount = 0;
    m_station.records.table.SelectedInstrument = 0;
    // The timer is already gone, so this only sets the controls, the mode and the view.
    setOperatingMode(OperatingMode::NoInstrument, 0, false);
    m_view.refreshSetupPanel();
    // Sent once the records and the mode are settled, so a listener that reads them finds no
    // Instruments.
    m_station.feed.tellInstrumentsChanged(InstrumentsChange::Disconnected);
    m_portUsers.closeForModeSwitch();
    m_edits.closeOffsetCalibration();
    closePortExclusion();
    m_modbus.closeModbusDialog();
    cursor().setBusy(false);
}

}  // namespace tvx
