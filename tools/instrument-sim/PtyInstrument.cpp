/*
 * Carries bytes between a pseudo-terminal and a SimInstrument: a worker thread polls the master,
 * feeds what it reads to the engine, advances the engine's time and writes the collected answers
 * back. While it runs, the thread uses the descriptors, the pending output and the allowances
 * without a lock, so stop() and plugBack() join it before they touch them. The engine and the
 * published path have a mutex each. Cutting the line closes both descriptors; putting it back
 * builds a new pair in front of the same engine.
 */
#include "instrument-sim/PtyInstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tvx {
namespace {

// On failure errno still holds the reason, which createLine() turns into its message. The speed
// set here does not pace anything; addLineTime() does that.
bool makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // A blocking read returns as soon as one byte is there, with no timer between bytes.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Reads errno, so it has to run before a close() or another call that may change it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// A byte takes ten bits on the line with its start and stop bit: 9600 baud gives 960 bytes per
// second. A baud of 0 gives 0, which means unpaced.
PtyInstrument::PtyInstrument(const InstrumentProfile& profile)
    : m_bytesPerSecond(profile.baud / 10.0), m_engine(profile) {}

void PtyInstrument::addLineTime(std::chrono::steady_clock::duration elapsed) {
    if (m_bytesPerSecond <= 0.0) return;
    // At most a few poll periods' worth, so a quiet line does not save up a burst.
    const double most = std::max(1.0, m_bytesPerSecond * 0.05);
    // At 960 bytes per second a 10 ms pass adds 9.6 bytes, and the cap is 48. The cap's floor of 1
    // matters on slow lines: 11 bytes per second would cap at 0.55, which never makes a whole
    // byte.
    const double bytes = m_bytesPerSecond * std::chrono::duration<double>(elapsed).count();
    m_inAllowance = std::min(most, m_inAllowance + bytes);
    m_outAllowance = std::min(most, m_outAllowance + bytes);
}

PtyInstrument::~PtyInstrument() {
    stop();
}

bool PtyInstrument::open(std::string& error) {
    // A cut line also has m_master at -1, so the flag is checked too; such a line comes back
    // through plugBack().
    if (m_master >= 0 || m_unplugged) {
        error = "the pseudo-terminal was already opened";
        return false;
    }
    return createLine(error);
}

// Works on local descriptors and stores them once all steps have succeeded, so a failure closes
// what was opened and leaves the members as they were.
bool PtyInstrument::createLine(std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal set-up");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = systemError("opening the slave side");
        ::close(master);
        return false;
    }
    if (!makeRaw(slave) || !makeRaw(master)) {
        error = systemError("setting the line raw");
        ::close(slave);
        ::close(master);
        return false;
    }
    // With a blocking master, a write into a full queue could hold the thread for good, and stop()
    // would wait for it in join().
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = systemError("fcntl");
        ::close(slave);
        ::close(master);
        return false;
    }
    // Linked after the set-up, so the link never names a pseudo-terminal that failed half-way.
    if (!m_link.empty() && !linkTo(name, error)) {
        ::close(slave);
        ::close(master);
        return false;
    }
    m_master = master;
    m_slave = slave;
    // The path is the one value set here that other threads read under this mutex.
    std::lock_guard lock(m_stateMutex);
    m_slavePath = name;
    return true;
}

bool PtyInstrument::linkTo(const std::string& target, std::string& error) {
    // A new link under a temporary name, renamed over the old one: whoever opens the link
    // finds the old pseudo-terminal or the new one, never half of a change.
    std::filesystem::path temp = m_link;
    temp += ".new";
    std::error_code ec;
    // A temporary link left by an earlier run would make create_symlink() fail.
    std::filesystem::remove(temp, ec);
    std::filesystem::create_symlink(target, temp, ec);
    if (!ec) std::filesystem::rename(temp, m_link, ec);
    if (ec) {
        // The message is built before the clean-up, because remove() overwrites ec.
        error = "cannot link " + m_link.string() + " to " + target + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

void PtyInstrument::removeLink() {
    if (m_link.empty()) return;
    std::error_code ec;
    std::filesystem::remove(m_link, ec);
}

void PtyInstrument::start() {
    // A thread that has ended by itself stays joinable until it is joined, so after a cut this
    // does nothing until plugBack() has joined it.
    if (m_master < 0 || m_thread.joinable()) return;
    m_stopRequested = false;
    m_thread = std::thread([this] { run(); });
}

void PtyInstrument::stop() {
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_master >= 0) {
        // One last try for the final answers; the join above makes this thread the sole user of
        // m_pending.
        flushPending();
        ::close(m_master);
        m_master = -1;
    }
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    removeLink();
}

std::string PtyInstrument::slavePath() const {
    std::lock_guard lock(m_stateMutex);
    return m_slavePath;
}

std::string PtyInstrument::devicePath() const {
    return m_link.empty() ? slavePath() : m_link.string();
}

bool PtyInstrument::plugBack(std::string& error) {
    if (!m_unplugged) {
        error = "the line is not cut";
        return false;
    }
    // The thread ended when it cut the line, or waits to put it back by the unplug fault:
    // the request makes it end instead.
    m_unplugRequested = true;
    if (m_thread.joinable()) m_thread.join();
    // On failure m_unplugged stays true, so the caller may try again.
    if (!createLine(error)) return false;
    {
        std::lock_guard lock(m_engineMutex);
        m_engine.pluggedBack();
    }
    // Must be cleared before start(), or run() would cut the new line at the end of its first
    // pass.
    m_unplugRequested = false;
    {
        std::lock_guard lock(m_stateMutex);
        m_unplugged = false;
    }
    ++m_plugBacks;
    start();
    return true;
}

bool PtyInstrument::unplug(std::chrono::milliseconds timeout) {
    if (!m_thread.joinable()) {
        closeLine();
        return true;
    }
    // During the unplug fault's pause the line is already cut, so the wait ends at once, and the
    // request also cancels the automatic return.
    m_unplugRequested = true;
    std::unique_lock lock(m_stateMutex);
    return m_stateChanged.wait_for(lock, timeout, [this] { return m_unplugged.load(); });
}

void PtyInstrument::withEngine(const std::function<void(SimInstrument&)>& action) {
    std::lock_guard lock(m_engineMutex);
    action(m_engine);
}

void PtyInstrument::closeLine() {
    // The link goes first: nobody must find it pointing to a number the system may give to
    // another pseudo-terminal.
    removeLink();
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    // Answers meant for the old line must not come out on the next one.
    m_pending.clear();
    {
        // Set under the mutex so that unplug() cannot miss the notification between testing the
        // flag and going to sleep.
        std::lock_guard lock(m_stateMutex);
        m_unplugged = true;
    }
    m_stateChanged.notify_all();
}

void PtyInstrument::run() {
    auto last = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> input(4096);
    while (!m_stopRequested) {
        // The timeout lets the engine's time go on when no input arrives.
        pollfd pfd{m_master, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(kPollPeriod.count()));
        const std::size_t room =
            m_bytesPerSecond > 0.0 ? static_cast<std::size_t>(m_inAllowance) : input.size();
        // Unread bytes stay in the terminal's queue, and poll() would report them again at once,
        // so a short sleep replaces the wait.
        if (ready > 0 && (pfd.revents & POLLIN) != 0 && room == 0) {
            std::this_thread::sleep_for(kPollPeriod / 5);  // the paced line is busy
        } else if (ready > 0 && (pfd.revents & POLLIN) != 0) {
            const ssize_t n = ::read(m_master, input.data(), std::min(room, input.size()));
            if (n > 0 && m_bytesPerSecond > 0.0) m_inAllowance -= static_cast<double>(n);
            if (n > 0) {
                std::lock_guard lock(m_engineMutex);
                m_engine.consume(
                    std::span<const std::uint8_t>(input.data(), static_cast<std::size_t>(n)));
            }
        } else if (ready > 0) {
            // A hang-up or error without data would wake poll at once, every time.
            std::this_thread::sleep_for(kPollPeriod);
        }
        // Measured from the previous pass, so time spent sleeping or reading is counted too.
        const auto now = std::chrono::steady_clock::now();
        addLineTime(now - last);
        pump(now - last);
        last = now;

        if (m_unplugRequested.load()) {
            closeLine();
            return;
        }
        bool faultDue = false;
        std::optional<std::chrono::milliseconds> back;
        {
            // Read under the lock, since withEngine() may change the faults from another thread.
            std::lock_guard lock(m_engineMutex);
            faultDue = m_engine.unplugDue();
            back = m_engine.faults().plugBackAfter;
        }
        if (!faultDue) continue;
        closeLine();
        // Without a time to come back, or when interrupted, the thread ends and the line stays cut
        // until plugBack().
        if (!back || !waitUnplugged(*back)) return;
        std::string error;
        if (!createLine(error)) return;  // the line stays cut
        {
            std::lock_guard lock(m_engineMutex);
            m_engine.pluggedBack();
        }
        {
            std::lock_guard lock(m_stateMutex);
            m_unplugged = false;
        }
        ++m_plugBacks;
        m_stateChanged.notify_all();
        // waitUnplugged() has already given the pause to the engine; without this the next pass
        // would count it twice.
        last = std::chrono::steady_clock::now();
    }
}

// Sleeps in poll periods rather than once, so a stop or unplug request is noticed after about 10
// ms.
bool PtyInstrument::waitUnplugged(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        if (m_stopRequested || m_unplugRequested) return false;
        std::this_thread::sleep_for(kPollPeriod);
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_engineMutex);
        m_engine.tick(std::chrono::duration_cast<SimInstrument::Duration>(now - last));
        (void)m_engine.takeOutput();  // said into a cable that is not there
        last = now;
    }
    // Catches a request that came during the last sleep.
    return !m_stopRequested && !m_unplugRequested;
}

void PtyInstrument::pump(std::chrono::steady_clock::duration elapsed) {
    std::vector<std::uint8_t> out;
    {
        // Held just to advance the engine and take its output, not during the write.
        std::lock_guard lock(m_engineMutex);
        m_engine.tick(std::chrono::duration_cast<SimInstrument::Duration>(elapsed));
        out = m_engine.takeOutput();
    }
    if (!out.empty()) {
        // A line nobody reads loses what does not fit, as a real serial line would.
        const std::size_t room = kMaxPending - std::min(kMaxPending, m_pending.size());
        // With 65000 bytes pending and 1000 new ones the room is 536: the first 536 are kept and
        // 464 are lost.
        m_pending.insert(m_pending.end(), out.begin(),
                         out.begin() + static_cast<std::ptrdiff_t>(std::min(room, out.size())));
    }
    // Runs without new output too, as older bytes may still wait for room or allowance.
    flushPending();
}

void PtyInstrument::flushPending() {
    const bool paced = m_bytesPerSecond > 0.0;
    const std::size_t allowed =
        paced ? std::min(m_pending.size(), static_cast<std::size_t>(m_outAllowance))
              : m_pending.size();
    std::size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(m_master, m_pending.data() + done, allowed - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EAGAIN: the slave's queue is full; try again on the next pass
        }
    }
    // Charges what was really written, so a full queue uses up no allowance.
    if (paced) m_outAllowance -= static_cast<double>(done);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace tvx
