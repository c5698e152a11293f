#pragma once
// The alarm events' rule, run on the acquisition thread for every record of a tick: which
// channels enter or leave an alarm of each kind.
//  - High / Low: with delay 0 and hysteresis 0 a channel is in alarm exactly when the
//    acquisition's own alarm state (the one the views colour) says so; the delay holds
//    the entering, the hysteresis the leaving.
//  - Fault: at once when a channel reads the silent marker (its Instrument lost, when the
//    record says so; "no reading" for a channel never heard from) or, for a channel that
//    never read anything, 30 s after the first tick; it leaves with the first reading. A channel
//    without readings keeps its other alarms as they were (its last value stands) until it reads
//    again.
//  - Rise: the least-squares slope of the readings of the last `riseWindow` seconds (one
//    sample a second) at or above `rise` degrees per minute, with the delay; it leaves
//    below `rise` minus the hysteresis (taken as degrees per minute).
//
// Threads: setRules() and finish() on the user-interface thread while no acquisition thread
// exists; changeTimings() on the user-interface thread at any time (taken at the next
// evaluate()); evaluate() on the acquisition thread. Every transition goes to the sink it
// was built with, on the thread that found it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "alarms/AlarmEvent.h"
#include "model/Readings.h"
#include "model/Records.h"

namespace tvx {

inline constexpr int kAlarmChannels = 64;             // slot-major, as in ReadingsRecord
inline constexpr double kNoReadingFaultAfter = 30.0;  // s after the first tick
inline constexpr double kRiseSampleInterval = 1.0;    // s between two samples of a rise
inline constexpr double kDefaultRiseWindow = 60.0;    // s

// How one channel is watched.
struct AlarmRule {
    bool watched = false;  // an existing, enabled channel (fault alarms)
    float low = 0.0f;
    float high = 0.0f;
    float hysteresis = 0.0f;
    double delay = 0.0;
    float rise = 0.0f;                       // degrees per minute; 0: no rise alarm
    double riseWindow = kDefaultRiseWindow;  // s
    bool thresholds = true;                  // usable thresholds: high and low alarms
};

// A channel entering or leaving an alarm of one kind.
struct AlarmTransition {
    std::int64_t timeMs = 0;
    float value = 0.0f;      // the reading; Rise: the rate in degrees per minute
    std::uint8_t index = 0;  // slot x 16 + channel
    AlarmKind kind = AlarmKind::High;
    bool entering = false;
    LeaveReason reason = LeaveReason::None;  // when leaving
    FaultCause cause = FaultCause::None;     // a Fault entering
};

// The samples of one channel's rate of rise: one a second over a window, with the sums of
// the least-squares line kept as samples come and go (times relative to a moving origin).
class RiseWindow {
  public:
    void reset(double window);
    void add(double t, float value);
    // Degrees per minute, once the samples span most of the window.
    [[nodiscard]] std::optional<double> slopePerMinute() const;
    [[nodiscard]] double lastSampleTime() const { return m_last; }

  private:
    void drop();
    std::vector<std::pair<double, float>> m_ring;
    std::size_t m_head = 0;  // oldest
    std::size_t m_count = 0;
    double m_window = kDefaultRiseWindow;
    double m_origin = 0.0;
    double m_last = -1e300;
    double m_sx = 0.0, m_sy = 0.0, m_sxx = 0.0, m_sxy = 0.0;
};

class AlarmEvaluator {
  public:
    using Sink = std::function<void(const AlarmTransition&)>;

    // `sink` gets every transition, in order; it returns at once.
    explicit AlarmEvaluator(Sink sink);

    // A new Acquisition: every channel out of alarm, watched as `rules` say.
    void setRules(const std::array<AlarmRule, kAlarmChannels>& rules);
    // New delays, hysteresis values and rates of rise (the thresholds stay), from the next
    // tick on.
    void changeTimings(const std::array<AlarmRule, kAlarmChannels>& rules);

    // `lostInstruments`: bit `slot` set for an Instrument that is lost.
    void evaluate(const DisplayRecord& record, double tickSeconds, std::int64_t timeMs,
                  std::uint8_t lostInstruments = 0);
    // Acquisition ended by the user: every alarm leaves with reason Stopped.
    void finish(std::int64_t timeMs);

    [[nodiscard]] const std::array<AlarmRule, kAlarmChannels>& rules() const { return m_rules; }

  private:
    struct ChannelState {
        std::uint8_t active = 0;  // bit per AlarmKind
        std::int8_t pendingSide = 0;
        double pendingSince = 0.0;
        bool risePending = false;
        double risePendingSince = 0.0;
        bool heard = false;  // a reading came in this Acquisition
    };
    [[nodiscard]] static bool has(const ChannelState& s, AlarmKind k) {
        return (s.active & (1u << static_cast<int>(k))) != 0;
    }
    void enter(int k, AlarmKind kind, float value, std::int64_t timeMs,
               FaultCause cause = FaultCause::None);
    void leave(int k, AlarmKind kind, float value, std::int64_t timeMs, LeaveReason reason);
    void evaluateThresholds(int k, float v, int acquisitionState, double t, std::int64_t timeMs);
    void evaluateRise(int k, float v, double t, std::int64_t timeMs);
    void adoptTimings();

    Sink m_sink;
    std::array<AlarmRule, kAlarmChannels> m_rules{};
    std::array<ChannelState, kAlarmChannels> m_state{};
    std::array<RiseWindow, kAlarmChannels> m_rise{};
    std::optional<double> m_firstTick;

    std::atomic<bool> m_timingsChanged{false};
    std::mutex m_timingsMutex;
    std::array<AlarmRule, kAlarmChannels> m_newTimings{};
};

}  // namespace tvx
