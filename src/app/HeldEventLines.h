#pragma once
// Event lines kept back: a quiet scan's lines wait here until its end tells whether they
// are written (it found an Instrument) or dropped. Any thread may append; the owner (the
// user-interface thread) takes them once every appending thread has ended.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/EventSink.h"

namespace tvx {

class HeldEventLines final : public EventSink {
  public:
    void appendEvent(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(text);
    }
    // The lines so far, in order; the holder is empty afterwards.
    [[nodiscard]] std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace tvx
