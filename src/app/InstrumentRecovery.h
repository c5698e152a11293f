#pragma once
// Bringing an Instrument back during Acquisition after its device went away (a USB adapter
// pulled and plugged in again, a port that failed), without a scan.
//
// The acquisition thread drives it: it reports the loss (lost()) once it has closed the
// port, then asks on each tick (poll()) until the Instrument is back. About once a second
// poll() hands an attempt to a worker of its own: open the COM port again (the same device
// path), stop a stream that may still run, read the configuration block, compare the
// serial number and restart the stream. Neither the acquisition thread nor the user-
// interface thread waits for an attempt, so the other Instruments are read as before.
// An attempt that finds another Instrument (another serial number) gives up on the slot
// until that device has gone away again: it is not read, and the user is told to scan.
// The user-interface thread takes the events for the event log (takeEvents()).

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/Records.h"
#include "platform/Clock.h"
#include "platform/PortProvider.h"
#include "platform/TaskRunner.h"

namespace tvx {

struct RecoveryEvent {
    enum class Kind {
        Lost,             // the device went away; code = the port's error
        Resumed,          // the same Instrument is read again; code = the start command's
                          // result (0 acknowledged); seconds = time since the loss
        OtherInstrument,  // another Instrument answered; serialFound names it
    };
    Kind kind = Kind::Lost;
    int slot = 0;
    int com = 0;
    int code = 0;
    double seconds = 0.0;
    std::string serialExpected;
    std::string serialFound;
};

class InstrumentRecovery {
  public:
    // What an attempt needs to know of the lost Instrument.
    struct Instrument {
        int com = 0;
        int typeCode = 0;
        std::string serial;
    };

    // Time from the start of one attempt to the start of the next.
    static constexpr Clock::Duration kAttemptInterval = seconds(1.0);

    // `workers` creates the worker when the first attempt is due.
    InstrumentRecovery(Clock& clock, PortProvider& ports, TaskRunnerFactory workers);
    ~InstrumentRecovery();
    InstrumentRecovery(const InstrumentRecovery&) = delete;
    InstrumentRecovery& operator=(const InstrumentRecovery&) = delete;

    // --- acquisition thread ---
    // Slot `slot` lost its device with `error`, and its port is closed: the slot is
    // watched from now on, the first attempt one interval later.
    void lost(int slot, const Instrument& instrument, int error);
    // True while `slot` is watched.
    [[nodiscard]] bool watching(int slot) const;
    // For a watched slot: the reopened port, its stream restarted, once the same
    // Instrument answered (the slot is then no longer watched); otherwise nullptr, after
    // handing an attempt to the worker when one is due. Never waits for an attempt.
    [[nodiscard]] std::unique_ptr<ComPort> poll(int slot);

    // --- user-interface thread ---
    // The events since the last call, in order. Any thread.
    [[nodiscard]] std::vector<RecoveryEvent> takeEvents();
    // Forgets every slot, ends the worker (an attempt that runs is finished first and
    // its port closed) and keeps the events not taken yet. Only while the acquisition
    // thread does not run: before Acquisition starts, after its timer was discarded.
    void reset();

  private:
    enum class Outcome {
        Absent,           // the port could not be opened
        Present,          // the port opened (presence check only)
        NoAnswer,         // it opened, but no configuration block came
        OtherInstrument,  // another serial number answered
        Resumed,          // the same Instrument, stream restarted
    };
    struct Request {
        int slot = 0;
        Instrument instrument;
        bool verify = true;  // false: only whether the device is there
    };
    struct Result {
        Outcome outcome = Outcome::Absent;
        int code = 0;
        std::string serialFound;
        std::unique_ptr<ComPort> port;
    };
    // The acquisition thread's view of one slot.
    struct Watch {
        bool watching = false;
        bool verify = true;  // false after another Instrument answered, until it is gone
        bool inFlight = false;
        Clock::TimePoint lostAt{};
        Clock::TimePoint nextAttempt{};
        Instrument instrument;
    };

    // The attempt itself, on the worker.
    [[nodiscard]] Result attempt(const Request& request);
    void push(RecoveryEvent event);

    Clock& m_clock;
    PortProvider& m_ports;
    TaskRunnerFactory m_workers;
    std::array<Watch, kMaxInstruments> m_watch{};  // acquisition thread

    std::atomic<bool> m_ending{false};  // reset(): an attempt under way stops at its next step
    std::mutex m_mutex;                 // guards the two below
    std::array<std::optional<Result>, kMaxInstruments> m_results;
    std::vector<RecoveryEvent> m_events;

    std::unique_ptr<TaskRunner> m_worker;  // last: ends before the rest goes
};

}  // namespace tvx
