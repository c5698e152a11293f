/*
 * Looks up a channel's colour in its instrument's configuration file and falls back to the default
 * colour whenever the input or the file is unusable.
 */
#include "review/ChannelColors.h"

#include <cstring>

#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "platform/SafeFile.h"

namespace tvx {

std::uint32_t reviewChannelColor(const std::string& dataFolder, const std::string& serial,
                                 int channel) {
    const int index = channel - 1;
    const auto fallback = static_cast<std::uint32_t>(defaultChannelColor(index < 0 ? 0 : index));
    if (dataFolder.empty() || serial.empty() || index < 0 || index >= kChannelsPerInstrument)
        return fallback;
    const FileRead read = readRegularFile(dataFolder + instrumentFileName(serial), sizeof(DevFile));
    // The bytes are copied into the struct as they are, so only a file of exactly its size is
    // accepted.
    if (read.status != FileReadStatus::Ok || read.data.size() != sizeof(DevFile)) return fallback;
    DevFile file{};
    std::memcpy(&file, read.data.data(), sizeof file);
    // Keeps the low 24 bits: 0x01AABBCC becomes 0xAABBCC.
    return static_cast<std::uint32_t>(file.Color[index]) & 0xFFFFFFu;
}

}  // namespace tvx
