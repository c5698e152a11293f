#include "platform/TermiosPortProvider.h"

#include "platform/TermiosPort.h"

namespace tvx {

int TermiosPortProvider::open(int com, const PortSettings& settings,
                              std::unique_ptr<ComPort>& out) {
    out.reset();
    const std::string path = m_map.device(com);
    if (path.empty()) return kComNoDevice;
    std::unique_ptr<TermiosPort> port;
    const int r = TermiosPort::open(path, settings, port);
    if (r != 0) return r;
    out = std::move(port);
    return 0;
}

std::vector<std::string> TermiosPortProvider::refresh() {
    if (!m_folder) return {};
    m_map = PortMap::load(m_folder());
    return m_map.problems();
}

}  // namespace tvx
