#pragma once
// A subscriber for the tests, on libmosquitto's own network thread: it subscribes (QoS 1)
// to a topic filter at every connection, comes back by itself after the broker restarted,
// and records every message it receives.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace tvx::test {

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::system_clock::time_point at;
};

class MqttSubscriber {
  public:
    // `persistentSession`: the broker keeps the subscription and queues QoS 1 messages
    // while this subscriber is away (with a fixed client id).
    MqttSubscriber(int port, std::string filter, bool persistentSession = false,
                   std::string clientId = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // True once subscribed (the broker acknowledged the subscription).
    [[nodiscard]] bool waitSubscribed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until `condition` holds for the messages received so far.
    [[nodiscard]] bool waitFor(
        const std::function<bool(const std::vector<ReceivedMessage>&)>& condition,
        std::chrono::milliseconds limit);

    [[nodiscard]] std::vector<ReceivedMessage> messages() const;
    // The messages of one topic, in the order received.
    [[nodiscard]] std::vector<ReceivedMessage> on(const std::string& topic) const;

  private:
    static void onConnect(mosquitto*, void*, int);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);

    std::string m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ReceivedMessage> m_messages;
    int m_subscriptions = 0;
};

// Counts the messages of `topic` in `messages`.
[[nodiscard]] int countOn(const std::vector<ReceivedMessage>& messages, const std::string& topic);

}  // namespace tvx::test
