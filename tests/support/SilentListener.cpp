#include "SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tvx::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

SilentListener::SilentListener(bool full) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    // A backlog of 0: one connection waits to be accepted, the next ones are not completed.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_fd, 0) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    const int port = ntohs(addr.sin_port);
    if (full) {
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const sockaddr_in to = loopback(port);
            [[maybe_unused]] const int rc =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            m_fillers.push_back(fd);
        }
        // The first one completes and fills the queue; the second one's handshake is not
        // answered.
        pollfd first{m_fillers.front(), POLLOUT, 0};
        if (::poll(&first, 1, 5000) != 1 || (first.revents & POLLOUT) == 0) return;
    }
    m_port = port;
}

SilentListener::~SilentListener() {
    for (const int fd : m_fillers) ::close(fd);
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace tvx::test
