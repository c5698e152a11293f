#pragma once
// The alarms of a station: watches every record the acquisition thread queues (through
// AlarmEvaluator), keeps the run's alarm events (the newest kMaxEvents; an active alarm is
// never dropped), writes them to <DataFolder>/alarms.log, takes acknowledgements and tells
// its listeners (the list window, notifications, sound, announcements, publishing).
//
// Becomes the core's alarm watcher (through `core`) until destroyed. Everything but the
// AlarmWatcher's recordQueued() runs on the user-interface thread; the transitions the
// acquisition thread finds are taken there through that thread's event loop (or by calling
// takePending()). Listeners are not owned and sign off before they go.

#include <QObject>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmConfig.h"
#include "alarms/AlarmEvaluator.h"
#include "alarms/AlarmEvent.h"
#include "alarms/AlarmLogFile.h"
#include "model/AlarmWatcher.h"

namespace tvx {

class AlarmListener;
class CoreFeeds;
class Station;

class AlarmCenter final : public AlarmWatcher {
  public:
    static constexpr std::size_t kMaxEvents = 10000;

    // `userName`: who acknowledges in this program (the desktop session's user).
    AlarmCenter(Station& station, CoreFeeds& core, std::string userName);
    ~AlarmCenter() override;
    AlarmCenter(const AlarmCenter&) = delete;
    AlarmCenter& operator=(const AlarmCenter&) = delete;

    // Reads <DataFolder>/alarms.conf (its repairs become event lines).
    void loadConfig();
    [[nodiscard]] const AlarmConfig& config() const { return m_config; }
    // Saves `config` beside publishing.conf (a failure is an event line) and applies it,
    // during Acquisition from the next tick on.
    void setConfig(const AlarmConfig& config);

    void addListener(AlarmListener* listener);
    void removeListener(AlarmListener* listener);

    // The run's events, oldest first.
    [[nodiscard]] const std::deque<AlarmEvent>& events() const { return m_events; }
    [[nodiscard]] const AlarmEvent* find(std::uint64_t id) const;
    [[nodiscard]] std::size_t unacknowledgedCount() const { return m_unacknowledged; }
    [[nodiscard]] std::size_t activeCount() const { return m_active; }
    // An alarm that is active and not acknowledged: what the sound repeats for.
    [[nodiscard]] bool unacknowledgedActive() const;
    [[nodiscard]] const std::string& userName() const { return m_userName; }
    // Transitions the acquisition thread found that were dropped (the user-interface thread
    // was held up for very long).
    [[nodiscard]] std::uint64_t droppedTransitions() const { return m_droppedTransitions; }

    // Acknowledges the alarm of event `id` (an Enter event, or the Leave event that ended
    // it) by `by`. False when there is none or it was acknowledged before.
    bool acknowledge(std::uint64_t id, const std::string& by, AckSource source);
    // Every unacknowledged alarm of global channel `channel`; returns how many.
    int acknowledgeChannel(int channel, const std::string& by, AckSource source);
    // Every unacknowledged alarm; returns how many.
    int acknowledgeAll(const std::string& by, AckSource source);
    // The global channel numbers of the channels watched in this Acquisition.
    [[nodiscard]] std::vector<int> watchedChannels() const;

    // AlarmWatcher.
    void acquisitionStarting() override;
    void recordQueued(const DisplayRecord& record, double tickSeconds,
                      std::int64_t queuedAtMs) override;
    void acquisitionStopped() override;

    // Turns the transitions found so far into events (user-interface thread).
    void takePending();

  private:
    struct ChannelInfo {
        bool exists = false;
        int globalChannel = 0;
        int instrument = 0;
        int channel = 0;
        std::string name;
        int unit = 0;
        float low = 0.0f;
        float high = 0.0f;
    };

    [[nodiscard]] std::array<AlarmRule, kAlarmChannels> rules() const;
    [[nodiscard]] std::ptrdiff_t indexOf(std::uint64_t id) const;
    void append(AlarmEvent event);
    void record(const AlarmTransition& t);
    void markAcknowledged(std::size_t index, const std::string& by, std::int64_t atMs);
    // Logs the acknowledgement of event `index` and tells the listeners.
    void tellAcknowledged(std::size_t index, AckSource source, int earlier);
    int acknowledgeWhere(const std::function<bool(const AlarmEvent&)>& which, const std::string& by,
                         AckSource source);

    Station& m_station;
    CoreFeeds& m_core;
    std::string m_userName;
    AlarmConfig m_config;
    QObject m_receiver;  // the user-interface thread's receiver of posted takes
    AlarmEvaluator m_evaluator;
    AlarmLogFile m_log;
    std::array<ChannelInfo, kAlarmChannels> m_info{};
    std::array<std::uint64_t, kAlarmChannels> m_activeEnter{};  // 0: none
    std::deque<AlarmEvent> m_events;
    std::uint64_t m_nextId = 1;
    std::size_t m_unacknowledged = 0;
    std::size_t m_active = 0;
    std::uint64_t m_droppedTransitions = 0;
    std::vector<AlarmListener*> m_listeners;
};

}  // namespace tvx
