#include "alarms/AlarmEvaluator.h"

#include <algorithm>

namespace tvx {

namespace {

bool isMarker(float v) {
    return v == kNoReadingYet || v == kChannelSilent;
}

LeaveReason markerReason(float v) {
    return v == kChannelSilent ? LeaveReason::Silent : LeaveReason::NoReading;
}

}  // namespace

AlarmEvaluator::AlarmEvaluator(Sink sink) : m_sink(std::move(sink)) {}

void AlarmEvaluator::setRules(const std::array<AlarmRule, kAlarmChannels>& rules) {
    m_rules = rules;
    m_state.fill(0);
    m_pending.fill(0);
    m_timingsChanged = false;
}

void AlarmEvaluator::changeTimings(const std::array<AlarmRule, kAlarmChannels>& rules) {
    std::lock_guard lock(m_timingsMutex);
    m_newTimings = rules;
    m_timingsChanged = true;
}

void AlarmEvaluator::adoptTimings() {
    std::lock_guard lock(m_timingsMutex);
    for (int k = 0; k < kAlarmChannels; ++k) {
        m_rules[k].delay = m_newTimings[k].delay;
        m_rules[k].hysteresis = m_newTimings[k].hysteresis;
    }
    m_timingsChanged = false;
}

void AlarmEvaluator::evaluate(const DisplayRecord& record, double tickSeconds,
                              std::int64_t timeMs) {
    if (m_timingsChanged.load(std::memory_order_acquire)) adoptTimings();
    for (int k = 0; k < kAlarmChannels; ++k) {
        const AlarmRule& rule = m_rules[k];
        if (!rule.watched) continue;
        const float v = record.readings.values[k];
        const int current = m_state[k];
        // The acquisition's state; the hysteresis holds an alarm until the value is back
        // by that much.
        int candidate = 0;
        if (!isMarker(v)) {
            candidate = record.alarmStates[k];
            if (candidate == 0 && rule.hysteresis > 0.0f) {
                if (current > 0 && v > rule.high - rule.hysteresis) candidate = 1;
                if (current < 0 && v < rule.low + rule.hysteresis) candidate = -1;
            }
        }
        if (candidate == current) {
            m_pending[k] = 0;
            continue;
        }
        if (current != 0) {
            AlarmTransition t;
            t.timeMs = timeMs;
            t.value = v;
            t.index = static_cast<std::uint8_t>(k);
            t.previous = static_cast<std::int8_t>(current);
            t.state = 0;
            t.reason = isMarker(v)
                           ? markerReason(v)
                           : (candidate != 0 ? LeaveReason::OtherLimit : LeaveReason::BackInRange);
            push(t);
            m_state[k] = 0;
        }
        if (candidate == 0) {
            m_pending[k] = 0;
            continue;
        }
        if (rule.delay > 0.0) {
            if (m_pending[k] != candidate) {
                m_pending[k] = static_cast<std::int8_t>(candidate);
                m_pendingSince[k] = tickSeconds;
            }
            // Tick times are sums of 0.1 s: a microsecond short of the delay has held it.
            if (tickSeconds - m_pendingSince[k] + 1e-6 < rule.delay) continue;
        }
        m_pending[k] = 0;
        AlarmTransition t;
        t.timeMs = timeMs;
        t.value = v;
        t.index = static_cast<std::uint8_t>(k);
        t.previous = 0;
        t.state = static_cast<std::int8_t>(candidate);
        push(t);
        m_state[k] = static_cast<std::int8_t>(candidate);
    }
}

void AlarmEvaluator::finish(std::int64_t timeMs) {
    for (int k = 0; k < kAlarmChannels; ++k) {
        m_pending[k] = 0;
        if (m_state[k] == 0) continue;
        AlarmTransition t;
        t.timeMs = timeMs;
        t.value = kNoReadingYet;
        t.index = static_cast<std::uint8_t>(k);
        t.previous = m_state[k];
        t.state = 0;
        t.reason = LeaveReason::Stopped;
        push(t);
        m_state[k] = 0;
    }
}

}  // namespace tvx
