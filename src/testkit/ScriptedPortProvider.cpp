/*
 * Opens scripted ports by COM number and gives the program a forwarding handle instead of the port
 * itself. open() counts the attempt, then looks for a set error before it looks for a port, so an
 * error wins over a port under the same number. Handles share ownership of the port and of the
 * live-handle counts, so both stay valid for a handle that outlives the provider.
 */
#include "testkit/ScriptedPortProvider.h"

namespace tvx {

// Counts itself in the shared map from construction to destruction. Destroying it leaves the
// port's input, time-out and record as they were, and two handles on one number act on the same
// port.
class ScriptedPortProvider::Handle final : public ComPort {
  public:
    Handle(int com, std::shared_ptr<ScriptedPort> port, std::shared_ptr<std::map<int, int>> live)
        : m_com(com), m_port(std::move(port)), m_live(std::move(live)) {
        ++(*m_live)[m_com];
    }
    ~Handle() override { --(*m_live)[m_com]; }

    int write(std::span<const std::uint8_t> bytes) override { return m_port->write(bytes); }
    int read(std::span<std::uint8_t> dest) override { return m_port->read(dest); }
    int readAvailable(std::span<std::uint8_t> dest) override { return m_port->readAvailable(dest); }
    int flushInput() override { return m_port->flushInput(); }
    int inputQueueLength() override { return m_port->inputQueueLength(); }
    void setTimeout(Clock::Duration timeout) override { m_port->setTimeout(timeout); }
    Clock::Duration timeout() const override { return m_port->timeout(); }
    int setXonXoff(bool on) override { return m_port->setXonXoff(on); }

  private:
    int m_com;
    std::shared_ptr<ScriptedPort> m_port;
    std::shared_ptr<std::map<int, int>> m_live;
};

void ScriptedPortProvider::addPort(int com, std::shared_ptr<ScriptedPort> port) {
    // Replacing a port affects later opens only; handles already given out keep the old one.
    m_ports[com] = std::move(port);
}

void ScriptedPortProvider::setOpenError(int com, int code, PortOpenProblem problem) {
    if (code == 0) {
        // Only the error and its problem are dropped. A port added earlier stayed in m_ports, so
        // it opens again.
        m_errors.erase(com);
        m_problems.erase(com);
    } else {
        m_errors[com] = code;
        m_problems[com] = std::move(problem);
    }
}

PortOpenProblem ScriptedPortProvider::lastOpenProblem(int com) const {
    auto it = m_problems.find(com);
    return it == m_problems.end() ? PortOpenProblem{} : it->second;
}

int ScriptedPortProvider::open(int com, const PortSettings& settings,
                               std::unique_ptr<ComPort>& out) {
    ++m_opens[com];
    // On failure `out` is left untouched and the settings are not recorded.
    if (auto e = m_errors.find(com); e != m_errors.end()) return e->second;
    auto p = m_ports.find(com);
    if (p == m_ports.end()) return kComNoDevice;
    out = std::make_unique<Handle>(com, p->second, m_live);
    m_settings[com].push_back(settings);
    return 0;
}

std::string ScriptedPortProvider::deviceName(int com) const {
    return m_ports.count(com) != 0 ? "scripted:COM" + std::to_string(com) : "";
}

int ScriptedPortProvider::openCount(int com) const {
    auto it = m_opens.find(com);
    return it == m_opens.end() ? 0 : it->second;
}

std::vector<PortSettings> ScriptedPortProvider::openSettings(int com) const {
    auto it = m_settings.find(com);
    return it == m_settings.end() ? std::vector<PortSettings>{} : it->second;
}

int ScriptedPortProvider::openHandles(int com) const {
    auto it = m_live->find(com);
    return it == m_live->end() ? 0 : it->second;
}

}  // namespace tvx
