#pragma once
// Publishing of one station: what the application core shows becomes MQTT messages under
// <topic_prefix>/<station>/:
//   status             "online" / "offline", retained (MqttLink)
//   instrument/<n>     what every scan found in slot n (retained; empty when none), from
//                      the end of the first scan on
//   channel/<global>   each enabled channel's reading, every `interval` in Acquisition
//   alarm              an alarm entering or leaving, as the alarm center decides (QoS 1,
//                      queued)
//   event              every event-log line (QoS 1, queued)
//   alarm (acknowledged) an alarm acknowledged, "state":"acknowledged" (QoS 1, queued)
//   alarm (shelving)   a channel's alarms shelved or unshelved (QoS 1, queued)
//   alarms/active      the alarms that are active or unacknowledged, a JSON list
//                      (retained; "[]" when none), after every alarm news
// and it takes the plant's alarm acknowledgements from alarm/ack when publishing.conf says
// accept_remote_ack=true (else each is refused with an event line).
// Everything here runs on the user-interface thread and returns at once; the network
// is MqttLink's thread.

#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/FeedSubscriber.h"
#include "model/Records.h"
#include "platform/Clock.h"
#include "platform/UiHandOff.h"
#include "publish/MqttLink.h"
#include "publish/Payloads.h"
#include "publish/PublishingConfig.h"

namespace tvx {

class PortProvider;
class SecretStore;
class Station;

class StationPublisher final : public FeedSubscriber {
  public:
    // Subscribes to the station's acquisition feed until destroyed. Reads the Instruments
    // from `station`, their devices' names from `ports` and the time from `clock`; all of
    // them must outlive the publisher. The plant's acknowledgements go to the feed's alarm
    // desk.
    StationPublisher(Station& station, PortProvider& ports, Clock& clock, SecretStore& secrets);
    ~StationPublisher() override;
    StationPublisher(const StationPublisher&) = delete;
    StationPublisher& operator=(const StationPublisher&) = delete;

    // Reads <DataFolder>/publishing.conf (its repairs become event lines) and applies it.
    void loadAndApply();
    // Starts publishing with `config` when it is enabled, after ending the previous link
    // without waiting for it. The broker password, when a user name is set, is `password`
    // when given (just typed by the user), else it is read from the secret store first.
    void apply(const PublishingConfig& config, std::optional<std::string> password = std::nullopt);
    // Orderly end: queued alarms and events go out and "offline" is published, waited for
    // at most `limit` in all. Blocks the caller: for the end of the program.
    void shutdown(std::chrono::milliseconds limit);

    [[nodiscard]] const PublishingConfig& config() const { return m_config; }
    [[nodiscard]] LinkState linkState() const;
    // One line for the user: "Off", "Connected to host:port", "Retrying in 4 s: ...".
    [[nodiscard]] std::string stateText() const;
    // The network thread's id, 0 when there is none (for CPU accounting).
    [[nodiscard]] long networkThreadId() const { return m_link ? m_link->threadId() : 0; }

    // What went out in this run, for the end of a headless station: "published N readings
    // (M not sent), K alarm and event messages delivered (D dropped, Q waiting)".
    [[nodiscard]] std::string summary() const;

    // A message on alarm/ack (user-interface thread; normally from the network thread).
    void remoteAcknowledgementReceived(const std::string& payload);

    // Turns changes of the connection into event lines; runs every 250 ms by itself.
    void pollLinkState();

    // FeedSubscriber.
    // After a scan and a disconnection: the retained instrument topics.
    void instrumentsChanged(InstrumentsChange change, int slot) override;
    void acquisitionStarted() override;
    // Drops a record of the ended Acquisition that is still on its way to the
    // user-interface thread: nothing of it is published afterwards.
    void acquisitionStopped() override;
    // On the acquisition thread: keeps the record until the user-interface thread (its
    // event loop) takes it, and asks that thread to.
    void recordTaken(const FeedRecord& record) override;
    void eventLogged(const std::string& text) override;
    // The alarm center's transitions and acknowledgements go out on alarm.
    void alarmNews(const AlarmNews& news) override;
    // The user-interface thread's part of a record: when the interval is due, its readings.
    void takeReadings(const ReadingsRecord& readings, std::int64_t queuedAtMs);

    // Records kept for the user-interface thread at most (a minute of Acquisition): when
    // that thread is held up longer, the oldest are dropped.
    static constexpr std::size_t kMaxPendingRecords = 600;

  private:
    struct PendingRecord {
        ReadingsRecord readings;
        std::int64_t queuedAtMs;
        unsigned run;  // the Acquisition it belongs to
    };

    // The records kept since the last take: the newest gives the readings.
    void takePending(std::vector<PendingRecord>& taken);
    void refuseRemote(const std::string& why);
    void startLink(std::optional<std::string> password);
    void startPendingLink();
    void endLink();
    void publishInstruments();
    void publishStandingAlarms();
    [[nodiscard]] bool channelPublished(int slot, int channel) const;
    [[nodiscard]] std::string endpoint() const;

    Station& m_station;
    PortProvider& m_ports;
    Clock& m_clock;
    SecretStore& m_secrets;
    PublishingConfig m_config;
    std::string m_base;  // "<prefix>/<station>/"
    std::unique_ptr<MqttLink> m_link;
    std::vector<std::unique_ptr<MqttLink>> m_retired;  // ending after a new configuration
    std::optional<LinkSettings> m_pendingStart;
    bool m_waitingForPassword = false;
    std::string m_notStarted;  // why an enabled configuration does not publish
    // Answers from the secret store for an earlier configuration are ignored.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);

    std::optional<std::chrono::steady_clock::time_point> m_nextReadings;

    // Counts the ends of Acquisition: a record taken after an end is of an earlier run.
    std::atomic<unsigned> m_acquisitionRun{0};
    // Whether a link takes readings: without one the acquisition thread hands nothing over.
    std::atomic<bool> m_linked{false};
    // The records from the acquisition thread not yet taken.
    UiHandOff<PendingRecord> m_records;

    // The network thread hands the plant's messages to the user-interface thread through it
    // while the publisher exists.
    struct Inbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
        StationPublisher* owner = nullptr;
    };
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    std::optional<Clock::TimePoint> m_lastRefusal;
    int m_quietRefusals = 0;

    QTimer m_poll;  // also the user-interface thread's receiver of the posted takes
    LinkStatus m_loggedStatus = LinkStatus::Off;
    std::string m_loggedReason;
    std::uint64_t m_loggedConnections = 0;
    std::uint64_t m_loggedDropped = 0;
};

}  // namespace tvx
