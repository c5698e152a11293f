#include "publish/ReliableQueue.h"

namespace tvx {

void ReliableQueue::push(OutgoingMessage message) {
    const std::uint64_t seq = m_nextSeq++;
    if (m_capacity == 0) {
        ++m_dropped;
        return;
    }
    if (m_entries.size() >= m_capacity) {
        // The oldest goes, even when it is on its way: it may still arrive, but it no longer
        // counts as one this queue delivers.
        if (m_entries.front().state == State::InFlight) --m_inFlight;
        m_entries.pop_front();
        ++m_dropped;
        popAcknowledged();
    }
    m_entries.push_back(Entry{seq, std::move(message)});
}

std::optional<QueuedMessage> ReliableQueue::next(std::size_t window) const {
    if (m_inFlight >= window) return std::nullopt;
    // Messages go in order, so the first waiting one follows every handed one; in a long
    // queue it is found from the handed ones, which are few.
    for (const Entry& e : m_entries) {
        if (e.state == State::Waiting) return QueuedMessage{e.seq, e.message};
    }
    return std::nullopt;
}

ReliableQueue::Entry* ReliableQueue::find(std::uint64_t seq) {
    if (m_entries.empty() || seq < m_entries.front().seq) return nullptr;
    const std::uint64_t offset = seq - m_entries.front().seq;
    if (offset >= m_entries.size()) return nullptr;
    return &m_entries[static_cast<std::size_t>(offset)];
}

void ReliableQueue::markSent(std::uint64_t seq, int mid) {
    Entry* e = find(seq);
    if (e == nullptr || e->state != State::Waiting) return;
    e->state = State::InFlight;
    e->mid = mid;
    ++m_inFlight;
}

void ReliableQueue::discard(std::uint64_t seq) {
    Entry* e = find(seq);
    if (e == nullptr) return;
    if (e->state == State::InFlight) --m_inFlight;
    e->state = State::Acknowledged;
    ++m_dropped;
    popAcknowledged();
}

bool ReliableQueue::acknowledge(int mid) {
    for (Entry& e : m_entries) {
        if (e.state == State::InFlight && e.mid == mid) {
            e.state = State::Acknowledged;
            --m_inFlight;
            popAcknowledged();
            return true;
        }
        if (e.state == State::Waiting) break;  // nothing after it was handed
    }
    return false;
}

void ReliableQueue::popAcknowledged() {
    while (!m_entries.empty() && m_entries.front().state == State::Acknowledged)
        m_entries.pop_front();
}

void ReliableQueue::connectionLost() {
    for (Entry& e : m_entries) {
        if (e.state == State::InFlight) e.state = State::Waiting;
    }
    m_inFlight = 0;
}

}  // namespace tvx
