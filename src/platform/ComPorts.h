#pragma once
// The open COM ports of the program, by number, as the run-time's serial library kept
// them: OpenComConfig, SetComTime, CloseCom. Not thread-safe: one thread owns a set. The
// program's set is used from the user-interface thread; the acquisition thread only uses
// ports that are already open, through port(); the scan opens ports in a set of its own
// and hands the ports of the Instruments it found over with take() and adopt(). While
// Acquisition runs, the acquisition thread alone closes and adopts the ports of Instruments
// whose device went away and came back (the user-interface thread leaves the ports alone).

#include <array>
#include <memory>

#include "platform/PortProvider.h"

namespace tvx {

class ComPorts {
  public:
    static constexpr int kMaxPort = 32;

    explicit ComPorts(PortProvider& provider) : m_provider(provider) {}

    // Opens COM `com` with `settings`; a port already open is closed first. Returns 0
    // or the provider's negative code (kComNoDevice for a number outside 1..32).
    int OpenComConfig(int com, const PortSettings& settings);
    // Sets the read and write time-out of an open port. Returns 0 or kComNotOpen.
    int SetComTime(int com, Clock::Duration timeout);
    // Closes the port; closing a port that is not open returns kComNotOpen.
    int CloseCom(int com);
    // The open port, or nullptr.
    [[nodiscard]] ComPort* port(int com) const;
    // Hands the open port over, still open, and forgets it here (nullptr when not open).
    [[nodiscard]] std::unique_ptr<ComPort> take(int com);
    // Keeps `port` as COM `com`, closing a port already open under that number. Returns 0,
    // or kComNoDevice for a number outside 1..32 (the port is then closed).
    int adopt(int com, std::unique_ptr<ComPort> port);
    [[nodiscard]] PortProvider& provider() const { return m_provider; }

  private:
    PortProvider& m_provider;
    std::array<std::unique_ptr<ComPort>, kMaxPort + 1> m_ports;
};

}  // namespace tvx
