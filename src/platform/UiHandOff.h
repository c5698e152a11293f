#pragma once
// Hands items from another thread (the acquisition thread, a worker) to the user-interface
// thread in batches: push() from any thread keeps the item and, when the batch was empty,
// asks the user-interface thread's event loop to deliver it; the delivery gets every item
// kept until then, oldest first, and how many were dropped. The batch is bounded: beyond
// `capacity` items the oldest go (counted), so a user-interface thread held up for long
// costs memory once, not without end.
//
// Built on the user-interface thread, which delivers. Without an application object
// (some tests and benchmarks) nothing is posted: the owner calls deliverNow(). Deliveries
// posted and not yet run when the hand-off goes are dropped. The owner makes sure no
// push() runs while it is destroyed (it signs off its producer first).

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tvx {

template <class T>
class UiHandOff {
  public:
    using Deliver = std::function<void(std::vector<T>& batch, std::uint64_t dropped)>;

    UiHandOff(std::size_t capacity, Deliver deliver)
        : m_capacity(capacity), m_deliver(std::move(deliver)), m_receiver(new QObject) {}
    ~UiHandOff() { delete m_receiver; }
    UiHandOff(const UiHandOff&) = delete;
    UiHandOff& operator=(const UiHandOff&) = delete;

    // Any thread; never waits for the user-interface thread.
    void push(T item) {
        bool wasEmpty = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.size() >= m_capacity) {
                m_items.pop_front();
                ++m_dropped;
            }
            wasEmpty = m_items.empty();
            m_items.push_back(std::move(item));
        }
        // One delivery waits in the event loop at most; it takes everything kept until then.
        if (wasEmpty && !m_posted.exchange(true) && QCoreApplication::instance() != nullptr) {
            QMetaObject::invokeMethod(
                m_receiver, [this] { deliverNow(); }, Qt::QueuedConnection);
        }
    }

    // User-interface thread: delivers what is kept now (nothing when empty).
    void deliverNow() {
        m_posted = false;
        std::vector<T> batch;
        std::uint64_t dropped = 0;
        {
            std::lock_guard lock(m_mutex);
            batch.assign(std::make_move_iterator(m_items.begin()),
                         std::make_move_iterator(m_items.end()));
            m_items.clear();
            dropped = m_dropped;
            m_dropped = 0;
        }
        if (batch.empty() && dropped == 0) return;
        m_deliver(batch, dropped);
    }

    // Any thread: forgets what is kept (and the count of dropped items).
    void clear() {
        std::lock_guard lock(m_mutex);
        m_items.clear();
        m_dropped = 0;
    }

  private:
    const std::size_t m_capacity;
    Deliver m_deliver;
    QObject* m_receiver;  // lives on the building thread; its posted deliveries die with it
    std::mutex m_mutex;
    std::deque<T> m_items;
    std::uint64_t m_dropped = 0;
    std::atomic<bool> m_posted{false};
};

}  // namespace tvx
