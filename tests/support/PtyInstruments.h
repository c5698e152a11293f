#pragma once
// Simulated Instruments on real pseudo-terminals, mapped to COM1, COM2, ... in the
// ports.conf of a data folder, where the program looks its ports up.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "instrument-sim/PtyInstrument.h"

namespace tvx::test {

class PtyInstruments {
  public:
    PtyInstruments() = default;
    // Stops them.
    ~PtyInstruments();
    PtyInstruments(const PtyInstruments&) = delete;
    PtyInstruments& operator=(const PtyInstruments&) = delete;

    // Starts one Instrument for each profile text (instrument-sim's syntax, e.g.
    // "type=17,channels=2,serial=A-1") and writes `dataFolder`/ports.conf. With `links`,
    // the program reaches each through a device link in the data folder (COMn.link) that
    // follows the Instrument when its line comes back after an unplug. False with the
    // reason in `error`.
    [[nodiscard]] bool start(const std::filesystem::path& dataFolder,
                             std::initializer_list<const char*> profiles, std::string& error,
                             bool links = false);

    // Stops every Instrument; their lines are cut. Call once the program has let go of them.
    void stop();

    [[nodiscard]] PtyInstrument& operator[](std::size_t i) { return *m_instruments.at(i); }
    [[nodiscard]] std::size_t size() const { return m_instruments.size(); }

  private:
    std::vector<std::unique_ptr<PtyInstrument>> m_instruments;
};

}  // namespace tvx::test
