/*
 * Runs the TCP side of the server on a thread of its own. start() binds and listens in the
 * caller's thread, so that it can return errors, then launches run(), which polls the wake
 * descriptor, the listening socket and the clients in one loop. Received bytes go through the
 * client's ScadaConnection and the answers leave through the flush step. stop() sets m_stopping,
 * wakes the poll and joins the thread before closing the descriptors. The counters behind stats()
 * are shared under m_statsMutex; both callbacks are called on the server's thread.
 */
#include "scada/ScadaListener.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "scada/ScadaConnection.h"

namespace tvx {

namespace {

using Steady = std::chrono::steady_clock;

// A client that keeps sending without reading its answers is closed beyond this.
constexpr std::size_t kMaxUnsentBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;

std::string socketError(int error) {
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (error == EACCES)
        text += " (ports below 1024 need root or the capability CAP_NET_BIND_SERVICE)";
    return text;
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 60000 ms reads "60 s", while 2500 ms stays "2500 ms".
std::string secondsText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

ScadaListener::ScadaListener(ScadaImageStore& image, Callbacks callbacks)
    : m_image(image), m_callbacks(std::move(callbacks)) {}

ScadaListener::~ScadaListener() {
    stop();
}

std::optional<std::string> ScadaListener::start(const Options& options) {
    // Ends a running server first, so that its thread no longer reads the options and descriptors
    // replaced below.
    stop();
    m_options = options;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    int family = AF_INET;
    {
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        if (inet_pton(AF_INET, options.bind.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<std::uint16_t>(options.port));
            std::memcpy(&address, &v4, sizeof v4);
            addressLength = sizeof v4;
        } else if (inet_pton(AF_INET6, options.bind.c_str(), &v6.sin6_addr) == 1) {
            family = AF_INET6;
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<std::uint16_t>(options.port));
            std::memcpy(&address, &v6, sizeof v6);
            addressLength = sizeof v6;
        } else {
            return "\"" + options.bind + "\" is not an IP address";
        }
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return socketError(errno);
    // SO_REUSEADDR lets a restarted server bind its port while connections of the earlier run
    // linger in TIME_WAIT.
    const int one = 1;
    const int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With V6ONLY off, a socket bound to "::" takes IPv4 clients too; they arrive with IPv4-mapped
    // addresses.
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), addressLength) != 0 ||
        ::listen(fd, 32) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return socketError(error);
    }
    // Asked back from the socket, since with port 0 the system chooses the port.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_boundPort =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        const int error = errno;
        ::close(fd);
        return socketError(error);
    }
    // The member takes the descriptor only now: each failure above has closed `fd` itself and
    // leaves nothing for stop() to close.
    m_listenFd = fd;
    {
        std::lock_guard lock(m_statsMutex);
        m_stats = Stats{};
        m_perSecond.fill(0);
        m_secondOf.fill(-1);
    }
    // Cleared before the thread starts, because run() tests it first and an earlier stop() leaves
    // it true.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return std::nullopt;
}

// Calling it again is harmless, as a joined thread and descriptors of -1 are skipped. It must not
// be called from a callback, which runs on the very thread joined here.
void ScadaListener::stop() {
    if (m_thread.joinable()) {
        m_stopping = true;
        const std::uint64_t one = 1;
        // Makes the eventfd readable, so poll() returns at once instead of at its timeout.
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Closed only after the join: run() uses both until it returns, and a closed number could be
    // given to another file.
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_listenFd = -1;
    m_wakeFd = -1;
    std::lock_guard lock(m_statsMutex);
    m_stats.clients = 0;
}

ScadaListener::Stats ScadaListener::stats() const {
    std::lock_guard lock(m_statsMutex);
    Stats s = m_stats;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(Steady::now().time_since_epoch()).count();
    s.requestsLastMinute = 0;
    // Slots not written within the last minute still hold old counts and are told apart by their
    // second: at now = 1000 the seconds 941 to 1000 are summed.
    for (std::size_t i = 0; i < m_perSecond.size(); ++i)
        if (m_secondOf[i] > now - 60) s.requestsLastMinute += m_perSecond[i];
    return s;
}

std::uint16_t ScadaListener::heartbeat() const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - m_options.heartbeatStart)
            .count();
    // Keeps the low 16 bits, so the count wraps after 65535: 65537 s reads as 1.
    return static_cast<std::uint16_t>(seconds & 0xffff);
}

void ScadaListener::note(const std::string& peer, const std::string& reason) {
    {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.refused;
        m_stats.lastRefusal = peer + ": " + reason;
        m_stats.lastRefusalMs = wallMs();
    }
    // Called after the lock is released, so the callback may call stats() without a deadlock.
    if (m_callbacks.refused) m_callbacks.refused(peer, reason);
}

void ScadaListener::run() {
    // Named for top -H, perf and the timed runs.
    pthread_setname_np(pthread_self(), "scada-server");
    // `out` holds answers, of which the first `sent` bytes have gone. An `fd` of -1 marks a closed
    // client, which stays in the vector until the pass over the clients is done.
    struct Client {
        int fd;
        std::string peer;
        ScadaConnection connection;
        std::vector<std::uint8_t> out;
        std::size_t sent = 0;
        Steady::time_point lastRequest;
    };
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> fds;
    std::vector<std::uint8_t> chunk(kReadChunk);
    std::optional<Steady::time_point> acceptPausedUntil;
    const auto idleLimit = m_options.idleLimit;

    // Only marks the client, because clients[i] and fds[2 + i] must stay paired during the pass.
    // An empty `why` closes without counting a refusal.
    auto close = [&](Client& c, const std::string& why) {
        if (!why.empty()) note(c.peer, why);
        ::close(c.fd);
        c.fd = -1;
    };
    auto countRequests = [&](std::uint64_t n) {
        if (n == 0) return;
        const std::int64_t second =
            std::chrono::duration_cast<std::chrono::seconds>(Steady::now().time_since_epoch())
                .count();
        std::lock_guard lock(m_statsMutex);
        m_stats.requests += n;
        const std::size_t slot = static_cast<std::size_t>(second % 60);
        // Seconds 60 apart share a slot: second 125 finds slot 5 still marked 65 and starts it
        // again from zero.
        if (m_secondOf[slot] != second) {
            m_secondOf[slot] = second;
            m_perSecond[slot] = 0;
        }
        m_perSecond[slot] += n;
    };
    // Sends what the socket takes now; the rest stays in `out` and makes the next poll ask for
    // POLLOUT. It may close the client, so callers must test c.fd before using it again.
    auto flush = [&](Client& c) {
        while (c.sent < c.out.size()) {
            // MSG_NOSIGNAL turns sending on a broken connection into an error; otherwise SIGPIPE
            // could end the process.
            const ssize_t n =
                ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            close(c, "");
            return;
        }
        if (c.sent == c.out.size()) {
            c.out.clear();
            c.sent = 0;
        } else if (c.out.size() - c.sent > kMaxUnsentBytes) {
            close(c, "closed: it does not read its answers");
        }
    };

    while (!m_stopping) {
        const auto now = Steady::now();
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        const bool accepting = !acceptPausedUntil || now >= *acceptPausedUntil;
        // poll() ignores a negative descriptor, so accepting can pause while the clients still
        // begin at index 2.
        fds.push_back({accepting ? m_listenFd : -1, POLLIN, 0});
        auto timeout = std::chrono::milliseconds(1000);
        if (!accepting)
            timeout = std::min(
                timeout, std::chrono::ceil<std::chrono::milliseconds>(*acceptPausedUntil - now));
        for (const auto& c : clients) {
            // POLLOUT is asked for only while answers wait; an idle socket is nearly always
            // writable and would make poll() return at once every time.
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            // Rounded up, since a remainder of 0.4 ms cut to 0 would make the loop spin until the
            // limit passes. A time already past is raised to 0 below, because a negative timeout
            // makes poll() wait without end.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(c->lastRequest + idleLimit - now);
            timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(0)));
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) break;
        if (m_stopping) break;
        if (fds[0].revents != 0) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto n = ::read(m_wakeFd, &value, sizeof value);
        }
        const auto after = Steady::now();
        const std::uint16_t beat = heartbeat();

        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = *clients[i];
            const short events = fds[2 + i].revents;
            if (events & POLLOUT) flush(c);
            if (c.fd >= 0 && (events & (POLLIN | POLLHUP | POLLERR))) {
                c.connection.setHeartbeat(beat);
                const std::uint64_t before = c.connection.counts().requests;
                // At most 16 reads of 4096 bytes, 64 KB, per pass, so that one busy client cannot
                // hold up the others; poll() reports what is left again.
                for (int reads = 0; reads < 16 && c.fd >= 0; ++reads) {
                    const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
                    if (n > 0) {
                        if (!c.connection.receive(chunk.data(), static_cast<std::size_t>(n),
                                                  c.out)) {
                            // Answers to the frames before the bad one are already in c.out and go
                            // out first. The flush may itself have closed the client, hence the
                            // test.
                            flush(c);
                            if (c.fd >= 0) close(c, "closed: " + c.connection.problem());
                        }
                        if (static_cast<std::size_t>(n) < chunk.size()) break;
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                    close(c, "");  // the client closed, or the connection broke
                }
                const std::uint64_t answered = c.connection.counts().requests - before;
                // Only answered requests renew the idle time; incomplete frames and requests to
                // other units do not keep a client connected.
                if (answered > 0) c.lastRequest = after;
                countRequests(answered);
                // Done even if the client was closed above, so acknowledgements it sent before
                // leaving still arrive.
                for (const int channel : c.connection.takeAcknowledgements())
                    if (m_callbacks.acknowledge) m_callbacks.acknowledge(c.peer, channel);
                if (c.fd >= 0 && !c.out.empty()) flush(c);
            }
            if (c.fd >= 0 && after - c.lastRequest >= idleLimit)
                close(c, "closed: no request for " + secondsText(idleLimit));
        }
        // Comes after the last use of the paired indexes and before accepting, so places freed in
        // this pass are available at once.
        std::erase_if(clients, [](const auto& c) { return c->fd < 0; });

        if (accepting && (fds[1].revents & POLLIN)) {
            // Takes waiting connections until accept4() fails, normally with EAGAIN because the
            // listening socket does not block.
            for (;;) {
                sockaddr_storage peer{};
                socklen_t length = sizeof peer;
                const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        // Out of descriptors: the pending connections wait a second.
                        acceptPausedUntil = Steady::now() + std::chrono::seconds(1);
                        note("a client", "not accepted: " + socketError(errno));
                    }
                    break;
                }
                const std::string who = peerText(reinterpret_cast<sockaddr*>(&peer));
                // The peer is checked after accepting, so one that is refused sees its connection
                // open and then close.
                if (!m_options.allowed.allows(reinterpret_cast<sockaddr*>(&peer))) {
                    ::close(fd);
                    note(who, "refused: not in allowed_clients");
                    continue;
                }
                if (static_cast<int>(clients.size()) >= m_options.maxClients) {
                    ::close(fd);
                    note(who, "refused: max_clients (" + std::to_string(m_options.maxClients) +
                                  ") are connected");
                    continue;
                }
                // Sends small answers at once instead of holding them back to join them with later
                // data.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // The image is copied anew for each request the connection answers. The captured
                // `this` stays valid because the clients live inside run(), which the destructor
                // waits for. The time given starts the idle limit, so a client that never sends is
                // closed too.
                clients.push_back(std::make_unique<Client>(
                    Client{fd,
                           who,
                           ScadaConnection([this] { return m_image.copy(); }, m_options.unitId,
                                           m_options.context),
                           {},
                           0,
                           Steady::now()}));
            }
        }
        std::lock_guard lock(m_statsMutex);
        m_stats.clients = static_cast<int>(clients.size());
    }
    // Clients still connected at the end are closed without a note, and answers not yet sent are
    // dropped.
    for (const auto& c : clients)
        if (c->fd >= 0) ::close(c->fd);
}

}  // namespace tvx
