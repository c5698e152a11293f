#pragma once
// The alarm and event messages on their way to the broker: kept in order until the broker
// acknowledged them, at most `capacity` of them (the oldest is dropped first and
// counted). Messages are handed to the connection oldest first, a few at a time; when the
// connection is lost, every message not yet acknowledged is handed again, in order, on the
// next one. Not thread-safe: its owner locks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tvx {

struct OutgoingMessage {
    std::string topic;
    std::string payload;
};

// A message of the queue with its place in the sequence of everything ever queued.
struct QueuedMessage {
    std::uint64_t seq = 0;
    OutgoingMessage message;
};

class ReliableQueue {
  public:
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit ReliableQueue(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    // Appends `message`; when the queue is full the oldest message is dropped first.
    void push(OutgoingMessage message);

    // A copy of the oldest message not yet handed to this connection, or nullopt when
    // there is none or `window` messages already wait for their acknowledgement.
    [[nodiscard]] std::optional<QueuedMessage> next(std::size_t window) const;
    // Message `seq` (from next()) was handed to the connection under message id `mid`.
    // Nothing happens when it was dropped meanwhile.
    void markSent(std::uint64_t seq, int mid);
    // Message `seq` can never be sent (the connection refused it for good): it is dropped
    // and counted.
    void discard(std::uint64_t seq);
    // The broker acknowledged `mid`. Returns false when no handed message has that id.
    bool acknowledge(int mid);
    // The connection is gone: what it did not acknowledge is handed again on the next.
    void connectionLost();

    // Messages waiting, handed or not.
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    // Messages handed to the connection and not acknowledged yet.
    [[nodiscard]] std::size_t inFlight() const { return m_inFlight; }
    // Messages dropped because the queue was full.
    [[nodiscard]] std::uint64_t dropped() const { return m_dropped; }

  private:
    enum class State { Waiting, InFlight, Acknowledged };
    struct Entry {
        std::uint64_t seq = 0;
        OutgoingMessage message;
        State state = State::Waiting;
        int mid = 0;
    };
    void popAcknowledged();
    [[nodiscard]] Entry* find(std::uint64_t seq);

    std::size_t m_capacity;
    std::deque<Entry> m_entries;
    std::uint64_t m_nextSeq = 0;
    std::size_t m_inFlight = 0;
    std::uint64_t m_dropped = 0;
};

}  // namespace tvx
