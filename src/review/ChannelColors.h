#pragma once
// The colour a reviewed channel's trace is drawn in: the one its Instrument's
// configuration file in the data folder gives the channel (read, never written), else
// the default colour of its channel number. Any thread.

#include <cstdint>
#include <string>

namespace tvx {

// `channel` from 1 within its Instrument.
[[nodiscard]] std::uint32_t reviewChannelColor(const std::string& dataFolder,
                                               const std::string& serial, int channel);

}  // namespace tvx
