/*
 * Walks the slots and the channels within them, bounded both by the counts in the records and by
 * the fixed limits, and keeps those whose two enable tests pass.
 */
#include "logging/LoggedChannels.h"

#include "model/Records.h"

namespace tvx {

std::vector<LoggedChannel> loggedChannels(const InstrumentRecords& r) {
    std::vector<LoggedChannel> out;
    for (int slot = 0; slot < r.table.InstrumentCount && slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < r.eeprom[slot].ChannelCount && ch < kChannelsPerInstrument; ++ch) {
            if ((r.channels[ch][slot].Enable & 0x01) == 0) continue;
            if (r.devFile[slot].LogEnable[ch] == 0) continue;
            out.push_back({slot, ch});
        }
    }
    return out;
}

}  // namespace tvx
