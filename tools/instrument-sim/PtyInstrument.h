#pragma once
// A simulated Instrument on a pseudo-terminal: the program opens slavePath() like any serial
// device, and a thread of our own answers on the master side through a SimInstrument.
//
// Lifecycle: open() creates the pseudo-terminal (the path is known from then on), start()
// runs the thread, stop() joins it and closes everything; the destructor calls stop().
// The simulator keeps one slave descriptor open for its whole life, so the line does not
// report a hang-up while the program has it closed (between a scan and the next).
// unplug() closes the master and that slave descriptor: the program's descriptor then sees
// a hang-up (POLLHUP, reads fail with EIO), as when a USB adapter is pulled.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/SimInstrument.h"

namespace tvx {

class PtyInstrument {
  public:
    explicit PtyInstrument(const InstrumentProfile& profile);
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    // Creates the pseudo-terminal and sets both sides raw (no echo, no CR/LF translation,
    // no flow control). Returns false with the reason in `error` when the system refuses.
    // Call once, before start(), from the owning thread.
    [[nodiscard]] bool open(std::string& error);

    // Starts the thread that answers the program and streams temperatures. Does nothing
    // when the pseudo-terminal is not open or the thread already runs. Owning thread only.
    void start();

    // Stops the thread (it notices within one poll period, about 10 ms), joins it and
    // closes the descriptors that are still open. Safe to call more than once. Owning thread only.
    void stop();

    // Path of the slave device, e.g. "/dev/pts/7"; empty before open(). Any thread.
    [[nodiscard]] std::string slavePath() const;

    // Cuts the line: closes the master and the simulator's slave descriptor. When the
    // thread runs, waits at most `timeout` for it to do so and returns whether it did;
    // otherwise closes them at once and returns true. Thread-safe.
    bool unplug(std::chrono::milliseconds timeout = std::chrono::seconds(1));

    // True once the line was cut, by unplug() or by the unplug fault. Thread-safe.
    [[nodiscard]] bool unplugged() const { return m_unplugged.load(); }

    // Runs `action` on the engine under its lock, e.g. to change a temperature while the
    // thread runs. `action` must not call back into this object. Thread-safe.
    void withEngine(const std::function<void(SimInstrument&)>& action);

  private:
    void run();
    void pump(std::chrono::steady_clock::duration elapsed);
    void flushPending();
    void closeLine();

    static constexpr std::chrono::milliseconds kPollPeriod{10};
    static constexpr std::size_t kMaxPending = 64 * 1024;  // unread output beyond this is lost

    SimInstrument m_engine;
    std::mutex m_engineMutex;

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_unplugRequested{false};
    std::atomic<bool> m_unplugged{false};
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;

    std::vector<std::uint8_t> m_pending;  // answer bytes the master could not take yet
};

}  // namespace tvx
