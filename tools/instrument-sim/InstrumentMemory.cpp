/*
 * Builds and edits the memory image of one simulated Instrument. The constructor turns a profile
 * into a configuration block and sixteen channel blocks, drawing the channel data from a hash of
 * the serial number, so equal serial numbers give equal data. Numbers go in and out through the
 * little-endian helpers. Channel edits do not refresh the checksum by themselves: whoever changes
 * covered bytes calls sealChannel afterwards.
 */
#include "instrument-sim/InstrumentMemory.h"

#include <algorithm>
#include <cstring>

#include "instrument-sim/Crc16Umts.h"

namespace tvx {
namespace {

// 32-bit FNV-1a. The cast to an unsigned byte keeps characters from 0x80 up from sign-extending
// into the upper bits of the hash.
std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Small deterministic generator for the Instrument data bytes.
std::uint32_t xorshift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Cuts the text so that at least one NUL remains: a 16-byte field holds 15 characters. The field
// must not be empty, since size() - 1 would wrap.
void writeText(std::span<std::uint8_t> field, std::string_view text) {
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t n = std::min(text.size(), field.size() - 1);
    std::memcpy(field.data(), text.data(), n);
}

void writeInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(u >> 8);
}

}  // namespace

InstrumentMemory::InstrumentMemory(const InstrumentProfile& profile) {
    auto& c = m_config;
    c[kTypeCode] = static_cast<std::uint8_t>(profile.typeCode);
    c[kChannelCount] =
        static_cast<std::uint8_t>(std::clamp(profile.channelCount, 1, kSimMaxChannels));
    c[kModeFlags] = 1;
    c[kUnit] = profile.fahrenheit ? 1 : 0;
    c[8] = 125;
    c[kSpeed] = 1;
    c[12] = 1;
    c[13] = 2;
    c[14] = 5;
    c[15] = 100;
    writeInt16(c, 16, 50);
    writeInt32(c, 24, 30050);
    // The unused area carries bytes that a port not set raw would mangle or swallow:
    // CR, LF, XON, XOFF, NUL, DEL, 0xFF and the escape introducer.
    static constexpr std::uint8_t kAwkward[] = {0x0D, 0x0A, 0x11, 0x13, 0x00, 0x7F,
                                                0xFF, 0x5E, 0x0D, 0x0D, 0x03, 0x1C};
    // Fills bytes 28 to 95; the twelve values repeat, so byte 40 is 0x0D again.
    for (std::size_t i = 28; i < kSerialNumber; ++i)
        c[i] = kAwkward[(i - 28) % std::size(kAwkward)];
    writeText(std::span(c).subspan(kSerialNumber, kTextSize),
              profile.serialNumber.empty() ? std::string_view("No SN") : profile.serialNumber);
    writeText(std::span(c).subspan(kCalibDate, kTextSize), profile.calibDate);

    // Setting the lowest bit keeps the state from being zero, a value xorshift can't leave.
    std::uint32_t state = fnv1a(profile.serialNumber) | 1u;
    for (int ch = 0; ch < kSimMaxChannels; ++ch) {
        auto& block = m_channels[ch];
        block[kEnable] = 1;
        // Channel 3, for example, gets zero -9625, span 39250 and offset -36; the sign of the
        // offset alternates by channel.
        writeInt32(block, kZero, -10000 + 125 * ch);
        writeInt32(block, kSpan, 40000 - 250 * ch);
        writeInt32(block, kOffset, (ch % 2 == 0 ? 1 : -1) * (15 + 7 * ch));
        for (std::size_t i = kCrcFirst; i < kChannelSize; ++i)
            block[i] = static_cast<std::uint8_t>(xorshift(state) >> 24);
        // Must come before sealChannel, because this byte (20 + ch) lies in the range the Crc
        // covers.
        block[kCrcFirst + static_cast<std::size_t>(ch)] = 0x0D;  // a CR in every channel's data
        sealChannel(ch);
    }
}

const InstrumentMemory::ChannelBlock& InstrumentMemory::channel(int channel) const {
    return m_channels[static_cast<std::size_t>(std::clamp(channel, 0, kSimMaxChannels - 1))];
}

InstrumentMemory::ChannelBlock& InstrumentMemory::channel(int channel) {
    return m_channels[static_cast<std::size_t>(std::clamp(channel, 0, kSimMaxChannels - 1))];
}

// The block is writable through config(), so the stored byte may be out of range by now.
int InstrumentMemory::channelCount() const {
    return std::clamp(static_cast<int>(m_config[kChannelCount]), 1, kSimMaxChannels);
}

std::int32_t InstrumentMemory::channelInt32(int ch, std::size_t offset) const {
    return readInt32(channel(ch), offset);
}

// Zero, span and offset lie below kCrcFirst, so changing them leaves the Crc valid. A write that
// reaches bytes 4 and 5 or byte 20 onwards needs sealChannel after it.
void InstrumentMemory::setChannelInt32(int ch, std::size_t offset, std::int32_t value) {
    writeInt32(channel(ch), offset, value);
}

std::uint16_t InstrumentMemory::channelCrc(std::span<const std::uint8_t, kChannelSize> block) {
    return instrumentCrc16(block.subspan(kCrcFirst));
}

bool InstrumentMemory::channelCrcValid(std::span<const std::uint8_t, kChannelSize> block) {
    const auto stored = static_cast<std::uint16_t>(block[kCrc] | (block[kCrc + 1] << 8));
    return stored == channelCrc(block);
}

void InstrumentMemory::sealChannel(int ch) {
    auto& block = channel(ch);
    const std::uint16_t crc = channelCrc(block);
    block[kCrc] = static_cast<std::uint8_t>(crc & 0xFF);
    block[kCrc + 1] = static_cast<std::uint8_t>(crc >> 8);
}

std::int32_t InstrumentMemory::readInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each byte is widened to unsigned before the shift, so that a high top byte doesn't run into
    // the sign bit of an int. Bytes 62 75 00 00 (hex) read as 0x7562, which is 30050.
    const std::uint32_t u = static_cast<std::uint32_t>(bytes[offset]) |
                            static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

void InstrumentMemory::writeInt32(std::span<std::uint8_t> bytes, std::size_t offset,
                                  std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace tvx
