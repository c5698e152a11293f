/*
 * Shifts the bytes through a 16-bit remainder, highest bit first, and returns what is left; an
 * empty span gives 0.
 */
#include "instrument-sim/Crc16Umts.h"

namespace tvx {

std::uint16_t instrumentCrc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // Read the top bit before the shift drops it.
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) crc ^= 0x8005;
        }
    }
    return crc;
}

}  // namespace tvx
