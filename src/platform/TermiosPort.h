#pragma once
// A serial port on a POSIX terminal device (a USB adapter, a built-in UART or a
// pseudo-terminal), in raw mode: no echo, no line editing, no CR/LF translation, no
// XON/XOFF or RTS/CTS flow control. Time-outs are waited with poll(); the descriptor
// itself never blocks. An unplugged device or a closed pseudo-terminal master gives
// kComIoError, never a hang.

#include <atomic>
#include <memory>
#include <string>

#include "platform/ComPort.h"
#include "platform/PortProvider.h"

namespace tvx {

class TermiosPort final : public ComPort {
  public:
    // The read and write time-out of a freshly opened port.
    static constexpr Clock::Duration kDefaultTimeout = std::chrono::milliseconds(200);

    // Opens the terminal device at `path`, claims it for this process (flock
    // LOCK_EX|LOCK_NB and TIOCEXCL) and sets it raw with `settings` (baud, parity
    // 0 none / 1 odd / 2 even, 5..8 data bits, 1 or 2 stop bits, CLOCAL|CREAD; the
    // queue sizes are the kernel's and are ignored). Input waiting from before is
    // dropped; output this program wrote before it closed the port still goes out. On success
    // stores the port in `out` and returns 0; otherwise leaves `out` empty and returns kComNoDevice
    // (no such device, or it cannot be opened: see openErrorCode), kComInUse (another program holds
    // it) or kComBadSettings (settings the device or this layer does not support). Does not wait.
    // Thread-safe. When `failedErrno` is given it receives the errno value of the step that failed
    // (0 on success, or when no system call failed).
    [[nodiscard]] static int open(const std::string& path, const PortSettings& settings,
                                  std::unique_ptr<TermiosPort>& out, int* failedErrno = nullptr);

    // The result code for an errno value of open(), flock() or the terminal set-up:
    // ENOENT, ENXIO, ENODEV, EIO, ENOTDIR, EISDIR, ENOTTY -> kComNoDevice (no device, or
    // not a terminal); EACCES, EPERM -> kComNoDevice as well (the device exists but this
    // user cannot open it, which the scan treats like a missing port); EBUSY and
    // EWOULDBLOCK (flock held elsewhere, TIOCEXCL set by another opener) -> kComInUse;
    // anything else -> kComUnknownError. What to tell the user about it:
    // diagnoseOpenFailure (PortDiagnosis.h).
    [[nodiscard]] static int openErrorCode(int errnoValue);

    // Releases the claim (TIOCNXCL, unlock) and closes the device.
    ~TermiosPort() override;

    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    // Writes all of `bytes`, waiting up to the time-out (from the call) for room in the
    // output queue. Returns bytes.size(), the count written when the time-out expired
    // after a part went out, kComTimeout when nothing could be written in time, or
    // kComIoError when the device failed or hung up before any byte went out.
    int write(std::span<const std::uint8_t> bytes) override;

    // One byte (0..255), kComTimeout when none came within the time-out, kComIoError
    // when the device failed or hung up.

    // Waits until dest.size() bytes arrived or the time-out (from the call) expired.
    // Returns the count read: dest.size(), or fewer (possibly 0) after the time-out.
    // A device failure before any byte gives kComIoError; after some bytes, the count so
    // far (the next call reports the failure).
    int read(std::span<std::uint8_t> dest) override;

    // Takes the bytes already received, up to dest.size(), without waiting. Returns the
    // count (0 when none) or kComIoError when the device failed or hung up.
    int readAvailable(std::span<std::uint8_t> dest) override;

    // Drops the received bytes not yet read (tcflush TCIFLUSH). 0 or kComIoError.
    int flushInput() override;

    // Waits while the device's output queue holds bytes (TIOCOUTQ, at most the line time of
    // what was written and the time-out), then for the last ones to leave the UART
    // (tcdrain), then until the line has had the time to carry every byte written at the
    // port's speed (start, data, parity and stop bits): a pseudo-terminal takes bytes at once,
    // while the line it stands for carries them one after the other. 0, kComTimeout, or
    // kComIoError when the device failed or hung up.
    int drain() override;

    // Bytes received and not yet read (FIONREAD), or kComIoError when the device failed
    // or hung up.
    [[nodiscard]] int inputQueueLength() override;

    // Sets the read and write time-out. Thread-safe.
    void setTimeout(Clock::Duration timeout) override;
    [[nodiscard]] Clock::Duration timeout() const override;

    // XON/XOFF flow control on (IXON|IXOFF) or off. 0, or kComIoError when the device
    // refuses the change or is gone.
    int setXonXoff(bool on) override;

    // The device path this port was opened with.
    [[nodiscard]] const std::string& path() const { return m_path; }

  private:
    TermiosPort(int fd, std::string path, Clock::Duration characterTime);

    // Waits for `events` on the descriptor until `deadline`. Returns 1 when ready, 0
    // after the deadline, kComIoError on hang-up or error.
    int waitFor(short events, Clock::TimePoint deadline) const;

    const int m_fd;
    const std::string m_path;
    // How long the line takes to carry one character, and when it has carried all written.
    const Clock::Duration m_characterTime;
    Clock::TimePoint m_lineFreeAt{};
    std::atomic<Clock::Duration::rep> m_timeout{kDefaultTimeout.count()};
};

}  // namespace tvx
