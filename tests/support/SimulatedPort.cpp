/*
 * Couples a simulated Instrument to a scripted port: a write reaches it through the port's
 * responder and is answered within that call, while run() advances the Instrument's time and feeds
 * what it produced.
 */
#include "SimulatedPort.h"

#include <gtest/gtest.h>

namespace tvx::test {

SimulatedPort::SimulatedPort(VirtualClock& clock, const InstrumentProfile& profile)
    : m_port(std::make_shared<ScriptedPort>(clock)),
      m_sim(std::make_shared<SimInstrument>(profile)) {
    // Held weakly, since a test can keep the port, and this responder with it, after the
    // Instrument is gone.
    std::weak_ptr<SimInstrument> sim = m_sim;
    m_port->setResponder([sim](std::span<const std::uint8_t> written, ScriptedPort& p) {
        if (auto s = sim.lock()) {
            s->consume(written);
            p.feed(s->takeOutput());
        }
    });
}

void SimulatedPort::run(Clock::Duration d) {
    m_sim->tick(std::chrono::duration_cast<SimInstrument::Duration>(d));
    m_port->feed(m_sim->takeOutput());
}

InstrumentProfile simProfile(std::string_view text) {
    std::string error;
    auto profile = InstrumentProfile::parse(text, error);
    EXPECT_TRUE(profile.has_value()) << text << ": " << error;
    return profile.value_or(InstrumentProfile{});
}

}  // namespace tvx::test
