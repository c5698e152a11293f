/*
 * Keeps each open port in the array slot of its number; an empty slot means not open.
 */
#include "platform/ComPorts.h"

namespace tvx {

int ComPorts::OpenComConfig(int com, const PortSettings& settings) {
    if (com < 1 || com > kMaxPort) return kComNoDevice;
    // Emptied before the provider is asked, so a failed open leaves the number closed.
    m_ports[com].reset();
    std::unique_ptr<ComPort> p;
    int r = m_provider.open(com, settings, p);
    if (r != 0) return r;
    if (!p) return kComUnknownError;
    m_ports[com] = std::move(p);
    return 0;
}

int ComPorts::SetComTime(int com, Clock::Duration timeout) {
    ComPort* p = port(com);
    if (p == nullptr) return kComNotOpen;
    p->setTimeout(timeout);
    return 0;
}

int ComPorts::CloseCom(int com) {
    if (com < 1 || com > kMaxPort || !m_ports[com]) return kComNotOpen;
    m_ports[com].reset();
    return 0;
}

ComPort* ComPorts::port(int com) const {
    if (com < 1 || com > kMaxPort) return nullptr;
    return m_ports[com].get();
}

std::unique_ptr<ComPort> ComPorts::take(int com) {
    if (com < 1 || com > kMaxPort) return nullptr;
    // The move leaves the slot null, so a later CloseCom returns kComNotOpen and leaves the
    // handed-over port open.
    return std::move(m_ports[com]);
}

int ComPorts::adopt(int com, std::unique_ptr<ComPort> port) {
    if (com < 1 || com > kMaxPort) return kComNoDevice;
    // A null `port` empties the slot and still returns 0.
    m_ports[com] = std::move(port);
    return 0;
}

}  // namespace tvx
