#pragma once
// The connection of one station to its MQTT broker, on a network thread of its own
// (libmosquitto driven by that thread). Every public function is thread-safe and returns
// at once: the caller never waits for the network.
//
// - Readings (QoS 0, not retained) go out while connected and are dropped otherwise; a
//   new batch replaces one that has not gone out yet, and a batch is skipped while the
//   socket is still busy with the previous one.
// - Alarm and event messages (QoS 1) wait in a ReliableQueue until the broker has
//   acknowledged them, across lost connections, in order.
// - Retained messages (QoS 1): the newest payload per topic is published at once when
//   connected and again on every new connection.
// - The station's status topic holds "online" (retained) while connected; the broker
//   publishes "offline" (retained) as the last will when the connection breaks, and stop()
//   publishes it itself at an orderly end.
// - A failed or lost connection is tried again after a delay that doubles from
//   `firstRetry` up to `maxRetry`, and starts again from `firstRetry` after a connection
//   that succeeded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "publish/ReliableQueue.h"

namespace tvx {

struct LinkSettings {
    std::string host = "localhost";
    int port = 1883;
    std::string clientId;
    std::string username;                 // empty: no user name
    std::optional<std::string> password;  // only with a user name
    std::string tlsCaFile;                // empty: plain TCP; else TLS verified against it
    std::string statusTopic;              // "online" / "offline", retained
    int keepAliveSeconds = 30;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds maxRetry{30000};
    // From the start of an attempt to the broker's answer (TCP, TLS and CONNACK).
    std::chrono::milliseconds connackTimeout{10000};
    std::size_t window = 20;  // alarm and event messages on their way at once
    // Topic filters subscribed (QoS 1) on every connection; what arrives on them goes to
    // `onMessage`, called on the network thread (it must return at once): topic, payload.
    std::vector<std::string> subscriptions;
    std::function<void(const std::string&, std::string)> onMessage;
};

enum class LinkStatus { Off, Connecting, Connected, Retrying };

struct LinkState {
    LinkStatus status = LinkStatus::Off;
    // Why the last attempt failed or the last connection ended; empty before any.
    std::string reason;
    // When Retrying: the next attempt.
    std::chrono::steady_clock::time_point nextAttempt{};
    std::size_t queued = 0;             // alarm and event messages waiting
    std::uint64_t dropped = 0;          // alarm and event messages dropped (queue full)
    std::uint64_t delivered = 0;        // alarm and event messages the broker acknowledged
    std::uint64_t readingsSent = 0;     // reading messages written to the connection
    std::uint64_t readingsDropped = 0;  // reading messages not sent (offline or busy)
    std::uint64_t connections = 0;      // successful connections so far
};

class MqttLink {
  public:
    // Alarm and event messages, retained payloads and readings may be given before
    // start(); the alarm and event messages and the retained payloads then wait for it.
    explicit MqttLink(std::size_t queueCapacity = ReliableQueue::kDefaultCapacity);
    // Stops without waiting for anything to go out (see stop()).
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the network thread, which connects at once. Only the first call counts.
    void start(LinkSettings settings);
    [[nodiscard]] bool started() const { return m_thread != nullptr || m_stopped; }

    // Orderly end: while connected, lets the queued alarm and event messages go out and
    // publishes "offline" (retained), each waited for at most until `limit` has passed,
    // then disconnects. Returns after at most `limit` plus a short grace; a network thread
    // still blocked (in the host name lookup of a connection attempt) is then left to end
    // on its own.
    void stop(std::chrono::milliseconds limit);
    // Asks for the same orderly end without waiting for it; the destructor or stop() then
    // waits.
    void requestStop(std::chrono::milliseconds limit);

    // A batch of reading messages (QoS 0).
    void publishReadings(std::vector<OutgoingMessage> batch);
    // An alarm or event message (QoS 1, queued).
    void publishReliable(OutgoingMessage message);
    // The newest retained payload of `topic` (QoS 1); an empty payload clears the topic
    // on the broker.
    void setRetained(const std::string& topic, std::string payload);

    [[nodiscard]] LinkState state() const;

    // The thread id of the network thread (for CPU accounting), 0 before start().
    [[nodiscard]] long threadId() const;

  private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::shared_ptr<std::thread> m_thread;
    bool m_stopped = false;
};

[[nodiscard]] const char* linkStatusName(LinkStatus status);

}  // namespace tvx
