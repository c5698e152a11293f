/*
 * Reads the channel's colour from the Instrument's DevFile record afresh on each call, and falls
 * back to the channel number's default when an argument is unusable or the file is missing or
 * shorter than the record.
 */
#include "review/ChannelColors.h"

#include <fstream>

#include "model/InstrumentFiles.h"
#include "model/Records.h"

namespace tvx {

std::uint32_t reviewChannelColor(const std::string& dataFolder, const std::string& serial,
                                 int channel) {
    const int index = channel - 1;
    const auto fallback = static_cast<std::uint32_t>(defaultChannelColor(index < 0 ? 0 : index));
    if (dataFolder.empty() || serial.empty() || index < 0 || index >= kChannelsPerInstrument)
        return fallback;
    std::ifstream in(dataFolder + instrumentFileName(serial), std::ios::binary);
    DevFile file{};
    if (!in.read(reinterpret_cast<char*>(&file), sizeof file)) return fallback;
    // Drops the top byte: 0xFF123456 gives 0x123456.
    return static_cast<std::uint32_t>(file.Color[index]) & 0xFFFFFFu;
}

}  // namespace tvx
