#pragma once
// A thread-safe first-in first-out queue of fixed-size items, the channel between the
// acquisition timer thread and the user-interface thread. The queue starts with room
// for a number of items (600 by default) and doubles its storage when full, so a write
// never waits for a reader: the writer holds the lock only for the copy.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

namespace tvx {

template <typename T>
class TsQueue {
    static_assert(std::is_trivially_copyable_v<T>, "queue items are fixed-size records");

  public:
    static constexpr std::size_t kDefaultCapacity = 600;

    // Creates an empty queue with room for `initialCapacity` items (at least one).
    explicit TsQueue(std::size_t initialCapacity = kDefaultCapacity)
        : m_items(std::max<std::size_t>(initialCapacity, 1)) {}

    TsQueue(const TsQueue&) = delete;
    TsQueue& operator=(const TsQueue&) = delete;

    // Appends one item. Never waits for a reader; grows the storage when it is full
    // (throws std::bad_alloc only when memory is exhausted). Thread-safe.
    void write(const T& item) { write(std::span<const T>(&item, 1)); }

    // Appends `items` in order, all or none. Never waits for a reader. Thread-safe.
    void write(std::span<const T> items) {
        if (items.empty()) return;
        {
            std::lock_guard lock(m_mutex);
            reserveLocked(m_count + items.size());
            for (const T& item : items) {
                m_items[(m_head + m_count) % m_items.size()] = item;
                ++m_count;
            }
        }
        m_notEmpty.notify_all();
    }

    // Takes the oldest item into `out` without waiting. Returns false (and leaves `out`
    // unchanged) when the queue is empty. Thread-safe.
    [[nodiscard]] bool tryRead(T& out) {
        std::lock_guard lock(m_mutex);
        return takeLocked(out);
    }

    // Takes the oldest item into `out`, waiting up to `timeout` (real time) for one to
    // arrive. Returns false when the time-out expired with the queue still empty.
    // Thread-safe.
    template <typename Rep, typename Period>
    [[nodiscard]] bool read(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_notEmpty.wait_for(lock, timeout, [this] { return m_count > 0; })) return false;
        return takeLocked(out);
    }

    // Number of items waiting. Thread-safe; the value may be stale as soon as it returns.
    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

    // Number of items the current storage holds before it has to grow. Thread-safe.
    [[nodiscard]] std::size_t capacity() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    // Drops every waiting item; the storage keeps its size. Thread-safe.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_head = 0;
        m_count = 0;
    }

  private:
    bool takeLocked(T& out) {
        if (m_count == 0) return false;
        out = m_items[m_head];
        m_head = (m_head + 1) % m_items.size();
        --m_count;
        return true;
    }

    // Makes room for `needed` items, keeping their order.
    void reserveLocked(std::size_t needed) {
        if (needed <= m_items.size()) return;
        std::size_t newSize = m_items.size();
        while (newSize < needed) newSize *= 2;
        std::vector<T> grown(newSize);
        for (std::size_t i = 0; i < m_count; ++i) grown[i] = m_items[(m_head + i) % m_items.size()];
        m_items.swap(grown);
        m_head = 0;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::vector<T> m_items;  // ring buffer
    std::size_t m_head = 0;  // index of the oldest item
    std::size_t m_count = 0;
};

}  // namespace tvx
