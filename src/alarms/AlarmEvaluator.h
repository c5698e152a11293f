#pragma once
// The alarm events' rule, run on the acquisition thread for every record of a tick: which
// channels enter or leave an alarm state, with the optional delay and hysteresis. With
// delay 0 and hysteresis 0 a channel is in alarm exactly when the acquisition's own alarm
// state (the one the views colour) says so and its value is not a marker.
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
#include <vector>

#include "alarms/AlarmEvent.h"
#include "model/Readings.h"

namespace tvx {

inline constexpr int kAlarmChannels = 64;  // slot-major, as in ReadingsRecord

// How one channel is watched.
struct AlarmRule {
    bool watched = false;  // an existing, enabled channel with usable thresholds
    float low = 0.0f;
    float high = 0.0f;
    float hysteresis = 0.0f;
    double delay = 0.0;
};

// A channel entering (`state` != 0) or leaving (`state` 0 or the other side) an alarm.
struct AlarmTransition {
    std::int64_t timeMs = 0;
    float value = 0.0f;
    std::uint8_t index = 0;  // slot x 16 + channel
    std::int8_t previous = 0;
    std::int8_t state = 0;
    LeaveReason reason = LeaveReason::None;  // when leaving
};

class AlarmEvaluator {
  public:
    using Sink = std::function<void(const AlarmTransition&)>;

    // `sink` gets every transition, in order; it returns at once.
    explicit AlarmEvaluator(Sink sink);

    // A new Acquisition: every channel out of alarm, watched as `rules` say.
    void setRules(const std::array<AlarmRule, kAlarmChannels>& rules);
    // New delays and hysteresis values (the thresholds stay), from the next tick on.
    void changeTimings(const std::array<AlarmRule, kAlarmChannels>& rules);

    void evaluate(const DisplayRecord& record, double tickSeconds, std::int64_t timeMs);
    // Acquisition ended: every channel in alarm leaves with reason Stopped.
    void finish(std::int64_t timeMs);

    [[nodiscard]] const std::array<AlarmRule, kAlarmChannels>& rules() const { return m_rules; }

  private:
    void push(const AlarmTransition& t) { m_sink(t); }
    void adoptTimings();

    Sink m_sink;
    std::array<AlarmRule, kAlarmChannels> m_rules{};
    std::array<std::int8_t, kAlarmChannels> m_state{};    // the alarm events' state
    std::array<std::int8_t, kAlarmChannels> m_pending{};  // waiting out its delay
    std::array<double, kAlarmChannels> m_pendingSince{};

    std::atomic<bool> m_timingsChanged{false};
    std::mutex m_timingsMutex;
    std::array<AlarmRule, kAlarmChannels> m_newTimings{};
};

}  // namespace tvx
