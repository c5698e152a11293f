#pragma once
// An in-memory serial port for unit tests. Bytes the test feeds arrive at a chosen
// moment of a VirtualClock; a read that waits moves that clock forward (to the next
// arrival or to the time-out), so protocol waits cost nothing. Whatever the program
// writes is recorded, and an optional responder answers it like a device would.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ComPort.h"
#include "testkit/VirtualClock.h"

namespace tvx {

class ScriptedPort final : public ComPort {
  public:
    // Called after each write with the bytes just written; it may feed() a reply.
    using Responder =
        std::function<void(std::span<const std::uint8_t> written, ScriptedPort& port)>;

    explicit ScriptedPort(VirtualClock& clock);

    int write(std::span<const std::uint8_t> bytes) override;
    int read(std::span<std::uint8_t> dest) override;
    int readAvailable(std::span<std::uint8_t> dest) override;
    int flushInput() override;
    [[nodiscard]] int inputQueueLength() override;
    void setTimeout(Clock::Duration timeout) override;
    [[nodiscard]] Clock::Duration timeout() const override;
    int setXonXoff(bool on) override;
    [[nodiscard]] bool xonXoff() const;

    // Makes `bytes` arrive now.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(const std::vector<std::uint8_t>& bytes) {
        feed(std::span<const std::uint8_t>(bytes));
    }
    // Makes `bytes` arrive `after` from now on the virtual clock.
    void feedAfter(Clock::Duration after, std::span<const std::uint8_t> bytes);

    void setResponder(Responder responder);
    // Drops the bytes fed to arrive later that have not arrived yet (a device that stopped
    // talking).
    void dropUnarrived();

    // Everything written so far, in order.
    [[nodiscard]] std::vector<std::uint8_t> written() const;
    void clearWritten();

    // From now on every operation fails with `code` (a device that was unplugged).
    void failWith(int code);

    [[nodiscard]] int flushCount() const;

  private:
    struct Arrival {
        Clock::TimePoint at;
        std::uint8_t byte;
    };
    // Bytes whose arrival time has come; caller holds the lock.
    std::size_t availableLocked() const;

    VirtualClock& m_clock;
    mutable std::mutex m_mutex;
    std::deque<Arrival> m_input;  // ordered by arrival time
    std::vector<std::uint8_t> m_written;
    Responder m_responder;
    Clock::Duration m_timeout = seconds(0.2);
    int m_failure = 0;
    bool m_xonXoff = false;
    int m_flushes = 0;
};

}  // namespace tvx
