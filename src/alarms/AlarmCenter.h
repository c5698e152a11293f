#pragma once
// The alarms of a station, and the one place that decides them: watches every record of the
// station's acquisition feed (through AlarmEvaluator), keeps the run's alarm events (the
// newest kMaxEvents; an active alarm is never dropped), writes them to
// <DataFolder>/alarms.log, takes acknowledgements, tells its listeners (the list window,
// notifications, sound, announcements, printed lines) and tells every outlet of the feed
// what entered, left or was acknowledged (AlarmNews).
//
// Subscribes to the feed and is its alarm desk until destroyed. Everything but the feed's
// recordTaken() runs on the user-interface thread; the transitions the acquisition thread
// finds are taken there through that thread's event loop (or by calling takePending()).
// Listeners are not owned and sign off before they go.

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
#include "model/AlarmDesk.h"
#include "model/ChannelRef.h"
#include "model/FeedSubscriber.h"
#include "platform/UiHandOff.h"

namespace tvx {

class AlarmListener;
class Clock;
class Station;

class AlarmCenter final : public FeedSubscriber, public AlarmDesk {
  public:
    static constexpr std::size_t kMaxEvents = 10000;
    // Transitions kept for the user-interface thread at most; beyond, the oldest are
    // dropped and counted.
    static constexpr std::size_t kMaxPending = 20000;

    // `userName`: who acknowledges in this program (the desktop session's user); `clock`
    // stamps the acknowledgements and the end of Acquisition.
    AlarmCenter(Station& station, Clock& clock, std::string userName);
    ~AlarmCenter() override;
    AlarmCenter(const AlarmCenter&) = delete;
    AlarmCenter& operator=(const AlarmCenter&) = delete;

    // Reads <DataFolder>/alarms.conf (its repairs become event lines); during Acquisition
    // its delays and hysteresis values count from the next tick on.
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
    // AlarmDesk: every unacknowledged alarm of global channel `channel`, or every one;
    // returns how many.
    int acknowledgeChannel(int channel, const std::string& by, AckSource source) override;
    int acknowledgeAll(const std::string& by, AckSource source) override;
    // AlarmDesk: the channel's active alarm (High before Low).
    [[nodiscard]] std::optional<AlarmKind> activeAlarm(int instrument,
                                                       int channel) const override;
    // AlarmDesk: each channel's active kinds and unacknowledged alarms.
    [[nodiscard]] std::array<ChannelAlarms, 64> channelAlarms() const override;
    // The global channel numbers of the channels watched in this Acquisition.
    [[nodiscard]] std::vector<int> watchedChannels() const;

    // FeedSubscriber.
    void acquisitionStarting() override;
    void recordTaken(const FeedRecord& record) override;
    void acquisitionStopped() override;

    // Turns the transitions found so far into events (user-interface thread).
    void takePending();

  private:
    struct ChannelInfo {
        bool exists = false;
        ChannelRef ref;
        float low = 0.0f;
        float high = 0.0f;
        [[nodiscard]] float threshold(AlarmKind kind) const {
            return kind == AlarmKind::High ? high : low;
        }
    };

    [[nodiscard]] std::array<AlarmRule, kAlarmChannels> rules() const;
    void adopt(AlarmConfig config);
    [[nodiscard]] std::ptrdiff_t indexOf(std::uint64_t id) const;
    void append(AlarmEvent event);
    void record(const AlarmTransition& t);
    void takeBatch(std::vector<AlarmTransition>& taken, std::uint64_t dropped);
    // Tells the feed's outlets of event `e` (Enter or Leave) or of its acknowledgement.
    void tellNews(const AlarmEvent& e, AlarmNews::Type type, AckSource source = AckSource::Local);
    void markAcknowledged(std::size_t index, const std::string& by, std::int64_t atMs);
    // Logs the acknowledgement of event `index` and tells the listeners.
    void tellAcknowledged(std::size_t index, AckSource source, int earlier);
    int acknowledgeWhere(const std::function<bool(const AlarmEvent&)>& which, const std::string& by,
                         AckSource source);

    Station& m_station;
    Clock& m_clock;
    std::string m_userName;
    AlarmConfig m_config;
    // The acquisition thread's transitions, on their way to the user-interface thread.
    UiHandOff<AlarmTransition> m_transitions;
    AlarmEvaluator m_evaluator;
    AlarmLogFile m_log;
    std::array<ChannelInfo, kAlarmChannels> m_info{};
    // The Enter event of each channel's active alarm of each kind; 0: none.
    std::array<std::array<std::uint64_t, kAlarmKindCount>, kAlarmChannels> m_activeEnter{};
    std::deque<AlarmEvent> m_events;
    std::uint64_t m_nextId = 1;
    std::size_t m_unacknowledged = 0;
    std::size_t m_active = 0;
    std::uint64_t m_droppedTransitions = 0;
    std::vector<AlarmListener*> m_listeners;
};

}  // namespace tvx
