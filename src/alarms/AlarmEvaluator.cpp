/*
 * Decides, record by record, which channels enter or leave an alarm, and passes each change to the
 * sink. evaluate() first sorts out channels without a reading, which can only raise a fault, then
 * runs the threshold and rise rules on the others. Both rules compare the state wanted now with
 * the active bits and go through enter() and leave(), which keep those bits. setRules() must come
 * before the first evaluate() of a run; later timing changes wait behind a mutex and an atomic
 * flag until the next evaluate() adopts them.
 */
#include "alarms/AlarmEvaluator.h"

#include <algorithm>
#include <cmath>

namespace tvx {

namespace {

bool isMarker(float v) {
    return v == kNoReadingYet || v == kChannelSilent;
}

// Tick times are sums of 0.1 s: a microsecond short of a span has lasted it.
constexpr double kTickSlack = 1e-6;

}  // namespace

// ---- RiseWindow ---------------------------------------------------------------------------

void RiseWindow::reset(double window) {
    m_window = window;
    // A 60 s window sampled each second holds 61 samples, both ends included; the 62nd slot is
    // spare.
    const auto capacity = static_cast<std::size_t>(std::ceil(window / kRiseSampleInterval)) + 2;
    m_ring.assign(capacity, {0.0, 0.0f});
    m_head = 0;
    m_count = 0;
    m_origin = 0.0;
    // Far in the past, so the first reading after a reset is due as a sample at once.
    m_last = -1e300;
    m_sx = m_sy = m_sxx = m_sxy = 0.0;
}

// Takes the oldest sample out of the ring and the sums. There must be one, and its x must be built
// from the same origin the sums use, or they no longer match the samples.
void RiseWindow::drop() {
    const auto [t, v] = m_ring[m_head];
    const double x = t - m_origin;
    m_sx -= x;
    m_sy -= v;
    m_sxx -= x * x;
    m_sxy -= x * v;
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
}

void RiseWindow::add(double t, float value) {
    // A default-built window has no ring; it stands for a channel without a rise alarm.
    if (m_ring.empty()) return;
    m_last = t;
    if (m_count == 0) {
        m_origin = t;
        m_sx = m_sy = m_sxx = m_sxy = 0.0;
    } else if (t - m_origin > 4.0 * m_window) {
        // The origin moves to the oldest sample, so the sums stay small numbers whatever
        // the run's age: x' = x - d.
        const double d = m_ring[m_head].first - m_origin;
        const double n = static_cast<double>(m_count);
        // The order matters: m_sxx and m_sxy are shifted with the old m_sx and m_sy. For x = 10
        // and 12 with d = 10, m_sx is 22 and m_sxx 244; they become 2 and 244 - 440 + 200 = 4, the
        // sums for x = 0 and 2.
        m_sxx = m_sxx - 2.0 * d * m_sx + n * d * d;
        m_sxy = m_sxy - d * m_sy;
        m_sx = m_sx - n * d;
        m_origin += d;
    }
    // A sample exactly one window old stays: at t = 100 with a 60 s window, 40 is kept and 39
    // goes. The count test guarantees a free slot for the new sample.
    while (m_count > 0 &&
           (m_count == m_ring.size() || m_ring[m_head].first < t - m_window - kTickSlack))
        drop();
    const std::size_t at = (m_head + m_count) % m_ring.size();
    m_ring[at] = {t, value};
    ++m_count;
    const double x = t - m_origin;
    m_sx += x;
    m_sy += value;
    m_sxx += x * x;
    m_sxy += x * value;
}

std::optional<double> RiseWindow::slopePerMinute() const {
    if (m_count < 3) return std::nullopt;
    const double span = m_last - m_ring[m_head].first;
    // One sample interval short of the window is enough: 59 s of samples serve a 60 s window.
    if (span + kRiseSampleInterval + kTickSlack < m_window) return std::nullopt;
    const double n = static_cast<double>(m_count);
    const double d = n * m_sxx - m_sx * m_sx;
    // Zero when all times are equal; there is no line to fit then, and the division must not
    // happen.
    if (d <= 0.0) return std::nullopt;
    // Least-squares slope per second, times 60. Five samples at 0 to 4 s rising from 20.0 by 0.1
    // each give n = 5, sums 10, 101, 30 and 203, so d = 50 and 60 * (1015 - 1010) / 50 = 6 degrees
    // per minute.
    return 60.0 * (n * m_sxy - m_sx * m_sy) / d;
}

// ---- AlarmEvaluator -----------------------------------------------------------------------

AlarmEvaluator::AlarmEvaluator(Sink sink) : m_sink(std::move(sink)) {}

// Forgets all state without sending any transition, so alarms still active should be ended with
// finish() first. A timing change not yet adopted is dropped.
void AlarmEvaluator::setRules(const std::array<AlarmRule, kAlarmChannels>& rules) {
    m_rules = rules;
    m_state.fill(ChannelState{});
    for (int k = 0; k < kAlarmChannels; ++k) {
        if (m_rules[k].watched && m_rules[k].rise > 0.0f)
            m_rise[k].reset(m_rules[k].riseWindow);
        else
            m_rise[k] = RiseWindow{};
    }
    m_firstTick.reset();
    m_timingsChanged = false;
}

void AlarmEvaluator::changeTimings(const std::array<AlarmRule, kAlarmChannels>& rules) {
    std::lock_guard lock(m_timingsMutex);
    m_newTimings = rules;
    m_timingsChanged = true;
}

// Copies the timing fields only; `watched`, the limits and `thresholds` stay. The flag is cleared
// under the mutex, so a change arriving meanwhile either is copied here or sets the flag again
// afterwards.
void AlarmEvaluator::adoptTimings() {
    std::lock_guard lock(m_timingsMutex);
    for (int k = 0; k < kAlarmChannels; ++k) {
        AlarmRule& r = m_rules[k];
        const AlarmRule& n = m_newTimings[k];
        r.delay = n.delay;
        r.hysteresis = n.hysteresis;
        if (r.rise != n.rise || r.riseWindow != n.riseWindow) {
            // A new rate limit alone keeps the samples, so the alarm goes on without waiting for a
            // full window. A rise that was off has no ring yet and needs the reset even when its
            // window length is the same.
            const bool windowChanged = r.riseWindow != n.riseWindow || r.rise <= 0.0f;
            r.rise = n.rise;
            r.riseWindow = n.riseWindow;
            if (r.rise <= 0.0f) {
                m_rise[k] = RiseWindow{};
            } else if (windowChanged) {
                m_rise[k].reset(r.riseWindow);
            }
        }
    }
    m_timingsChanged = false;
}

// Does not test whether the alarm is already active; the callers do, and without that the sink
// would get the same entering twice.
void AlarmEvaluator::enter(int k, AlarmKind kind, float value, std::int64_t timeMs,
                           FaultCause cause) {
    AlarmTransition t;
    t.timeMs = timeMs;
    t.value = value;
    t.index = static_cast<std::uint8_t>(k);
    t.kind = kind;
    t.entering = true;
    t.cause = cause;
    m_sink(t);
    m_state[k].active |= static_cast<std::uint8_t>(1u << static_cast<int>(kind));
}

void AlarmEvaluator::leave(int k, AlarmKind kind, float value, std::int64_t timeMs,
                           LeaveReason reason) {
    AlarmTransition t;
    t.timeMs = timeMs;
    t.value = value;
    t.index = static_cast<std::uint8_t>(k);
    t.kind = kind;
    t.entering = false;
    t.reason = reason;
    m_sink(t);
    m_state[k].active &= static_cast<std::uint8_t>(~(1u << static_cast<int>(kind)));
}

void AlarmEvaluator::evaluate(const DisplayRecord& record, double tickSeconds, std::int64_t timeMs,
                              std::uint8_t lostInstruments) {
    if (m_timingsChanged.load(std::memory_order_acquire)) adoptTimings();
    if (!m_firstTick) m_firstTick = tickSeconds;
    // Counted from the first tick of the run, not from zero: with a first tick at 0.1 it holds
    // from 30.1 on.
    const bool noReadingDue = tickSeconds - *m_firstTick + kTickSlack >= kNoReadingFaultAfter;
    for (int k = 0; k < kAlarmChannels; ++k) {
        const AlarmRule& rule = m_rules[k];
        if (!rule.watched) continue;
        ChannelState& s = m_state[k];
        const float v = record.readings.values[k];
        if (isMarker(v)) {
            // Nothing is known of the channel: its other alarms stay as they were, and it is
            // a sensor fault of its own.
            s.pendingSide = 0;
            s.risePending = false;
            if (has(s, AlarmKind::Fault)) continue;
            // A channel never heard from that the acquisition already calls silent has had
            // no reading at all.
            const bool lost = (lostInstruments & (1u << (k / kChannelsPerInstrument))) != 0;
            // The order ranks the causes: a lost Instrument comes before silence, and silence
            // before never having read. None means it is too early to tell, and the next tick asks
            // again.
            FaultCause cause = FaultCause::None;
            if (lost) {
                cause = FaultCause::InstrumentLost;
            } else if (s.heard) {
                cause = FaultCause::Silent;
            } else if (v == kChannelSilent || noReadingDue) {
                cause = FaultCause::NoReading;
            }
            if (cause != FaultCause::None) enter(k, AlarmKind::Fault, v, timeMs, cause);
            continue;
        }
        s.heard = true;
        // The fault leaves before the other rules run, so the sink sees it end ahead of any alarm
        // raised by the same reading.
        if (has(s, AlarmKind::Fault))
            leave(k, AlarmKind::Fault, v, timeMs, LeaveReason::ReadingsBack);
        if (rule.thresholds) evaluateThresholds(k, v, record.alarmStates[k], tickSeconds, timeMs);
        // An active rise alarm is still visited after its rate was set to 0; otherwise nothing
        // would end it before finish().
        if (rule.rise > 0.0f || has(s, AlarmKind::Rise)) evaluateRise(k, v, tickSeconds, timeMs);
    }
}

void AlarmEvaluator::evaluateThresholds(int k, float v, int acquisitionState, double t,
                                        std::int64_t timeMs) {
    const AlarmRule& rule = m_rules[k];
    ChannelState& s = m_state[k];
    const int current = has(s, AlarmKind::High) ? 1 : (has(s, AlarmKind::Low) ? -1 : 0);
    // The acquisition's state; the hysteresis holds an alarm until the value is back by
    // that much.
    int candidate = acquisitionState > 0 ? 1 : (acquisitionState < 0 ? -1 : 0);
    // With high = 100 and hysteresis = 2 an active high alarm holds at 98.1 and leaves at 98.0.
    // This only prolongs an alarm; it cannot start one.
    if (candidate == 0 && rule.hysteresis > 0.0f) {
        if (current > 0 && v > rule.high - rule.hysteresis) candidate = 1;
        if (current < 0 && v < rule.low + rule.hysteresis) candidate = -1;
    }
    if (candidate == current) {
        // Reached also when the value returns during the delay, so the condition must hold without
        // a break to enter.
        s.pendingSide = 0;
        return;
    }
    // Going straight from one side to the other ends the old alarm at once, while the new one
    // still has to wait out its delay. High and Low are therefore not active together.
    if (current != 0)
        leave(k, current > 0 ? AlarmKind::High : AlarmKind::Low, v, timeMs,
              candidate != 0 ? LeaveReason::OtherLimit : LeaveReason::BackInRange);
    if (candidate == 0) {
        s.pendingSide = 0;
        return;
    }
    if (rule.delay > 0.0) {
        // A change of side restarts the clock. With a delay of 5 first seen at t = 10, the alarm
        // enters at 15.
        if (s.pendingSide != candidate) {
            s.pendingSide = static_cast<std::int8_t>(candidate);
            s.pendingSince = t;
        }
        if (t - s.pendingSince + kTickSlack < rule.delay) return;
    }
    s.pendingSide = 0;
    enter(k, candidate > 0 ? AlarmKind::High : AlarmKind::Low, v, timeMs);
}

void AlarmEvaluator::evaluateRise(int k, float v, double t, std::int64_t timeMs) {
    const AlarmRule& rule = m_rules[k];
    ChannelState& s = m_state[k];
    RiseWindow& w = m_rise[k];
    const bool active = has(s, AlarmKind::Rise);
    if (rule.rise <= 0.0f) {
        // The rate of rise was switched off while its alarm was active.
        if (active) leave(k, AlarmKind::Rise, 0.0f, timeMs, LeaveReason::BackInRange);
        return;
    }
    // Ticks between two samples change nothing, so the delay below is also checked only at
    // samples: 2.5 s pending since 100 is met at 103 when samples come each second.
    if (t - w.lastSampleTime() + kTickSlack < kRiseSampleInterval) return;
    w.add(t, v);
    const std::optional<double> slope = w.slopePerMinute();
    // Too few samples to judge: an active alarm stays and a pending one keeps its start time.
    if (!slope) return;
    const auto rate = static_cast<float>(*slope);
    // With rise = 5 and hysteresis = 1 the alarm enters at 5.0 and leaves at 4.0.
    const bool candidate = active ? rate > rule.rise - rule.hysteresis : rate >= rule.rise;
    if (candidate == active) {
        s.risePending = false;
        return;
    }
    if (active) {
        leave(k, AlarmKind::Rise, rate, timeMs, LeaveReason::BackInRange);
        return;
    }
    if (rule.delay > 0.0) {
        if (!s.risePending) {
            s.risePending = true;
            s.risePendingSince = t;
        }
        if (t - s.risePendingSince + kTickSlack < rule.delay) return;
    }
    s.risePending = false;
    enter(k, AlarmKind::Rise, rate, timeMs);
}

// Ends every active alarm with the no-reading marker as its value. `heard` and the first tick stay
// as they are until setRules() starts the next run.
void AlarmEvaluator::finish(std::int64_t timeMs) {
    for (int k = 0; k < kAlarmChannels; ++k) {
        m_state[k].pendingSide = 0;
        m_state[k].risePending = false;
        for (const AlarmKind kind : kAlarmKinds)
            if (has(m_state[k], kind)) leave(k, kind, kNoReadingYet, timeMs, LeaveReason::Stopped);
    }
}

}  // namespace tvx
