/*
 * Fills the station's records directly or runs simulated instruments against the virtual clock, so
 * tests need neither hardware nor real waiting. Time moves only in the streaming loop, where data
 * reaches the ports before the acquisition timer fires and the worker jobs run last.
 */
#include "AppFixture.h"

#include <algorithm>
#include <cstring>

namespace tvx::test {

void AppFixture::placeInstrument(int slot, int typeCode, int channels, const std::string& serial) {
    // Both resets come first, so nothing of an earlier instrument in this slot survives.
    ResetDeviceRecords(app.station().records, slot);
    ResetDevFile(app.station().records, slot);
    DeviceEEprom& e = app.station().records.eeprom[slot];
    e.TypeCode = static_cast<std::int8_t>(typeCode);
    e.ChannelCount = static_cast<std::int8_t>(channels);
    setFixedText(e.SerialNumber, sizeof e.SerialNumber, serial);
    // The count covers the highest slot used; placing slot 0 after slot 1 leaves it at 2.
    app.station().records.table.InstrumentCount = std::max(app.station().records.table.InstrumentCount, slot + 1);
}

SimulatedPort& AppFixture::attach(int com, std::string_view profile) {
    sims.push_back(std::make_unique<SimulatedPort>(clock, simProfile(profile)));
    ports.addPort(com, sims.back()->port());
    // The reference stays valid when more are attached, because the vector holds pointers.
    return *sims.back();
}

void AppFixture::stream(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        clock.advance(seconds(0.1));
        for (auto& s : sims) s->run(seconds(0.1));
        timers.tick();
        workers.runPending();
    }
}

int AppFixture::eventLines(const std::string& part) const {
    int n = 0;
    for (std::size_t at = view.eventLogBox.find(part); at != std::string::npos;
         at = view.eventLogBox.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

void AppFixture::workedExampleInstruments() {
    placeInstrument(0, 17, 4, "A1234");
    placeInstrument(1, 17, 4, "B5678");
    // Top oil is channel index 2 here, so its global index is 4 + 2 = 6.
    app.station().records.devFile[1].FirstChannel = 4;
    for (int ch : {2, 3}) app.station().records.devFile[0].LogEnable[ch] = 0;
    for (int ch : {0, 1, 3}) app.station().records.devFile[1].LogEnable[ch] = 0;
    std::strcpy(app.station().records.devFile[0].Name[0], "Winding A");
    std::strcpy(app.station().records.devFile[0].Name[1], "Winding B");
    std::strcpy(app.station().records.devFile[1].Name[2], "Top oil");
}

ReadingsRecord readings(std::initializer_list<std::pair<int, float>> values) {
    ReadingsRecord r;
    std::fill(std::begin(r.values), std::end(r.values), kNoReadingYet);
    for (auto [index, v] : values) r.values[index] = v;
    return r;
}

}  // namespace tvx::test
