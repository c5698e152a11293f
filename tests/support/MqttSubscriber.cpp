/*
 * Bridges libmosquitto's callbacks, which run on its network thread, to a test that waits on its
 * own thread. The callbacks record under m_mutex and wake m_changed; the waiting and reading
 * methods take the same mutex.
 */
#include "MqttSubscriber.h"

#include <mosquitto.h>

#include <algorithm>

namespace tvx::test {

MqttSubscriber::MqttSubscriber(int port, std::string filter, bool persistentSession,
                               std::string clientId)
    : m_filter(std::move(filter)) {
    mosquitto_lib_init();
    // `this` comes back as `obj` in the callbacks. The library makes up an id when given null, but
    // only for a clean session, so a persistent one needs a `clientId`.
    m_mosq = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), !persistentSession, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_mosq);
}

MqttSubscriber::~MqttSubscriber() {
    // The order matters: the disconnect lets the network loop end, loop_stop waits for its thread,
    // and only then can the client be freed with no callback still running.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void MqttSubscriber::onConnect(mosquitto* m, void* obj, int rc) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    // Subscribing here and not in the constructor renews the subscription after every reconnect.
    if (rc == 0) mosquitto_subscribe(m, nullptr, self->m_filter.c_str(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    std::lock_guard lock(self->m_mutex);
    ++self->m_subscriptions;
    self->m_changed.notify_all();
}

void MqttSubscriber::onMessage(mosquitto*, void* obj, const mosquitto_message* m) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    ReceivedMessage r;
    r.topic = m->topic;
    // The payload has no terminating zero, so its length has to be passed along.
    r.payload.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    r.retained = m->retain;
    r.at = std::chrono::system_clock::now();
    std::lock_guard lock(self->m_mutex);
    self->m_messages.push_back(std::move(r));
    self->m_changed.notify_all();
}

bool MqttSubscriber::waitSubscribed(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The count never goes down, so this stays true after the first subscription, also while the
    // connection is lost.
    return m_changed.wait_for(lock, limit, [this] { return m_subscriptions > 0; });
}

bool MqttSubscriber::waitFor(
    const std::function<bool(const std::vector<ReceivedMessage>&)>& condition,
    std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // `condition` runs with m_mutex held: it must use the list it is given, as a call to
    // messages() or on() would deadlock.
    return m_changed.wait_for(lock, limit, [&] { return condition(m_messages); });
}

std::vector<ReceivedMessage> MqttSubscriber::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<ReceivedMessage> MqttSubscriber::on(const std::string& topic) const {
    std::lock_guard lock(m_mutex);
    std::vector<ReceivedMessage> out;
    std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(out),
                 [&](const ReceivedMessage& r) { return r.topic == topic; });
    return out;
}

int countOn(const std::vector<ReceivedMessage>& messages, const std::string& topic) {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const ReceivedMessage& r) { return r.topic == topic; }));
}

}  // namespace tvx::test
