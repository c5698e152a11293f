/*
 * Opening a COM number takes two steps: the map gives a device path, then TermiosPort opens it.
 * Each attempt that finds a path overwrites the diagnosis kept for that number, which
 * lastOpenProblem() returns later. The mutex covers only these diagnoses; refresh() replaces the
 * map without it.
 */
#include "platform/TermiosPortProvider.h"

#include "platform/PortDiagnosis.h"
#include "platform/TermiosPort.h"

namespace tvx {

int TermiosPortProvider::open(int com, const PortSettings& settings,
                              std::unique_ptr<ComPort>& out) {
    out.reset();
    const std::string path = m_map.device(com);
    if (path.empty()) return kComNoDevice;
    // A mapped path with nothing there, or something that is not a device, has been said
    // by the map: no port, and nothing to open.
    if (m_map.fromFile() && PortMap::deviceState(path) != PortMap::DeviceState::Present) {
        std::lock_guard lock(m_problemsMutex);
        // An empty entry replaces the diagnosis of an earlier attempt, so lastOpenProblem() does
        // not report a stale one.
        m_problems[com] = PortOpenProblem{};
        return kComNoDevice;
    }
    std::unique_ptr<TermiosPort> port;
    int failedErrno = 0;
    const int r = TermiosPort::open(path, settings, port, &failedErrno);
    // Stays empty on success, so storing it below clears an earlier failure.
    PortOpenProblem problem;
    if (r != 0) problem = diagnoseOpenFailure(path, failedErrno);
    {
        // Locked only after the open and the diagnosis, so lastOpenProblem() does not wait for
        // device calls.
        std::lock_guard lock(m_problemsMutex);
        m_problems[com] = std::move(problem);
    }
    if (r != 0) return r;
    out = std::move(port);
    return 0;
}

std::string TermiosPortProvider::deviceNote(int com) const {
    const std::string path = m_map.device(com);
    if (path.empty()) return {};
    return PortMap::deviceStateNote(PortMap::deviceState(path));
}

PortOpenProblem TermiosPortProvider::lastOpenProblem(int com) const {
    std::lock_guard lock(m_problemsMutex);
    auto it = m_problems.find(com);
    return it == m_problems.end() ? PortOpenProblem{} : it->second;
}

std::vector<std::string> TermiosPortProvider::refresh() {
    if (m_folder) m_map = PortMap::load(m_folder());
    m_unusable = m_map.unusablePorts();
    // Without a folder source the map was not reloaded, and its skipped lines are not reported.
    if (!m_folder) return m_unusable;
    std::vector<std::string> lines = m_map.problems();
    lines.insert(lines.end(), m_unusable.begin(), m_unusable.end());
    return lines;
}

}  // namespace tvx
