#pragma once
// Which channels a data log records: those of the Instruments found, within their
// channel count, enabled on the Instrument and switched on for logging, in slot order
// and by ascending channel.

#include <vector>

namespace tvx {

struct InstrumentRecords;

struct LoggedChannel {
    int slot;                                                        // 0..3
    int channel;                                                     // 0..15
    [[nodiscard]] int index() const { return slot * 16 + channel; }  // into a ReadingsRecord
};

[[nodiscard]] std::vector<LoggedChannel> loggedChannels(const InstrumentRecords& records);

}  // namespace tvx
