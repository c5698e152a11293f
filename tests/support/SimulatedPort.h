#pragma once
// A simulated Instrument behind a scripted port: what the program writes goes to the
// Instrument, its answers arrive at once, and its stream arrives as virtual time passes.

#include <memory>

#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/SimInstrument.h"
#include "testkit/ScriptedPort.h"

namespace tvx::test {

class SimulatedPort {
  public:
    SimulatedPort(VirtualClock& clock, const InstrumentProfile& profile);

    // Lets `d` of Instrument time pass and delivers what it streamed meanwhile.
    void run(Clock::Duration d);

    [[nodiscard]] std::shared_ptr<ScriptedPort> port() const { return m_port; }
    [[nodiscard]] SimInstrument& instrument() { return *m_sim; }

  private:
    std::shared_ptr<ScriptedPort> m_port;
    std::shared_ptr<SimInstrument> m_sim;
};

// An InstrumentProfile from its text form; fails the test on a bad text.
[[nodiscard]] InstrumentProfile simProfile(std::string_view text);

}  // namespace tvx::test
