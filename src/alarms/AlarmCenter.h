#pragma once
// The alarms of a station, and the one place that decides them: watches every record of the
// station's acquisition feed (through AlarmEvaluator: high, low, sensor fault, rate of
// rise), keeps the run's alarm events (the newest kMaxEvents; an active alarm is never
// dropped), writes them to <DataFolder>/alarms.log, takes acknowledgements and the
// shelving of a channel's alarms, tells its listeners (the list window, notifications,
// sound, announcements, printed lines) and tells every outlet of the feed what entered,
// left, was acknowledged or shelved (AlarmNews).
//
// Every alarm is active or cleared, and unacknowledged or acknowledged: a cleared alarm
// nobody acknowledged stays standing (listed, counted, published) until it is. A shelved
// channel's alarms are recorded as any other, marked shelved, and neither notified nor
// sounded; a shelving lasts 15 min to 8 h and ends by itself (on the clock).
//
// Subscribes to the feed and is its alarm desk until destroyed. Everything but the feed's
// recordTaken() runs on the user-interface thread; the transitions the acquisition thread
// finds are taken there through that thread's event loop (or by calling takePending()).
// Listeners are not owned and sign off before they go.

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alarms/AlarmConfig.h"
#include "alarms/AlarmEvaluator.h"
#include "alarms/AlarmEvent.h"
#include "alarms/AlarmLogFile.h"
#include "model/AlarmDesk.h"
#include "model/ChannelRef.h"
#include "model/FeedSubscriber.h"
#include "platform/ClockTimer.h"
#include "platform/UiHandOff.h"

namespace tvx {

class AlarmListener;
class Station;

// A channel whose alarms are shelved.
struct AlarmShelf {
    ChannelRef channel;
    std::string by;
    std::string reason;
    std::chrono::minutes duration{0};
    std::int64_t sinceMs = 0;  // wall clock
    std::int64_t untilMs = 0;  // wall clock
    Clock::TimePoint until{};  // the clock's: when it ends by itself
};

inline constexpr std::chrono::minutes kMinShelving{15};
inline constexpr std::chrono::minutes kMaxShelving{8 * 60};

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
    // An alarm that is active, not acknowledged and not shelved: what the sound repeats for.
    [[nodiscard]] bool unacknowledgedActive() const;
    // An alarm is active or waits for its acknowledgement: the watch is not over.
    [[nodiscard]] bool anyStanding() const { return m_active > 0 || m_unacknowledged > 0; }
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
    // AlarmDesk: the channel's active threshold alarm (High before Low), all its states,
    // and every standing alarm.
    [[nodiscard]] std::optional<AlarmKind> activeAlarm(int instrument, int channel) const override;
    [[nodiscard]] ChannelAlarmStates channelAlarms(int instrument, int channel) const override;
    [[nodiscard]] std::vector<StandingAlarm> standingAlarms() const override;

    // Shelves the alarms of global channel `channel` (one of this Acquisition's) for
    // `duration` (kMinShelving..kMaxShelving) by `by`, with `reason` (may be empty). A
    // shelved channel is shelved anew. False for no such channel or a duration out of range.
    bool shelve(int channel, std::chrono::minutes duration, const std::string& reason,
                const std::string& by);
    // Ends a shelving before its time; false when the channel is not shelved.
    bool unshelve(int channel, const std::string& by);
    [[nodiscard]] bool isShelved(int channel) const { return m_shelves.count(channel) != 0; }
    [[nodiscard]] const std::map<int, AlarmShelf>& shelves() const { return m_shelves; }
    // The owner of the center's clock timers (the end of a shelving: "alarmShelving").
    [[nodiscard]] QObject& timers() { return m_timerOwner; }
    // AlarmDesk: each channel's active kinds and unacknowledged alarms.
    [[nodiscard]] std::array<ChannelAlarms, 64> channelAlarms() const override;
    // The global channel numbers of the channels watched in this Acquisition.
    [[nodiscard]] std::vector<int> watchedChannels() const;
    // The units (0 Celsius, 1 Fahrenheit) of the Instruments found: of the channel's own
    // Instrument for a global channel of 1 or more, of every Instrument for 0; each once,
    // in order. Empty when no Instrument is known. User-interface thread.
    [[nodiscard]] std::vector<int> unitsOf(int globalChannel) const;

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
    };
    // The alarms of one channel and kind that stand: the newest, and how many wait for an
    // acknowledgement.
    struct Standing {
        std::uint64_t newestId = 0;
        int unacknowledged = 0;
    };
    using StandingKey = std::pair<int, int>;  // global channel, kind

    [[nodiscard]] std::array<AlarmRule, kAlarmChannels> rules() const;
    void adopt(AlarmConfig config);
    [[nodiscard]] std::ptrdiff_t indexOf(std::uint64_t id) const;
    void append(AlarmEvent event);
    void record(const AlarmTransition& t);
    void takeBatch(std::vector<AlarmTransition>& taken, std::uint64_t dropped);
    // Tells the feed's outlets of event `e` (Enter or Leave) or of its acknowledgement.
    void tellNews(const AlarmEvent& e, AlarmNews::Type type, AckSource source = AckSource::Local);
    void markAcknowledged(std::size_t index, const std::string& by, std::int64_t atMs);
    // An Enter event's alarm no longer waits for an acknowledgement (acknowledged, dropped).
    void settle(const AlarmEvent& enter);
    [[nodiscard]] float thresholdOf(const ChannelInfo& c, AlarmKind kind) const;
    [[nodiscard]] const ChannelInfo* infoOf(int globalChannel) const;
    void checkShelves();
    void armShelfTimer();
    void tellShelving(const AlarmShelf& shelf, AlarmNews::Type type, const std::string& by,
                      const std::string& line);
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
    std::map<StandingKey, Standing> m_standing;
    std::map<int, AlarmShelf> m_shelves;
    QObject m_timerOwner;
    ClockTimer m_shelfTimer;  // "alarmShelving"
};

}  // namespace tvx
