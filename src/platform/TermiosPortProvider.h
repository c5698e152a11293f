#pragma once
// Opens COM ports as terminal devices: the port map says which device stands behind
// each COM number, TermiosPort does the rest.

#include <functional>
#include <map>
#include <mutex>

#include "platform/PortMap.h"
#include "platform/PortProvider.h"

namespace tvx {

class TermiosPortProvider final : public PortProvider {
  public:
    explicit TermiosPortProvider(PortMap map) : m_map(std::move(map)) {}

    // kComNoDevice when the map has no device for `com`, or maps it from ports.conf to a
    // path that is absent or not a device (which is not opened); otherwise the result of
    // TermiosPort::open on that device (0, kComNoDevice, kComInUse, kComBadSettings,
    // kComUnknownError). Does not wait. Not thread-safe against setMap(). A failure on a
    // device that exists is kept for lastOpenProblem().
    int open(int com, const PortSettings& settings, std::unique_ptr<ComPort>& out) override;

    // The mapped device path, or "" when `com` has no device.
    [[nodiscard]] std::string deviceName(int com) const override { return m_map.device(com); }
    // "absent" or "not a terminal" for a mapped path that is so now; "" otherwise.
    [[nodiscard]] std::string deviceNote(int com) const override;

    [[nodiscard]] const PortMap& map() const { return m_map; }

    // Replaces the map (for example after the devices present changed). Ports already
    // open stay open on their devices. Call from the thread that opens ports.
    void setMap(PortMap map) { m_map = std::move(map); }

    // Makes refresh() load the map afresh from the data folder that `folder` names, so
    // each scan sees the devices and the ports.conf of that moment.
    void setDataFolderSource(std::function<std::string()> folder) { m_folder = std::move(folder); }

    // Reloads the map (when a data folder source is set) and returns its problems: the lines
    // of ports.conf that were skipped, then what makes mapped ports unusable.
    std::vector<std::string> refresh() override;
    [[nodiscard]] std::vector<std::string> unusablePorts() const override { return m_unusable; }

    [[nodiscard]] PortOpenProblem lastOpenProblem(int com) const override;

  private:
    PortMap m_map;
    std::function<std::string()> m_folder;
    std::vector<std::string> m_unusable;  // as the last refresh() found them
    mutable std::mutex m_problemsMutex;  // the scan and the recovery open on threads of their own
    std::map<int, PortOpenProblem> m_problems;
};

}  // namespace tvx
