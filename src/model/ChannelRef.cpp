/*
 * Turns a 0-based slot and channel into the 1-based numbers, name and unit that the outlets show,
 * and decides which channels count as present and enabled.
 */
#include "model/ChannelRef.h"

#include "model/Records.h"
#include "model/Settings.h"

namespace tvx {

ChannelRef channelRef(const InstrumentRecords& records, int slot, int channel) {
    const DevFile& f = records.devFile[slot];
    ChannelRef c;
    c.globalChannel = f.FirstChannel + channel + 1;
    c.instrument = slot + 1;
    c.channel = channel + 1;
    c.name = fixedText(f.Name[channel], sizeof f.Name[channel]);
    c.unit = records.eeprom[slot].Unit;
    return c;
}

bool channelInUse(const InstrumentRecords& records, int slot, int channel) {
    const DeviceEEprom& e = records.eeprom[slot];
    // The slot and channel limits are tested before channels is read, which is indexed by channel
    // first, then slot.
    return slot < records.table.InstrumentCount && e.TypeCode != 0 && channel < e.ChannelCount &&
           (records.channels[channel][slot].Enable & 1) != 0;
}

}  // namespace tvx
