/*
 * Turns Unix signals into Qt signals by way of a socket pair. The handler writes the signal number
 * as one byte, the notifier wakes the event loop, and readPending() emits signalled() from
 * ordinary code, where Qt calls are allowed. The write descriptor is a process-wide global, so one
 * watcher can be active at a time.
 */
#include "app/widgets/UnixSignalWatcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace tvx {

namespace {

// The write end of the active watcher's socket pair; read by the handler only.
volatile std::sig_atomic_t g_writeFd = -1;

extern "C" void onUnixSignal(int signalNumber) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) {
        // Nothing useful can be done when the pair is full: the byte already queued
        // ends the program anyway.
        [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    // Non-blocking ends keep the handler from stalling on a full pair and let the read loop stop
    // when it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) return;
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readPending);

    // Stays true only if every handler was installed; those that succeeded remain in place either
    // way.
    m_active = true;
    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onUnixSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) == 0) {
            m_previous.emplace_back(number, previous);
        } else {
            m_active = false;
        }
    }
}

UnixSignalWatcher::~UnixSignalWatcher() {
    // Handlers are restored before the descriptors close, so no later signal writes to a closed
    // one.
    for (const auto& [number, previous] : m_previous) ::sigaction(number, &previous, nullptr);
    g_writeFd = -1;
    for (const int fd : m_fds) {
        if (fd >= 0) ::close(fd);
    }
}

void UnixSignalWatcher::readPending() {
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(m_fds[1], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit signalled(buffer[i]);
    }
}

}  // namespace tvx
