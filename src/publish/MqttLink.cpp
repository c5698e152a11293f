/*
 * Keeps an MQTT connection alive on a network thread and passes messages to it from other threads.
 * Callers only change shared state under a mutex and then write to an eventfd, which wakes the
 * thread out of poll(). The thread runs one session after another with a growing delay between
 * them; within a session it alternates between sending what is waiting and serving the socket. The
 * libmosquitto callbacks run on that same thread and take the mutex themselves, so the library
 * must be called with the mutex released. A stop request travels the same way and lets the thread
 * say "offline" before it ends.
 */
#include "publish/MqttLink.h"

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tvx {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long stop() waits beyond its limit for the network thread to end.
constexpr std::chrono::milliseconds kStopGrace{1500};
// The network thread's longest sleep: the keep-alive is served at least this often.
constexpr int kIdlePollMs = 1000;
// While stopping, the loop wakes this often so that the stop deadline is noticed soon.
constexpr int kStoppingPollMs = 50;

void initLibrary() {
    // The library set-up is global to the process, so it runs once however many links are started.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The useful end of an OpenSSL message: "error:0A000086:SSL routines::certificate verify
// failed" gives "certificate verify failed".
std::string shortTlsDetail(const std::string& text) {
    const auto colon = text.find_last_of(':');
    std::string tail = colon == std::string::npos ? text : text.substr(colon + 1);
    // When nothing but spaces follows the last colon, the whole text is returned instead of an
    // empty one.
    const auto first = tail.find_first_not_of(' ');
    return first == std::string::npos ? text : tail.substr(first);
}

// Takes errno as a saved value because later calls may overwrite it. Callers set errno to 0 before
// the library call, so 0 with MOSQ_ERR_ERRNO means that the peer closed the connection.
std::string errorText(int rc, int savedErrno, const std::string& tlsDetail) {
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return savedErrno != 0 ? std::string(std::strerror(savedErrno))
                                   : "connection closed by the broker";
        case MOSQ_ERR_EAI:
            return "host name not found";
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return tlsDetail.empty() ? "TLS error" : "TLS error: " + shortTlsDetail(tlsDetail);
        case MOSQ_ERR_CONN_LOST:
            return "connection lost";
        case MOSQ_ERR_KEEPALIVE:
            return "no answer from the broker";
        case MOSQ_ERR_NO_CONN:
            return "not connected";
        default:
            return mosquitto_strerror(rc);
    }
}

// Errors that lie in the message itself and would come back on any connection. pump() gives up
// such a message but keeps the connection; every other error ends the session.
bool isPermanentPublishError(int rc) {
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8 ||
           rc == MOSQ_ERR_OVERSIZE_PACKET;
}

}  // namespace

const char* linkStatusName(LinkStatus status) {
    switch (status) {
        case LinkStatus::Off:
            return "off";
        case LinkStatus::Connecting:
            return "connecting";
        case LinkStatus::Connected:
            return "connected";
        case LinkStatus::Retrying:
            return "retrying";
    }
    return "";
}

// Owned jointly by the MqttLink and its network thread, so a thread that stop() had to leave
// behind still has valid state to work on.
struct MqttLink::Core {
    explicit Core(std::size_t capacity) : queue(capacity) {
        // Non-blocking, so reading it never holds up the thread. If creation fails the descriptor
        // is -1: wake() does nothing, poll() ignores the entry, and the loops still go round on
        // their timeouts.
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Core() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    LinkSettings settings;  // set before the network thread starts

    // Shared with the callers, under `mutex`.
    mutable std::mutex mutex;
    std::condition_variable finishedChanged;
    // Set as the last act of run(); stop() waits for it because a join has no time limit.
    bool finished = false;
    ReliableQueue queue;
    // Holds one batch at most: the newest one not yet taken by pump().
    std::vector<OutgoingMessage> readings;
    bool readingsWaiting = false;
    // The last payload of each topic, kept after sending so that every new connection can publish
    // it again. `retainedDue` names the topics still to be sent on the current one.
    std::map<std::string, std::string> retained;
    std::set<std::string> retainedDue;
    LinkState state;
    bool stopRequested = false;
    SteadyClock::time_point stopDeadline{};
    long tid = 0;

    int wakeFd = -1;

    // The network thread's own.
    mosquitto* mosq = nullptr;
    // Stays true after the connection is lost, until session() ends, which is how session() knows
    // that the broker had accepted it. Both conditions, `connected` and not `lost`, are needed to
    // send.
    bool connected = false;
    bool lost = false;
    std::string failure;
    std::string tlsDetail;
    // -1 until the closing "offline" message has been published; serveConnection() tells the two
    // stages of stopping apart by it.
    int offlineMid = -1;
    bool offlineAcknowledged = false;

    // Writes add up in the eventfd: three wakes before the thread looks are cleared by one read.
    // The shared state must therefore be changed before the wake, never after.
    void wake() const {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Takes the mutex, which is not recursive, so callers must not hold it. An empty reason leaves
    // the previous one standing, so a connected link still shows why the last attempt failed.
    void setStatus(LinkStatus status, const std::string& reason = {},
                   SteadyClock::time_point next = {}) {
        std::lock_guard lock(mutex);
        state.status = status;
        if (!reason.empty()) state.reason = reason;
        state.nextAttempt = next;
        if (status == LinkStatus::Connected) ++state.connections;
    }

    bool stopping(SteadyClock::time_point* deadline = nullptr) const {
        std::lock_guard lock(mutex);
        if (deadline != nullptr) *deadline = stopDeadline;
        return stopRequested;
    }

    void run();
    bool session();
    bool configure();
    void serveConnection();
    void abandonConnection();
    void pump();
    void fail(int rc, int savedErrno) {
        lost = true;
        // The first cause is kept; errors that merely follow from it do not replace it.
        if (failure.empty()) failure = errorText(rc, savedErrno, tlsDetail);
    }
    // Sleeps up to `d`, or until stop() asks to end. Returns true when asked to end.
    bool waitOrStop(std::chrono::milliseconds d);

    static void onConnect(mosquitto*, void* obj, int rc);
    static void onDisconnect(mosquitto*, void* obj, int rc);
    static void onPublish(mosquitto*, void* obj, int mid);
    static void onLog(mosquitto*, void* obj, int level, const char* text);
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* message);
};

void MqttLink::Core::onConnect(mosquitto* m, void* obj, int rc) {
    auto* c = static_cast<Core*>(obj);
    if (rc != 0) {
        // `connected` stays false, so run() treats a refusal as a failed attempt and the retry
        // delay keeps growing.
        c->lost = true;
        c->failure = std::string("refused by the broker: ") + mosquitto_connack_string(rc);
        return;
    }
    c->connected = true;
    c->setStatus(LinkStatus::Connected);
    {
        // The lock is taken only after setStatus() has released it. Marking every topic as due
        // makes the next pump() send all retained payloads again.
        std::lock_guard lock(c->mutex);
        for (const auto& [topic, payload] : c->retained) c->retainedDue.insert(topic);
    }
    // Retained, so it replaces an "offline" left on the status topic by an earlier connection. The
    // length leaves out the terminating zero: 7 - 1 = 6.
    static constexpr char kOnline[] = "online";
    mosquitto_publish(m, nullptr, c->settings.statusTopic.c_str(), int(sizeof kOnline - 1), kOnline,
                      1, true);
    // Subscriptions are made anew on every connection (the session is a clean one).
    for (const std::string& topic : c->settings.subscriptions)
        mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
}

void MqttLink::Core::onMessage(mosquitto*, void* obj, const mosquitto_message* message) {
    auto* c = static_cast<Core*>(obj);
    if (!c->settings.onMessage || message == nullptr || message->topic == nullptr) return;
    std::string payload;
    if (message->payload != nullptr && message->payloadlen > 0)
        payload.assign(static_cast<const char*>(message->payload),
                       static_cast<std::size_t>(message->payloadlen));
    // Called without the mutex, so the handler may itself use functions such as publishReliable().
    // An absent payload arrives as an empty string.
    c->settings.onMessage(message->topic, std::move(payload));
}

void MqttLink::Core::onDisconnect(mosquitto*, void* obj, int rc) {
    auto* c = static_cast<Core*>(obj);
    c->lost = true;
    if (c->failure.empty())
        c->failure = rc == 0 ? "disconnected" : errorText(rc, errno, c->tlsDetail);
}

// Runs for reading and retained messages too; `delivered` rises only when the queue recognises the
// id as one of its own.
void MqttLink::Core::onPublish(mosquitto*, void* obj, int mid) {
    auto* c = static_cast<Core*>(obj);
    if (mid == c->offlineMid) {
        c->offlineAcknowledged = true;
        return;
    }
    std::lock_guard lock(c->mutex);
    if (c->queue.acknowledge(mid)) ++c->state.delivered;
}

// Keeps the latest error line, because the return code of a TLS failure does not say what was
// wrong.
void MqttLink::Core::onLog(mosquitto*, void* obj, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) static_cast<Core*>(obj)->tlsDetail = text;
}

bool MqttLink::Core::waitOrStop(std::chrono::milliseconds d) {
    const auto end = SteadyClock::now() + d;
    for (;;) {
        if (stopping()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
        if (left.count() <= 0) return false;
        // publishReliable() and setRetained() write to the same descriptor, so waking up does not
        // mean stop. The event is read away, or poll() would return at once every time, and the
        // loop sleeps for the time that is left.
        pollfd fd{wakeFd, POLLIN, 0};
        if (::poll(&fd, 1, int(std::min<long long>(left.count(), kIdlePollMs))) > 0) {
            std::uint64_t v;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &v, sizeof v);
        }
    }
}

// Runs one session per round until asked to stop, cleaning up after each before the next attempt.
void MqttLink::Core::run() {
    {
        std::lock_guard lock(mutex);
        tid = static_cast<long>(::syscall(SYS_gettid));
    }
    auto delay = settings.firstRetry;
    while (!stopping()) {
        setStatus(LinkStatus::Connecting);
        const bool hadConnection = session();
        {
            std::lock_guard lock(mutex);
            // Message ids belong to the ended session, so the queue has to be told before the next
            // one starts sending. Readings still waiting are counted as dropped instead of going
            // out late.
            queue.connectionLost();
            if (readingsWaiting) state.readingsDropped += readings.size();
            readings.clear();
            readingsWaiting = false;
        }
        // Checked before the status changes, so a requested stop is not shown as a retry.
        if (stopping()) break;
        if (hadConnection) delay = settings.firstRetry;
        setStatus(LinkStatus::Retrying, failure.empty() ? "connection ended" : failure,
                  SteadyClock::now() + delay);
        if (waitOrStop(delay)) break;
        // With the default settings the delays are 1, 2, 4, 8, 16 and then 30 seconds, as 32
        // exceeds the limit.
        delay = std::min(delay * 2, settings.maxRetry);
    }
    std::lock_guard lock(mutex);
    state.status = LinkStatus::Off;
    finished = true;
    finishedChanged.notify_all();
}

// Must run before the connection attempt, since the last will and the credentials travel in the
// CONNECT packet. Returns false with `failure` set when the CA file is not accepted.
bool MqttLink::Core::configure() {
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    static constexpr char kOffline[] = "offline";
    mosquitto_will_set(mosq, settings.statusTopic.c_str(), int(sizeof kOffline - 1), kOffline, 1,
                       true);
    if (!settings.username.empty()) {
        mosquitto_username_pw_set(mosq, settings.username.c_str(),
                                  settings.password ? settings.password->c_str() : nullptr);
    }
    if (!settings.tlsCaFile.empty()) {
        if (mosquitto_tls_set(mosq, settings.tlsCaFile.c_str(), nullptr, nullptr, nullptr,
                              nullptr) != MOSQ_ERR_SUCCESS) {
            failure = "the CA file " + settings.tlsCaFile + " cannot be read";
            return false;
        }
        // The broker's certificate must chain to the CA and name the host.
        mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(mosq, false);
    }
    mosquitto_connect_callback_set(mosq, &Core::onConnect);
    mosquitto_disconnect_callback_set(mosq, &Core::onDisconnect);
    mosquitto_message_callback_set(mosq, &Core::onMessage);
    mosquitto_publish_callback_set(mosq, &Core::onPublish);
    mosquitto_log_callback_set(mosq, &Core::onLog);
    return true;
}

// One attempt from a fresh client to its end. Returns true when the broker had accepted the
// connection, which resets the retry delay in run().
bool MqttLink::Core::session() {
    connected = false;
    lost = false;
    failure.clear();
    tlsDetail.clear();
    offlineMid = -1;
    offlineAcknowledged = false;
    // A null id lets libmosquitto make one up, which it allows only with a clean session (the
    // `true`). `this` comes back as `obj` in the callbacks.
    mosq =
        mosquitto_new(settings.clientId.empty() ? nullptr : settings.clientId.c_str(), true, this);
    if (mosq == nullptr) {
        failure = "out of memory";
        return false;
    }
    if (configure()) {
        errno = 0;
        // Only the name lookup waits here: the TCP connection and the TLS handshake go on in
        // serveConnection(), bounded by connackTimeout and ended at once by stop(), so a
        // broker that never answers cannot hold this thread.
        const int rc = mosquitto_connect_async(mosq, settings.host.c_str(), settings.port,
                                               settings.keepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) {
            serveConnection();
        } else {
            fail(rc, errno);
        }
    }
    // Copied before the reset below clears it.
    const bool hadConnection = connected;
    mosquitto_destroy(mosq);
    mosq = nullptr;
    connected = false;
    return hadConnection;
}

// Each round sends what is waiting, handles a stop request, sleeps in poll() and then lets the
// library read, write and do its timed work. Returns when the connection is lost or the stop is
// complete; session() then frees the client.
void MqttLink::Core::serveConnection() {
    const auto connackDeadline = SteadyClock::now() + settings.connackTimeout;
    for (;;) {
        if (connected && !lost) pump();
        if (lost) return;

        SteadyClock::time_point deadline;
        const bool stop = stopping(&deadline);
        const auto now = SteadyClock::now();
        if (stop) {
            if (!connected) {
                abandonConnection();
                return;
            }
            // Stopping has two stages: wait for the queue to empty and publish "offline", then
            // wait for its acknowledgement and disconnect. The deadline cuts both short: with a
            // limit of 0 the first round publishes "offline" and the next one disconnects.
            if (offlineMid < 0) {
                bool drained = false;
                {
                    std::lock_guard lock(mutex);
                    drained = queue.size() == 0;
                }
                if (drained || now >= deadline) {
                    static constexpr char kOffline[] = "offline";
                    mosquitto_publish(mosq, &offlineMid, settings.statusTopic.c_str(),
                                      int(sizeof kOffline - 1), kOffline, 1, true);
                }
            } else if (offlineAcknowledged || now >= deadline) {
                mosquitto_disconnect(mosq);
                // Pushes the DISCONNECT out, in a bounded number of tries so that a slow broker
                // cannot hold up the end.
                for (int i = 0; i < 10 && mosquitto_want_write(mosq); ++i) {
                    if (mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS) break;
                }
                return;
            }
        }
        if (!connected && now >= connackDeadline) {
            failure = "no answer from the broker";
            return;
        }

        const int sock = mosquitto_socket(mosq);
        if (sock < 0) {
            fail(MOSQ_ERR_NO_CONN, 0);
            return;
        }
        // POLLOUT is asked for only while output is pending; an idle socket is nearly always
        // writable and would turn the loop into a busy one.
        pollfd fds[2] = {{sock, short(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
                         {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, stop ? kStoppingPollMs : kIdlePollMs);
        // An interrupting signal is no failure: the descriptors are skipped for this round and the
        // loop goes on.
        if (n < 0 && errno != EINTR) {
            fail(MOSQ_ERR_ERRNO, errno);
            return;
        }
        if (n > 0 && (fds[1].revents & POLLIN) != 0) {
            std::uint64_t v;
            [[maybe_unused]] const ssize_t r = ::read(wakeFd, &v, sizeof v);
        }
        // Errors and hang-ups are also sent through the read, so that the library reports the
        // actual cause.
        if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            errno = 0;
            const int rc = mosquitto_loop_read(mosq, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                fail(rc, errno);
                return;
            }
            // onConnect() and onDisconnect() run inside the read and may have ended the session.
            if (lost) return;
        }
        if (mosquitto_want_write(mosq)) {
            errno = 0;
            const int rc = mosquitto_loop_write(mosq, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                fail(rc, errno);
                return;
            }
        }
        errno = 0;
        // Sends the keep-alive pings and notices when the broker no longer answers them, so it has
        // to run even when the socket is silent.
        const int rc = mosquitto_loop_misc(mosq);
        if (rc != MOSQ_ERR_SUCCESS) {
            fail(rc, errno);
            return;
        }
    }
}

void MqttLink::Core::abandonConnection() {
    // The CONNECT may have gone out already: a DISCONNECT behind it keeps the broker from
    // publishing the last will ("offline") of a session that never said "online", which
    // could land after the "online" of the connection that replaces this one.
    if (mosquitto_disconnect(mosq) != MOSQ_ERR_SUCCESS) return;
    for (int i = 0; i < 10 && mosquitto_want_write(mosq); ++i) {
        if (mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS) break;
    }
}

// Sends retained payloads first, then the readings, then queued messages. Everything is copied out
// under the mutex and published without it, so callers never wait for the socket and onPublish()
// can take the lock.
void MqttLink::Core::pump() {
    std::vector<OutgoingMessage> batch;
    std::vector<std::pair<std::string, std::string>> retainedOut;
    {
        std::lock_guard lock(mutex);
        if (readingsWaiting) {
            batch.swap(readings);
            readingsWaiting = false;
        }
        for (const std::string& topic : retainedDue)
            retainedOut.emplace_back(topic, retained[topic]);
        // Cleared before sending: if the connection breaks midway, onConnect() marks all topics as
        // due again.
        retainedDue.clear();
    }
    // Returns the library's code; any error that is not the message's own fault also sets `lost`.
    auto publish = [this](const OutgoingMessage& m, int qos, bool retain, int* mid) {
        errno = 0;
        const int rc =
            mosquitto_publish(mosq, mid, m.topic.c_str(), int(m.payload.size()),
                              m.payload.empty() ? nullptr : m.payload.data(), qos, retain);
        if (rc != MOSQ_ERR_SUCCESS && !isPermanentPublishError(rc)) fail(rc, errno);
        return rc;
    };

    for (const auto& [topic, payload] : retainedOut) {
        // A payload rejected for its own sake leaves `lost` false, so the remaining topics are
        // still sent.
        if (publish(OutgoingMessage{topic, payload}, 1, true, nullptr) != MOSQ_ERR_SUCCESS && lost)
            return;
    }

    if (!batch.empty()) {
        // A socket still busy with the previous batch means a slow broker: readings are not
        // queued, this batch is skipped.
        std::uint64_t sent = 0;
        if (!mosquitto_want_write(mosq)) {
            for (const OutgoingMessage& m : batch) {
                if (publish(m, 0, false, nullptr) == MOSQ_ERR_SUCCESS) ++sent;
                if (lost) break;
            }
        }
        std::lock_guard lock(mutex);
        state.readingsSent += sent;
        // Covers skipped, rejected and cut-off messages alike: of 5 readings with 1 rejected, 4
        // count as sent and 1 as dropped.
        state.readingsDropped += batch.size() - sent;
    }

    while (!lost) {
        std::optional<QueuedMessage> next;
        {
            std::lock_guard lock(mutex);
            next = queue.next(settings.window);
        }
        if (!next) break;
        int mid = 0;
        const int rc = publish(next->message, 1, false, &mid);
        std::lock_guard lock(mutex);
        // The acknowledgement is read later by this same thread, so the id is recorded before
        // onPublish() can look for it. After a connection error neither branch applies and the
        // message stays queued for the next session.
        if (rc == MOSQ_ERR_SUCCESS) {
            queue.markSent(next->seq, mid);
        } else if (isPermanentPublishError(rc)) {
            queue.discard(next->seq);
        }
    }
}

MqttLink::MqttLink(std::size_t queueCapacity) : m_core(std::make_shared<Core>(queueCapacity)) {}

MqttLink::~MqttLink() {
    // After an earlier requestStop() the limit given there still holds, not this 0.
    stop(std::chrono::milliseconds(0));
}

void MqttLink::start(LinkSettings settings) {
    // Also true after a stop, so a stopped link cannot be started again.
    if (started()) return;
    initLibrary();
    {
        std::lock_guard lock(m_core->mutex);
        // Moved in before the thread exists; from then on the settings do not change, which is why
        // the thread reads them without the lock.
        m_core->settings = std::move(settings);
        m_core->state.status = LinkStatus::Connecting;
    }
    // The thread gets its own share of the Core and does not touch the MqttLink, which may be gone
    // first.
    std::shared_ptr<Core> core = m_core;
    m_thread = std::make_shared<std::thread>([core] {
        // A write to a socket the broker closed must give EPIPE, not end the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "tvx-mqtt");
        core->run();
    });
}

void MqttLink::requestStop(std::chrono::milliseconds limit) {
    // Set even without a thread, so that a later start() does nothing.
    m_stopped = true;
    if (!m_thread) return;
    {
        std::lock_guard lock(m_core->mutex);
        // The first request fixes the deadline; later ones neither extend nor shorten it.
        if (m_core->stopRequested) return;
        m_core->stopRequested = true;
        m_core->stopDeadline = SteadyClock::now() + limit;
    }
    m_core->wake();
}

void MqttLink::stop(std::chrono::milliseconds limit) {
    requestStop(limit);
    if (!m_thread) return;
    SteadyClock::time_point deadline;
    {
        std::lock_guard lock(m_core->mutex);
        // Read back, since an earlier requestStop() may have set another deadline than `limit`.
        deadline = m_core->stopDeadline;
    }
    bool ended = false;
    {
        std::unique_lock lock(m_core->mutex);
        // With a limit of 2000 ms this waits for at most 3500 ms.
        ended = m_core->finishedChanged.wait_until(lock, deadline + kStopGrace,
                                                   [this] { return m_core->finished; });
    }
    if (ended) {
        // Returns almost at once, as `finished` is set at the very end of run().
        m_thread->join();
    } else {
        m_thread->detach();  // still in a host name lookup; it ends on its own
    }
    // Makes a second stop(), such as the destructor's, return early.
    m_thread.reset();
}

void MqttLink::publishReadings(std::vector<OutgoingMessage> batch) {
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->state.status != LinkStatus::Connected || m_core->stopRequested) {
            m_core->state.readingsDropped += batch.size();
            return;
        }
        // The batch being replaced never went out, so its messages count as dropped.
        if (m_core->readingsWaiting) m_core->state.readingsDropped += m_core->readings.size();
        m_core->readings = std::move(batch);
        m_core->readingsWaiting = true;
    }
    m_core->wake();
}

void MqttLink::publishReliable(OutgoingMessage message) {
    {
        std::lock_guard lock(m_core->mutex);
        // Queued whatever the connection status, unlike readings.
        m_core->queue.push(std::move(message));
    }
    m_core->wake();
}

void MqttLink::setRetained(const std::string& topic, std::string payload) {
    {
        std::lock_guard lock(m_core->mutex);
        // Several changes before the next pump() leave only the last payload to be sent.
        m_core->retained[topic] = std::move(payload);
        m_core->retainedDue.insert(topic);
    }
    m_core->wake();
}

LinkState MqttLink::state() const {
    std::lock_guard lock(m_core->mutex);
    // Copied under one lock together with the queue's own counters, so the figures belong to the
    // same moment.
    LinkState s = m_core->state;
    s.queued = m_core->queue.size();
    s.dropped = m_core->queue.dropped();
    return s;
}

long MqttLink::threadId() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->tid;
}

}  // namespace tvx
