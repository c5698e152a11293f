#pragma once
// A TCP port of 127.0.0.1 where a broker would be, that never answers: it takes
// connections and says nothing, or (`full`) its queue of connections is already full, so
// that a new connection is not even completed (the connecting side waits for minutes).

#include <vector>

namespace tvx::test {

class SilentListener {
  public:
    explicit SilentListener(bool full);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // 0 when the socket could not be set up.
    [[nodiscard]] int port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

}  // namespace tvx::test
