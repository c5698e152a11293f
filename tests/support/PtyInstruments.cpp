/*
 * Parses each profile, opens and starts its Instrument, and adds its device path to ports.conf.
 * Instruments started before a failure stay in m_instruments, where stop() reaches them.
 */
#include "PtyInstruments.h"

#include <fstream>

#include "instrument-sim/InstrumentProfile.h"

namespace tvx::test {

PtyInstruments::~PtyInstruments() {
    stop();
}

bool PtyInstruments::start(const std::filesystem::path& dataFolder,
                           std::initializer_list<const char*> profiles, std::string& error,
                           bool links) {
    std::ofstream map(dataFolder / "ports.conf");
    int com = 1;
    for (const char* text : profiles) {
        const auto profile = InstrumentProfile::parse(text, error);
        if (!profile) return false;
        auto instrument = std::make_unique<PtyInstrument>(*profile);
        if (links) instrument->setDeviceLink(dataFolder / ("COM" + std::to_string(com) + ".link"));
        if (!instrument->open(error)) return false;
        instrument->start();
        // The number grows only here, after the link name above has used it: the first profile
        // gives COM1 and COM1.link.
        map << "COM" << com++ << "=" << instrument->devicePath() << "\n";
        m_instruments.push_back(std::move(instrument));
    }
    // Closing flushes the text, so a failed write shows in the stream's state before success is
    // reported.
    map.close();
    if (!map) {
        error = "cannot write " + (dataFolder / "ports.conf").string();
        return false;
    }
    return true;
}

void PtyInstruments::stop() {
    for (auto& instrument : m_instruments) instrument->stop();
}

}  // namespace tvx::test
