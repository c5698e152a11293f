#pragma once
// The acquisition loop's own part: the 0.1 s tick of the acquisition thread that reads
// every Instrument, ages and marks silent channels, brings lost Instruments back, and hands
// the tick's record to the display queue (which the user-interface thread's 100 ms tick
// empties) and to every subscriber of the station's acquisition feed.
//
// Threads: tick() runs on the acquisition timer's thread while Acquisition runs; it owns
// the Instrument table's readings then. Everything else runs on the user-interface thread,
// and resetReadings() only while no acquisition thread exists.

#include <atomic>
#include <string>
#include <vector>

#include "app/InstrumentRecovery.h"
#include "model/Readings.h"
#include "platform/TsQueue.h"

namespace tvx {

class Clock;
class ComPorts;
class PortProvider;
class Station;

class AcquisitionLoop {
  public:
    AcquisitionLoop(Station& station, ComPorts& comPorts, Clock& clock, PortProvider& ports,
                    TaskRunnerFactory workers);
    AcquisitionLoop(const AcquisitionLoop&) = delete;
    AcquisitionLoop& operator=(const AcquisitionLoop&) = delete;

    // --- acquisition thread ---
    // The timer's callback: one tick at `timeSeconds`, or the discard event, after which
    // no tick reads any more.
    void tick(bool discardEvent, double timeSeconds);

    // --- user-interface thread ---
    // A timer is about to be made: its ticks read from now on. The display queue is empty.
    void arm();
    // The timer is gone: no tick reads, the display queue is emptied, no Instrument is
    // reopened any more (what happened so far stays to be reported).
    void disarm();
    // Every channel back to "no reading yet".
    void resetReadings();
    // Moves the records queued since the last call into the readings shown; the newest
    // stands.
    void showQueuedReadings();
    // Writes the losses and returns of Instruments since the last call to the event log
    // and tells the feed; returns the texts the user must be shown (another Instrument
    // where a lost one was).
    [[nodiscard]] std::vector<std::string> reportRecoveryEvents();

  private:
    void step(double t);
    void loseInstrument(int slot, int error);
    void clearSlotReadings(int slot);

    Station& m_station;
    ComPorts& m_comPorts;
    Clock& m_clock;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_busy{false};
    // The queue between the timer thread and the user-interface thread.
    TsQueue<DisplayRecord> m_displayQueue;
    // Reopens the Instruments whose device went away (driven by the timer thread).
    InstrumentRecovery m_recovery;
};

}  // namespace tvx
