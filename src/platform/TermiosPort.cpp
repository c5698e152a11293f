#include "platform/TermiosPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>
#include <utility>

namespace tvx {
namespace {

// How often a wait for the output queue to empty looks again, at most.
constexpr std::chrono::milliseconds kDrainStep{10};

struct BaudRate {
    int baud;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Fills in the line settings of `tio` (already made raw). False for settings this
// layer does not support.
bool applySettings(const PortSettings& s, termios& tio) {
    const auto* rate = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                    [&](const BaudRate& r) { return r.baud == s.baud; });
    if (rate == std::end(kBaudRates)) return false;

    tcflag_t size = 0;
    switch (s.dataBits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    if (s.stopBits != 1 && s.stopBits != 2) return false;
    if (s.parity < 0 || s.parity > 2) return false;

    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (s.parity != 0) tio.c_cflag |= PARENB;
    if (s.parity == 1) tio.c_cflag |= PARODD;
    // cfmakeraw leaves output flow control and restart-on-any-character alone.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // One byte satisfies a read; with O_NONBLOCK an empty queue then gives EAGAIN and a
    // read of 0 can only mean a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, rate->code) == 0 && cfsetospeed(&tio, rate->code) == 0;
}

// The time one character takes on the line: a start bit, the data bits, the parity bit and
// the stop bits.
Clock::Duration characterTime(const PortSettings& s) {
    const int bits = 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + s.stopBits;
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(
        static_cast<double>(bits) / static_cast<double>(std::max(s.baud, 1))));
}

// Closes a descriptor that was never handed to a TermiosPort, keeping errno.
void discardFd(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

int TermiosPort::openErrorCode(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO:
        case ENOTDIR:
        case EISDIR:
        case ENOTTY:
        case EACCES:
        case EPERM:
            return kComNoDevice;
        case EBUSY:
        case EWOULDBLOCK:
            return kComInUse;
        default:
            return kComUnknownError;
    }
}

int TermiosPort::open(const std::string& path, const PortSettings& settings,
                      std::unique_ptr<TermiosPort>& out, int* failedErrno) {
    out.reset();
    int unused = 0;
    int& failed = failedErrno != nullptr ? *failedErrno : unused;
    failed = 0;
    termios probe{};
    cfmakeraw(&probe);
    if (!applySettings(settings, probe)) return kComBadSettings;

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failed = errno;
        return openErrorCode(errno);
    }

    // The lock is what tells "busy": root ignores TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failed = errno;
        const int code = openErrorCode(errno);
        discardFd(fd);
        return code;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        failed = errno;
        const int code = openErrorCode(errno);
        discardFd(fd);
        return code;
    }
    cfmakeraw(&tio);
    applySettings(settings, tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        failed = errno;
        const int code = errno == EINVAL ? kComBadSettings : openErrorCode(errno);
        ::ioctl(fd, TIOCNXCL);
        discardFd(fd);
        return code;
    }
    // Only input: on a pseudo-terminal an output flush would throw away what this program
    // wrote just before it closed the port and the other side has not read yet (a command
    // followed by a change of line settings).
    ::tcflush(fd, TCIFLUSH);
    out.reset(new TermiosPort(fd, path, characterTime(settings)));
    return 0;
}

TermiosPort::TermiosPort(int fd, std::string path, Clock::Duration characterTime)
    : m_fd(fd), m_path(std::move(path)), m_characterTime(characterTime) {}

TermiosPort::~TermiosPort() {
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

void TermiosPort::setTimeout(Clock::Duration timeout) {
    m_timeout.store(std::max(timeout, Clock::Duration::zero()).count());
}

Clock::Duration TermiosPort::timeout() const {
    return Clock::Duration(m_timeout.load());
}

int TermiosPort::waitFor(short events, Clock::TimePoint deadline) const {
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Clock::Duration::zero()) return 0;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec ts{static_cast<time_t>(secs.count()),
                          static_cast<long>((left - secs).count())};
        pollfd pfd{m_fd, events, 0};
        const int r = ::ppoll(&pfd, 1, &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            return kComIoError;
        }
        if (r == 0) return 0;
        if ((pfd.revents & events) != 0) return 1;  // the read or write tells a hang-up
        return kComIoError;                         // POLLHUP, POLLERR or POLLNVAL alone
    }
}

int TermiosPort::write(std::span<const std::uint8_t> bytes) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout();
    std::size_t done = 0;
    // The line carries what is written after what it still carries.
    const auto counted = [&] {
        m_lineFreeAt = std::max(m_lineFreeAt, start) +
                       m_characterTime * static_cast<Clock::Duration::rep>(done);
        return static_cast<int>(done);
    };
    while (done < bytes.size()) {
        const ssize_t r = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return done > 0 ? counted() : kComIoError;
        }
        const int w = waitFor(POLLOUT, deadline);
        if (w == 0) return done > 0 ? counted() : kComTimeout;
        if (w < 0) return done > 0 ? counted() : w;
    }
    return counted();
}

int TermiosPort::drain() {
    using std::chrono::steady_clock;
    const auto deadline = std::max(m_lineFreeAt, steady_clock::now()) + timeout();
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) return kComIoError;
        if (queued <= 0) break;
        const auto now = steady_clock::now();
        if (now >= deadline) return kComTimeout;
        std::this_thread::sleep_for(std::min<Clock::Duration>(
            m_characterTime * queued, std::min<Clock::Duration>(deadline - now, kDrainStep)));
    }
    // What the device's queue no longer counts may still be in the UART.
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR) return kComIoError;
    }
    std::this_thread::sleep_until(m_lineFreeAt);
    return 0;
}

int TermiosPort::read(std::span<std::uint8_t> dest) {
    const auto deadline = std::chrono::steady_clock::now() + timeout();
    std::size_t got = 0;
    while (got < dest.size()) {
        const ssize_t r = ::read(m_fd, dest.data() + got, dest.size() - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // 0 is a hung-up terminal (VMIN is 1); EIO a closed pseudo-terminal master.
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return got > 0 ? static_cast<int>(got) : kComIoError;
        }
        const int w = waitFor(POLLIN, deadline);
        if (w == 0) break;
        if (w < 0) return got > 0 ? static_cast<int>(got) : w;
    }
    return static_cast<int>(got);
}

int TermiosPort::readAvailable(std::span<std::uint8_t> dest) {
    std::size_t got = 0;
    while (got < dest.size()) {
        const ssize_t r = ::read(m_fd, dest.data() + got, dest.size() - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return got > 0 ? static_cast<int>(got) : kComIoError;
    }
    return static_cast<int>(got);
}

int TermiosPort::flushInput() {
    return ::tcflush(m_fd, TCIFLUSH) == 0 ? 0 : kComIoError;
}

int TermiosPort::setXonXoff(bool on) {
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return kComIoError;
    if (on) {
        tio.c_iflag |= IXON | IXOFF;
    } else {
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    }
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0 ? 0 : kComIoError;
}

int TermiosPort::inputQueueLength() {
    int n = 0;
    if (::ioctl(m_fd, FIONREAD, &n) != 0) return kComIoError;
    if (n > 0) return n;
    // An empty queue on a device that has gone away reads as an error, not as silence.
    pollfd pfd{m_fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return kComIoError;
    }
    return 0;
}

}  // namespace tvx
