#include "AppFixture.h"

namespace tvx::test {

void AppFixture::placeInstrument(int slot, int typeCode, int channels, const std::string& serial) {
    ResetDeviceRecords(app.records, slot);
    ResetDevFile(app.records, slot);
    DeviceEEprom& e = app.records.eeprom[slot];
    e.TypeCode = static_cast<std::int8_t>(typeCode);
    e.ChannelCount = static_cast<std::int8_t>(channels);
    setFixedText(e.SerialNumber, sizeof e.SerialNumber, serial);
    app.records.table.InstrumentCount = std::max(app.records.table.InstrumentCount, slot + 1);
}

}  // namespace tvx::test
