#pragma once
// A simulated Instrument on a pseudo-terminal: the program opens slavePath() like any serial
// device, and a thread of our own answers on the master side through a SimInstrument.
//
// Lifecycle: open() creates the pseudo-terminal (the path is known from then on), start()
// runs the thread, stop() joins it and closes everything; the destructor calls stop().
// The simulator keeps one slave descriptor open for its whole life, so the line does not
// report a hang-up while the program has it closed (between a scan and the next).
// unplug() closes the master and that slave descriptor: the program's descriptor then sees
// a hang-up (POLLHUP, reads fail with EIO), as when a USB adapter is pulled. plugBack() (or
// the unplug fault with a time to come back) creates a new pseudo-terminal for the same
// Instrument, as when the adapter is plugged in again.
//
// A pseudo-terminal that comes back gets a path of its own (/dev/pts/N is whatever number
// is free), so an Instrument that is to come back under the same device path is given a
// device link (setDeviceLink): a symbolic link that names the current pseudo-terminal while
// the line is in, and does not exist while it is cut, like the links udev makes under
// /dev/serial/by-id.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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

    // Makes `link` a symbolic link to the current pseudo-terminal from open() on (an
    // existing file there is replaced). Call before open(), from the owning thread.
    void setDeviceLink(std::filesystem::path link) { m_link = std::move(link); }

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

    // Path of the current slave device, e.g. "/dev/pts/7"; empty before open(). Any thread.
    [[nodiscard]] std::string slavePath() const;
    // The path the program opens: the device link when one was set, else slavePath().
    // Any thread.
    [[nodiscard]] std::string devicePath() const;

    // Cuts the line: closes the master and the simulator's slave descriptor. When the
    // thread runs, waits at most `timeout` for it to do so and returns whether it did;
    // otherwise closes them at once and returns true. Thread-safe.
    bool unplug(std::chrono::milliseconds timeout = std::chrono::seconds(1));

    // True while the line is cut, by unplug() or by the unplug fault. Thread-safe.
    [[nodiscard]] bool unplugged() const { return m_unplugged.load(); }

    // Puts a cut line back: a new pseudo-terminal (and the device link pointing to it), the
    // same Instrument behind it, the thread running again. Returns false with the reason
    // in `error` when the line is not cut or the system refuses. Owning thread only.
    [[nodiscard]] bool plugBack(std::string& error);

    // How often the line came back so far (plugBack() and the unplug fault). Thread-safe.
    [[nodiscard]] int plugBacks() const { return m_plugBacks.load(); }

    // Runs `action` on the engine under its lock, e.g. to change a temperature while the
    // thread runs. `action` must not call back into this object. Thread-safe.
    void withEngine(const std::function<void(SimInstrument&)>& action);

  private:
    void run();
    void pump(std::chrono::steady_clock::duration elapsed);
    void flushPending();
    // Adds the bytes the line can carry in `elapsed` at the profile's speed (baud).
    void addLineTime(std::chrono::steady_clock::duration elapsed);
    void closeLine();
    // Creates the pseudo-terminal pair and points the device link at it.
    bool createLine(std::string& error);
    // The unplug fault's pause: the Instrument's time goes on, its output is lost. Returns
    // false when stop() was asked meanwhile.
    bool waitUnplugged(std::chrono::milliseconds pause);
    bool linkTo(const std::string& target, std::string& error);
    void removeLink();

    static constexpr std::chrono::milliseconds kPollPeriod{10};
    static constexpr std::size_t kMaxPending = 64 * 1024;  // unread output beyond this is lost

    // A paced line: bytes per second each way (0: unpaced) and what each way may still carry.
    double m_bytesPerSecond = 0.0;
    double m_inAllowance = 0.0;
    double m_outAllowance = 0.0;

    SimInstrument m_engine;
    std::mutex m_engineMutex;

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;  // under m_stateMutex
    std::filesystem::path m_link;
    std::atomic<int> m_plugBacks{0};

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_unplugRequested{false};
    std::atomic<bool> m_unplugged{false};
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;

    std::vector<std::uint8_t> m_pending;  // answer bytes the master could not take yet
};

}  // namespace tvx
