/*
 * Keeps incoming bytes in one queue, each stamped with its virtual arrival time, and lets the
 * reading methods take only those whose time has come. `feedAfter` keeps the stamps in ascending
 * order, which the others rely on when they look only at the front. One mutex guards the state,
 * but it is released before the clock is moved or the responder runs.
 */
#include "testkit/ScriptedPort.h"

#include <algorithm>

namespace tvx {

ScriptedPort::ScriptedPort(VirtualClock& clock) : m_clock(clock) {}

// While a failure code is set, nothing is recorded and the responder stays silent.
int ScriptedPort::write(std::span<const std::uint8_t> bytes) {
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure != 0) return m_failure;
        m_written.insert(m_written.end(), bytes.begin(), bytes.end());
        responder = m_responder;
    }
    // Called on a copy and without the lock, because a responder that calls `feed` takes the same
    // non-recursive mutex.
    if (responder) responder(bytes, *this);
    return static_cast<int>(bytes.size());
}

std::size_t ScriptedPort::availableLocked() const {
    const auto now = m_clock.now();
    std::size_t n = 0;
    while (n < m_input.size() && m_input[n].at <= now) ++n;
    return n;
}

int ScriptedPort::read(std::span<std::uint8_t> dest) {
    // Fixed once for the whole call, so arriving bytes don't extend it. With a 0.2 s time-out,
    // room for 4 bytes, two bytes present and one due at 0.1 s, the read takes two, moves to 0.1
    // s, takes the third, moves to 0.2 s and returns 3.
    const auto deadline = m_clock.now() + timeout();
    std::size_t got = 0;
    while (got < dest.size()) {
        std::unique_lock lock(m_mutex);
        // Bytes already taken off the queue are reported first; the failure code then comes from
        // the next call.
        if (m_failure != 0) return got > 0 ? static_cast<int>(got) : m_failure;
        // Take what has arrived, without counting everything that waits behind it.
        const auto now = m_clock.now();
        while (got < dest.size() && !m_input.empty() && m_input.front().at <= now) {
            dest[got++] = m_input.front().byte;
            m_input.pop_front();
        }
        if (got == dest.size()) break;
        // Wait on the virtual clock for the next arrival, or give up at the deadline.
        if (!m_input.empty() && m_input.front().at <= deadline) {
            auto at = m_input.front().at;
            lock.unlock();
            m_clock.advanceTo(at);
        } else {
            lock.unlock();
            m_clock.advanceTo(deadline);
            break;
        }
    }
    return static_cast<int>(got);
}

int ScriptedPort::readAvailable(std::span<std::uint8_t> dest) {
    std::lock_guard lock(m_mutex);
    if (m_failure != 0) return m_failure;
    std::size_t take = std::min(availableLocked(), dest.size());
    for (std::size_t i = 0; i < take; ++i) {
        dest[i] = m_input.front().byte;
        m_input.pop_front();
    }
    return static_cast<int>(take);
}

void ScriptedPort::dropUnarrived() {
    std::lock_guard lock(m_mutex);
    // The queue is ordered by arrival, so cutting its tail removes just the bytes still to come.
    m_input.resize(availableLocked());
}

int ScriptedPort::flushInput() {
    std::lock_guard lock(m_mutex);
    if (m_failure != 0) return m_failure;
    ++m_flushes;
    std::size_t n = availableLocked();
    // Bytes due later stay queued and still arrive after the flush.
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
    return 0;
}

int ScriptedPort::inputQueueLength() {
    std::lock_guard lock(m_mutex);
    if (m_failure != 0) return m_failure;
    return static_cast<int>(availableLocked());
}

void ScriptedPort::setTimeout(Clock::Duration timeout) {
    std::lock_guard lock(m_mutex);
    m_timeout = timeout;
}

Clock::Duration ScriptedPort::timeout() const {
    std::lock_guard lock(m_mutex);
    return m_timeout;
}

int ScriptedPort::setXonXoff(bool on) {
    std::lock_guard lock(m_mutex);
    if (m_failure != 0) return m_failure;
    m_xonXoff = on;
    return 0;
}

bool ScriptedPort::xonXoff() const {
    std::lock_guard lock(m_mutex);
    return m_xonXoff;
}

void ScriptedPort::feed(std::span<const std::uint8_t> bytes) {
    feedAfter(Clock::Duration::zero(), bytes);
}

void ScriptedPort::feedAfter(Clock::Duration after, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    const auto at = m_clock.now() + after;
    // Keep the queue ordered by arrival: a later feed never overtakes an earlier one.
    const auto last = m_input.empty() ? at : std::max(at, m_input.back().at);
    for (auto b : bytes) m_input.push_back({last, b});
}

void ScriptedPort::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

std::vector<std::uint8_t> ScriptedPort::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

void ScriptedPort::clearWritten() {
    std::lock_guard lock(m_mutex);
    m_written.clear();
}

void ScriptedPort::failWith(int code) {
    std::lock_guard lock(m_mutex);
    // A code of 0 ends the failure; queued input and the written record are kept throughout.
    m_failure = code;
}

int ScriptedPort::flushCount() const {
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

}  // namespace tvx
