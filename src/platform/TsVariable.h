#pragma once
// One value shared between threads under a lock (the program's LogState). The lock is
// held only for a copy or a replace and is never nested with another lock.

#include <mutex>

namespace tvx {

template <typename T>
class TsVariable {
  public:
    explicit TsVariable(T initial = T{}) : m_value(initial) {}

    TsVariable(const TsVariable&) = delete;
    TsVariable& operator=(const TsVariable&) = delete;

    // A copy of the current value. Thread-safe.
    [[nodiscard]] T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Replaces the value. Thread-safe.
    void set(const T& value) {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

  private:
    mutable std::mutex m_mutex;
    T m_value;
};

}  // namespace tvx
