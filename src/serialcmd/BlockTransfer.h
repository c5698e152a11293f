#pragma once
// The lowest layer of the Instrument link: moving the raw configuration block (128
// bytes) and channel blocks (116 bytes) between an Instrument and memory, the local
// channel info, the debug request, the channel-block checksum and the CR escape.
//
// Every function runs on an open port whose read time-out bounds each read (0.2 s in
// normal use) and takes its fixed waits from `clock`. None holds a lock: the caller makes
// sure no other command runs on the same port at the same time.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace tvx {

inline constexpr std::uint8_t kCR = 0x0D;
inline constexpr std::uint8_t kLF = 0x0A;
inline constexpr int kConfBlockSize = 128;
inline constexpr int kChannelBlockSize = 116;
inline constexpr int kLocalInfoSize = 16;
inline constexpr int kWrongEcho = -101;

// Optional three-byte prefix (prefix1, prefix2, 'U') sent before a block command.
struct BlockPrefix {
    int usePrefix = 0;
    std::uint8_t prefix1 = 0;
    std::uint8_t prefix2 = 0;
};

// Reads the configuration block. Returns 0 when the echo '}' and all 128 bytes came;
// -101 when the echo was wrong or missing (whatever the block read gave); otherwise the
// count of block bytes that arrived (1..127; `dest` then holds a partial block),
// kComTimeout when none came, or the port's negative error. Takes at least 0.81 s of
// fixed waits plus the reads.
int ReadConfInfo(ComPort& port, Clock& clock, std::span<std::uint8_t, kConfBlockSize> dest,
                 BlockPrefix prefix = {});

// Writes the configuration block with the CR escape. Returns 0 when acknowledged with
// '{', else the byte that came instead as a signed 8-bit value (or the read's negative
// code when nothing came).
int WriteConfInfo(ComPort& port, Clock& clock, std::span<const std::uint8_t, kConfBlockSize> src,
                  BlockPrefix prefix = {});

// Reads channel `channel` (0..15). Results as ReadConfInfo, with echo '~'.
int ReadCHInfo(ComPort& port, Clock& clock, int channel,
               std::span<std::uint8_t, kChannelBlockSize> dest, BlockPrefix prefix = {});

// Reads the 16-byte local channel info of `channel`. Results as ReadConfInfo, echo 'z'.
int ReadLocalCHInfo(ComPort& port, Clock& clock, int channel,
                    std::span<std::uint8_t, kLocalInfoSize> dest, BlockPrefix prefix = {});

// Stores the checksum in the block's Crc field (bytes 4 and 5, the caller's block is
// changed), then writes it with the CR escape. Returns 0 when acknowledged with '|',
// else the byte that came instead as a signed 8-bit value (or the read's negative code).
int WriteCHInfo(ComPort& port, Clock& clock, int channel,
                std::span<std::uint8_t, kChannelBlockSize> block, BlockPrefix prefix = {});

// Requests the debug block (32 bytes) and spectrum (512 bytes) for `selector`.
// Returns 0 when both arrived; 1 when the Instrument has no such data; -100 when the
// reply header does not start with '*'; -101 when its echo is not DEL; -103 when the
// debug block came short; -104 when the spectrum came short.
int RequestDebugInfo(ComPort& port, Clock& clock, std::uint8_t selector,
                     std::span<std::uint8_t, 32> debug, std::span<std::uint8_t, 512> spectrum,
                     BlockPrefix prefix = {});

// CRC-16/UMTS (polynomial 0x8005, initial 0, no reflection, no final XOR) over `bytes`.
[[nodiscard]] std::uint16_t crc16Umts(std::span<const std::uint8_t> bytes);

// Checksum of a channel block: CRC-16/UMTS over bytes 20..115.
[[nodiscard]] std::uint16_t EEPROM_CalcCrc(std::span<const std::uint8_t, kChannelBlockSize> block);

// Appends `data` to `out` with every CR sent as '^' '%' '_' 'a'.
void appendCrEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);

}  // namespace tvx
