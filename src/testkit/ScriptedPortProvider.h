#pragma once
// A PortProvider for unit tests: COM numbers map to ScriptedPorts the test keeps, or to
// an open error. Every open attempt is counted, so a test can tell which ports the
// program tried. Ports not set up do not exist (kComNoDevice).

#include <map>
#include <memory>
#include <vector>

#include "platform/PortProvider.h"
#include "testkit/ScriptedPort.h"

namespace tvx {

class ScriptedPortProvider final : public PortProvider {
  public:
    // COM `com` opens onto `port`. The program's handle forwards to it, so the test can
    // still look at the port after the program closed it.
    void addPort(int com, std::shared_ptr<ScriptedPort> port);
    // Opening COM `com` fails with `code` (kComInUse, ...); 0 lets it open again.
    // `problem` is what lastOpenProblem() then tells of it.
    void setOpenError(int com, int code, PortOpenProblem problem = {});

    int open(int com, const PortSettings& settings, std::unique_ptr<ComPort>& out) override;
    [[nodiscard]] std::string deviceName(int com) const override;
    [[nodiscard]] PortOpenProblem lastOpenProblem(int com) const override;

    [[nodiscard]] int openCount(int com) const;
    // The settings of every open of COM `com` that succeeded, in order.
    [[nodiscard]] std::vector<PortSettings> openSettings(int com) const;
    // Number of handles of COM `com` that are still open.
    [[nodiscard]] int openHandles(int com) const;

  private:
    class Handle;
    std::map<int, std::shared_ptr<ScriptedPort>> m_ports;
    std::map<int, int> m_errors;
    std::map<int, PortOpenProblem> m_problems;
    std::map<int, int> m_opens;
    std::map<int, std::vector<PortSettings>> m_settings;
    std::shared_ptr<std::map<int, int>> m_live = std::make_shared<std::map<int, int>>();
};

}  // namespace tvx
