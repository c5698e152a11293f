#pragma once
// An outlet of the acquisition feed (the data log, the alarms, the publishing, and every
// outlet still to come). Every function has an empty default: an outlet overrides what it
// needs. See AcquisitionFeed for how to sign up.
//
// recordTaken() comes on the acquisition thread, once a tick, while Acquisition runs (after
// acquisitionStarting(), before acquisitionStopped()); it copies what it needs and returns
// at once: it never waits for the user-interface thread, a file or the network (hand the
// work over with UiHandOff). Everything else comes on the user-interface thread and
// returns at once too.

#include <cstdint>
#include <string>

#include "model/AlarmNews.h"
#include "model/Readings.h"

namespace tvx {

// One acquisition tick as every outlet gets it.
struct FeedRecord {
    DisplayRecord display{};       // the 64 readings and their alarm states, slot-major
    double tickSeconds = 0.0;      // the acquisition timer's time of the tick (a steady clock)
    std::int64_t wallClockMs = 0;  // when the tick's record was made, ms since the Unix epoch
    // Bit `slot` set: that Instrument is lost (its port is tried again); its channels read
    // the silent marker.
    std::uint8_t lostInstruments = 0;
};

// Why the Instrument table changed.
enum class InstrumentsChange : std::uint8_t {
    Scanned,       // a scan ended: the table holds what it found
    Disconnected,  // every Instrument was disconnected
    Reset,         // an Instrument's configuration file was reset to its defaults
    Lost,          // an Instrument stopped answering during Acquisition
    Returned,      // a lost Instrument answers again
};

class FeedSubscriber {
  public:
    virtual ~FeedSubscriber() = default;

    // Acquisition thread: one tick's readings and alarm states.
    virtual void recordTaken(const FeedRecord& record) {}

    // Acquisition is about to start: no acquisition thread exists yet, the records say
    // which channels exist and how they are set; every channel reads "no reading yet".
    virtual void acquisitionStarting() {}
    // Acquisition has started: its timer runs.
    virtual void acquisitionStarted() {}
    // Acquisition has ended: its timer is gone, no record of it comes any more.
    virtual void acquisitionStopped() {}
    // The Instrument table changed; `slot` is the Instrument's slot (0..3) for Reset, Lost
    // and Returned, -1 otherwise.
    virtual void instrumentsChanged(InstrumentsChange change, int slot) {}
    // An event-log line was written (its text, without the time stamp), in the order of
    // the lines.
    virtual void eventLogged(const std::string& text) {}
    // An alarm entered, left or was acknowledged (the alarm center's decision).
    virtual void alarmNews(const AlarmNews& news) {}
};

}  // namespace tvx
