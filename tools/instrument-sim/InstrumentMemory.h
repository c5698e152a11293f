#pragma once
// The non-volatile memory of a simulated Instrument: its 128-byte configuration block and
// sixteen 116-byte channel blocks, byte for byte as they travel on the wire (little-endian).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "instrument-sim/InstrumentProfile.h"

namespace tvx {

class InstrumentMemory {
  public:
    static constexpr std::size_t kConfigSize = 128;
    static constexpr std::size_t kChannelSize = 116;

    // Configuration block offsets.
    static constexpr std::size_t kTypeCode = 0;
    static constexpr std::size_t kChannelCount = 1;
    static constexpr std::size_t kModeFlags = 3;
    static constexpr std::size_t kUnit = 6;
    static constexpr std::size_t kSpeed = 11;
    static constexpr std::size_t kSerialNumber = 96;
    static constexpr std::size_t kCalibDate = 112;
    static constexpr std::size_t kTextSize = 16;

    // Channel block offsets. The Crc covers bytes kCrcFirst to the end of the block.
    static constexpr std::size_t kEnable = 0;
    static constexpr std::size_t kCrc = 4;
    static constexpr std::size_t kZero = 8;
    static constexpr std::size_t kSpan = 12;
    static constexpr std::size_t kOffset = 16;
    static constexpr std::size_t kCrcFirst = 20;

    using ConfigBlock = std::array<std::uint8_t, kConfigSize>;
    using ChannelBlock = std::array<std::uint8_t, kChannelSize>;

    // Builds the memory of an Instrument as it leaves the factory: the layout defaults,
    // the profile's type, channel count, unit, serial number and calibration date, and for
    // every channel distinct zero, span and offset values, non-trivial Instrument data
    // (bytes 20 to 115, derived from the serial number) and a valid Crc.
    explicit InstrumentMemory(const InstrumentProfile& profile);

    [[nodiscard]] const ConfigBlock& config() const { return m_config; }
    [[nodiscard]] ConfigBlock& config() { return m_config; }

    // Channel block `channel` (0 to 15; out-of-range indexes are clamped to that range).
    [[nodiscard]] const ChannelBlock& channel(int channel) const;
    [[nodiscard]] ChannelBlock& channel(int channel);

    [[nodiscard]] int typeCode() const { return m_config[kTypeCode]; }
    // Channel count from the configuration block, clamped to 1..16.
    [[nodiscard]] int channelCount() const;
    [[nodiscard]] bool fahrenheit() const { return m_config[kUnit] == 1; }

    [[nodiscard]] std::int32_t channelInt32(int channel, std::size_t offset) const;
    void setChannelInt32(int channel, std::size_t offset, std::int32_t value);

    // Checksum of a channel block: CRC-16/UMTS over bytes 20 to 115.
    [[nodiscard]] static std::uint16_t channelCrc(
        std::span<const std::uint8_t, kChannelSize> block);
    // Whether bytes 4 and 5 (little-endian) hold channelCrc of the block.
    [[nodiscard]] static bool channelCrcValid(std::span<const std::uint8_t, kChannelSize> block);
    // Recomputes and stores the Crc of channel block `channel`.
    void sealChannel(int channel);

    [[nodiscard]] static std::int32_t readInt32(std::span<const std::uint8_t> bytes,
                                                std::size_t offset);
    static void writeInt32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value);

  private:
    ConfigBlock m_config{};
    std::array<ChannelBlock, kSimMaxChannels> m_channels{};
};

}  // namespace tvx
