#pragma once
// One open serial port, as the Instrument protocol uses it: synchronous, byte by byte,
// with one read time-out per port. Implementations: TermiosPort (real devices and
// pseudo-terminals) and ScriptedPort (in memory, for unit tests).

#include <cstdint>
#include <span>

#include "platform/Clock.h"

namespace tvx {

// Result codes of the serial layer. The scan distinguishes kComNoDevice and kComInUse.
inline constexpr int kComUnknownError = -1;
inline constexpr int kComNoDevice = -2;     // no such port, or its device cannot be opened
inline constexpr int kComNotOpen = -3;      // the port was never opened or was closed
inline constexpr int kComIoError = -4;      // the device reported an error or hung up
inline constexpr int kComInUse = -7;        // another program holds the port
inline constexpr int kComBadSettings = -8;  // the line settings were refused
inline constexpr int kComTimeout = -99;     // nothing arrived within the time-out

class ComPort {
  public:
    virtual ~ComPort() = default;

    // Queues `bytes` for sending, in order. Returns the number of bytes written, or a
    // negative code (kComIoError when the device is gone). Waits at most the time-out
    // for room in the output queue. Not thread-safe: one thread talks on a port at a time.
    virtual int write(std::span<const std::uint8_t> bytes) = 0;

    // Reads one byte, waiting at most the time-out. Returns 0..255, kComTimeout when
    // nothing arrived in time, or another negative code on a device error.
    [[nodiscard]] int readByte() {
        std::uint8_t b = 0;
        const int r = read(std::span<std::uint8_t>(&b, 1));
        if (r < 0) return r;
        return r == 1 ? b : kComTimeout;
    }

    // Reads up to dest.size() bytes, waiting at most the time-out for all of them.
    // Returns the count that arrived (0..size; a partial count means the time-out
    // expired), or a negative code when the device failed before any byte came.
    virtual int read(std::span<std::uint8_t> dest) = 0;

    // Takes the bytes that have already arrived, up to dest.size(), and never waits.
    // Returns the count (0 when none), or a negative code when the device is gone.
    virtual int readAvailable(std::span<std::uint8_t> dest) = 0;

    // Drops every byte waiting in the input queue. Returns 0 or a negative code.
    virtual int flushInput() = 0;

    // Waits until every byte written so far has left the port, so that a wait for the
    // answer starts when the other side has the whole command. Returns 0, kComTimeout when
    // the bytes did not leave within the line time and the time-out (held back by flow
    // control), or another negative code when the device failed. A port without a line of
    // its own has nothing to wait for.
    virtual int drain() { return 0; }

    // Number of bytes waiting in the input queue, or a negative code.
    [[nodiscard]] virtual int inputQueueLength() = 0;

    // The read and write time-out of this port.
    virtual void setTimeout(Clock::Duration timeout) = 0;
    [[nodiscard]] virtual Clock::Duration timeout() const = 0;

    // Switches XON/XOFF flow control (both directions) on or off. Returns 0, or a negative
    // code (kComBadSettings from a port that cannot do it, kComIoError when it is gone).
    virtual int setXonXoff(bool on) { return on ? kComBadSettings : 0; }

    int writeByte(std::uint8_t b) { return write(std::span<const std::uint8_t>(&b, 1)); }
};

}  // namespace tvx
