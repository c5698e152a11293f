#pragma once
// The checksum that guards a channel block: CRC-16/UMTS (polynomial 0x8005, initial value 0,
// most significant bit first, no reflection, no final XOR).

#include <cstdint>
#include <span>

namespace tvx {

// CRC-16/UMTS of `bytes`. The check value for the nine bytes "123456789" is 0xFEE8.
// Pure function; safe from any thread.
[[nodiscard]] std::uint16_t instrumentCrc16(std::span<const std::uint8_t> bytes);

}  // namespace tvx
