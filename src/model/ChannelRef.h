#pragma once
// Which channel a reading or an alarm is about, as every outlet names it: its label across
// all Instruments (the views' and the data log's channel number), its Instrument and its
// channel there, its name and the unit of its Instrument. Plain data, copied freely.

#include <string>

namespace tvx {

struct InstrumentRecords;

struct ChannelRef {
    int globalChannel = 1;  // FirstChannel + channel index + 1
    int instrument = 1;     // 1..4
    int channel = 1;        // 1..16 within the Instrument
    std::string name;
    int unit = 0;  // the Instrument's Unit: 0 Celsius, 1 Fahrenheit

    bool operator==(const ChannelRef&) const = default;
};

// The reference of channel `channel` (0-based) of slot `slot`, from the records.
[[nodiscard]] ChannelRef channelRef(const InstrumentRecords& records, int slot, int channel);

// True for a channel that an Instrument of the table has and that is enabled: the channels
// the outlets read, publish and watch.
[[nodiscard]] bool channelInUse(const InstrumentRecords& records, int slot, int channel);

}  // namespace tvx
