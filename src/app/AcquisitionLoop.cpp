// The acquisition loop: the 0.1 s timer thread that collects the temperatures, and the
// 100 ms user-interface tick that shows them and serves the data log.

#include "app/AcquisitionLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "model/AcquisitionViews.h"
#include "model/Station.h"
#include "platform/ComPorts.h"
#include "serialcmd/AcquisitionCommands.h"

namespace tvx {

AcquisitionLoop::AcquisitionLoop(Station& station, ComPorts& comPorts, Clock& clock,
                                 PortProvider& ports, TaskRunnerFactory workers)
    : m_station(station),
      m_comPorts(comPorts),
      m_clock(clock),
      m_recovery(clock, ports, std::move(workers)) {}

void AcquisitionLoop::tick(bool discardEvent, double timeSeconds) {
    if (discardEvent) {
        m_active = false;
    } else if (m_active) {
        step(timeSeconds);
    }
}

void AcquisitionLoop::arm() {
    m_displayQueue.clear();
    m_active = true;
}

void AcquisitionLoop::disarm() {
    m_active = false;
    m_displayQueue.clear();
    // No Instrument is reopened outside Acquisition.
    m_recovery.reset();
}

void AcquisitionLoop::showQueuedReadings() {
    DisplayRecord r;
    DisplayedReadings& shown = m_station.display;
    while (m_displayQueue.tryRead(r)) {
        shown.DisplayReadings = r.readings;
        std::copy(std::begin(r.alarmStates), std::end(r.alarmStates),
                  shown.DisplayAlarmStates.begin());
    }
}

void AcquisitionLoop::step(double t) {
    if (m_busy.exchange(true)) return;
    InstrumentTable& table = m_station.records.table;
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        const DeviceEEprom& e = m_station.records.eeprom[slot];
        if (e.TypeCode == 0) continue;
        if (m_recovery.watching(slot)) {
            // Away: its channels keep the silent marker until it is back.
            std::unique_ptr<ComPort> back = m_recovery.poll(slot);
            if (!back) continue;
            m_comPorts.adopt(table.ComPort[slot], std::move(back));
            clearSlotReadings(slot);
        }
        const int limit = e.ChannelCount * ((e.ModeFlags & 0x02) != 0 ? 200 : 40);
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            if (table.ChannelAge[slot][ch] > limit) {
                table.Temperature[slot][ch] = kChannelSilent;
            } else {
                ++table.ChannelAge[slot][ch];
            }
        }
        ComPort* port = m_comPorts.port(table.ComPort[slot]);
        if (port == nullptr) {
            loseInstrument(slot, kComNotOpen);
            continue;
        }
        SlotReadings readings{table.RxCount[slot],
                              table.RxFrame[slot],
                              table.RxFilterStage[slot],
                              table.Temperature[slot],
                              table.ChannelAge[slot],
                              table.AlarmState[slot],
                              m_station.records.devFile[slot].AlarmLow,
                              m_station.records.devFile[slot].AlarmHigh};
        const int r = ReadTempDevice(*port, readings);
        if (r < 0) loseInstrument(slot, r);
    }

    FeedRecord record;
    DisplayRecord& display = record.display;
    std::memcpy(display.readings.values, table.Temperature, sizeof display.readings.values);
    static_assert(sizeof display.alarmStates == sizeof table.AlarmState);
    std::memcpy(display.alarmStates, table.AlarmState, sizeof display.alarmStates);
    record.tickSeconds = t;
    record.wallClockMs = m_clock.wallClockMs();
    for (int slot = 0; slot < kMaxInstruments; ++slot)
        if (m_recovery.watching(slot))
            record.lostInstruments |= static_cast<std::uint8_t>(1u << slot);
    m_displayQueue.write(display);
    m_station.feed.publishRecord(record);
    m_busy = false;
}

void AcquisitionLoop::loseInstrument(int slot, int error) {
    // The port closes at once: a USB adapter plugged in again gets its device name back
    // only once nobody holds the old one.
    const int com = m_station.records.table.ComPort[slot];
    m_comPorts.CloseCom(com);
    clearSlotReadings(slot);
    const DeviceEEprom& e = m_station.records.eeprom[slot];
    m_recovery.lost(
        slot, InstrumentRecovery::Instrument{com, e.TypeCode, serialText(e.SerialNumber)}, error);
}

void AcquisitionLoop::clearSlotReadings(int slot) {
    // What the slot showed belongs to a stream that ended: no value of it is kept. Its
    // channels were heard from in this Acquisition and have gone silent: they read the
    // silent marker (not "no reading yet") while it is away and until their next frame.
    InstrumentTable& t = m_station.records.table;
    t.RxCount[slot] = 0;
    t.RxFilterStage[slot] = 0;
    for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
        t.Temperature[slot][ch] = kChannelSilent;
        t.ChannelAge[slot][ch] = 0;
        t.AlarmState[slot][ch] = 0;
    }
}

void AcquisitionLoop::resetReadings() {
    // Runs while no acquisition timer exists: the table is the user-interface thread's.
    InstrumentTable& t = m_station.records.table;
    DisplayedReadings& shown = m_station.display;
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        t.RxCount[slot] = 0;
        t.RxFilterStage[slot] = 0;
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            const int k = slot * kChannelsPerInstrument + ch;
            shown.DisplayReadings.values[k] = kNoReadingYet;
            shown.DisplayAlarmStates[static_cast<std::size_t>(k)] = 0;
            t.ChannelAge[slot][ch] = 0;
            t.AlarmState[slot][ch] = 0;
            t.Temperature[slot][ch] = kNoReadingYet;
        }
    }
    m_recovery.reset();
}

std::vector<std::string> AcquisitionLoop::reportRecoveryEvents() {
    std::vector<std::string> notices;
    for (const RecoveryEvent& e : m_recovery.takeEvents()) {
        const std::string who =
            "Instrument " + std::to_string(e.slot + 1) + " (COM" + std::to_string(e.com) + ")";
        switch (e.kind) {
            case RecoveryEvent::Kind::Lost:
                m_station.eventLog.LogSystemEvent(who + " stopped answering, error " +
                                        std::to_string(e.code) +
                                        "; its port is tried again every second");
                m_station.feed.tellInstrumentsChanged(InstrumentsChange::Lost, e.slot);
                break;
            case RecoveryEvent::Kind::Resumed: {
                char after[32];
                std::snprintf(after, sizeof after, "%.1f", e.seconds);
                m_station.eventLog.LogSystemEvent(who + " is back after " + after +
                                        " s: acquisition resumed" +
                                        (e.code != 0 ? ", start not acknowledged" : ""));
                m_station.feed.tellInstrumentsChanged(InstrumentsChange::Returned, e.slot);
                break;
            }
            case RecoveryEvent::Kind::OtherInstrument:
                m_station.eventLog.LogSystemEvent(who + " came back with serial " + e.serialFound +
                                        " instead of " + e.serialExpected +
                                        ": not read; scan the COM ports");
                notices.push_back(
                    "Another Instrument (serial " + e.serialFound + ") is now on COM" +
                    std::to_string(e.com) + ", where Instrument " + std::to_string(e.slot + 1) +
                    " (serial " + e.serialExpected +
                    ") was. It is not read.\nReturn to System Configuration and scan the COM "
                    "ports to use it.");
                break;
        }
    }
    return notices;
}

int Application::MyTimerCallback(bool discardEvent, double timeSeconds) {
    m_loop.tick(discardEvent, timeSeconds);
    return 0;
}

void Application::ResetReadings() {
    m_loop.resetReadings();
}

void Application::Timer100msTick() {
    if (m_tickBusy) return;
    m_tickBusy = true;
    m_uiTasks.runPending();
    std::vector<std::string> notices;
    switch (m_operatingMode) {
        case OperatingMode::Startup:
            // The start-up scan; its end switches to Acquisition (or mode 1), and a failed
            // switch leaves mode 0, so a later tick scans again.
            if (!scanInProgress()) startScan(ScanFollowUp::StartUp);
            break;

        case OperatingMode::Acquisition: {
            m_loop.showQueuedReadings();
            if (m_oneSecondCounter == 0) {
                const bool alarm = m_views != nullptr && m_views->RefreshValueViews();
                m_view.refreshReadings();
                m_view.setStatusLine(alarm ? "Reading temperatures: Some alarms are active ..."
                                           : "Reading temperatures ...");
            }
            if (++m_oneSecondCounter >= 10) m_oneSecondCounter = 0;
            if (m_views != nullptr) m_views->countTrendTick();
            m_animationCounter = m_animationCounter >= 12 ? 1 : m_animationCounter + 1;
            m_view.setAcquisitionFrame((m_animationCounter + 1) / 2);
            if (m_dataLog != nullptr) m_dataLog->serviceDataLog(m_animationCounter);
            notices = m_loop.reportRecoveryEvents();
            break;
        }

        default:
            m_oneSecondCounter = 0;
            break;
    }
    m_tickBusy = false;
    // Shown after the tick is done, so the ticks of the message box's own event loop keep
    // showing and logging the readings of the other Instruments.
    for (const std::string& text : notices) dialogs().message("Message", text);
}

}  // namespace tvx
