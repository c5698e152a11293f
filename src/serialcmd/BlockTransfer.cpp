/*
 * Moves raw blocks over the serial line as single request and reply exchanges. A command is
 * gathered whole in a byte vector, written in one call and, after a fixed wait, judged by the
 * bytes that come back. The three block reads share one tail that takes echo and block, while the
 * two block writes escape their payload and turn the acknowledgement byte into a result. Nothing
 * is kept between calls, so each exchange discards old input before it sends; otherwise a leftover
 * byte would be taken for the echo.
 */
#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

constexpr std::uint8_t kIntro = '^';
constexpr std::uint8_t kDel = 0x7F;

// Only appends to `out`, so the prefix leaves in the same write as the command that follows it.
void sendPrefix(std::vector<std::uint8_t>& out, const BlockPrefix& prefix, bool send) {
    if (!send) return;
    out.push_back(prefix.prefix1);
    out.push_back(prefix.prefix2);
    out.push_back('U');
}

int send(ComPort& port, const std::vector<std::uint8_t>& bytes) {
    return port.write(std::span<const std::uint8_t>(bytes));
}

// The common tail of the block reads: echo, pause, block.
int readEchoAndBlock(ComPort& port, Clock& clock, std::uint8_t echo, double pause,
                     std::span<std::uint8_t> dest) {
    const int got = port.readByte();
    clock.delay(seconds(pause));
    const int count = port.read(dest);
    // Tested only after the block read, so that the bytes behind a wrong echo are taken off the
    // line too. `dest` may therefore have been overwritten even when this result is returned.
    if (got != echo) return kWrongEcho;
    if (count == static_cast<int>(dest.size())) return 0;
    // An echo followed by no block at all is a time-out, never a success.
    return count == 0 ? kComTimeout : count;
}

// A signed 8-bit view of an acknowledgement byte, or the read's negative code.
int ackResult(int got, std::uint8_t expected) {
    if (got == expected) return 0;
    if (got < 0) return got;
    // Bytes from 0x80 up come out negative: 0xFE gives -2, while 0x15 gives 21.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(got));
}

}  // namespace

int ReadConfInfo(ComPort& port, Clock& clock, std::span<std::uint8_t, kConfBlockSize> dest,
                 BlockPrefix prefix) {
    clock.delay(seconds(0.01));
    // A lone CR goes first; whatever it brings back within the next 0.3 s is dropped by the flush
    // and cannot pass for the echo.
    port.writeByte(kCR);
    clock.delay(seconds(0.3));
    port.flushInput();
    clock.delay(seconds(0.1));
    std::vector<std::uint8_t> cmd;
    // Only the value 1 sends the prefix here, while the other commands send it for every non-zero
    // value.
    sendPrefix(cmd, prefix, prefix.usePrefix == 1);
    cmd.insert(cmd.end(), {kIntro, '}', kCR});
    send(port, cmd);
    clock.delay(seconds(0.3));
    return readEchoAndBlock(port, clock, '}', 0.1, dest);
}

int ReadCHInfo(ComPort& port, Clock& clock, int channel,
               std::span<std::uint8_t, kChannelBlockSize> dest, BlockPrefix prefix) {
    clock.delay(seconds(0.01));
    port.writeByte(kCR);
    clock.delay(seconds(0.3));
    port.flushInput();
    clock.delay(seconds(0.1));
    std::vector<std::uint8_t> cmd;
    sendPrefix(cmd, prefix, prefix.usePrefix != 0);
    cmd.insert(cmd.end(), {kIntro, '~', static_cast<std::uint8_t>(channel), kCR});
    send(port, cmd);
    clock.delay(seconds(0.3));
    return readEchoAndBlock(port, clock, '~', 0.1, dest);
}

int ReadLocalCHInfo(ComPort& port, Clock& clock, int channel,
                    std::span<std::uint8_t, kLocalInfoSize> dest, BlockPrefix prefix) {
    port.flushInput();
    std::vector<std::uint8_t> cmd;
    sendPrefix(cmd, prefix, prefix.usePrefix != 0);
    cmd.insert(cmd.end(), {kIntro, 'z', static_cast<std::uint8_t>(channel), kCR});
    send(port, cmd);
    clock.delay(seconds(0.2));
    return readEchoAndBlock(port, clock, 'z', 0.2, dest);
}

int WriteConfInfo(ComPort& port, Clock& clock, std::span<const std::uint8_t, kConfBlockSize> src,
                  BlockPrefix prefix) {
    port.flushInput();
    std::vector<std::uint8_t> cmd;
    sendPrefix(cmd, prefix, prefix.usePrefix != 0);
    cmd.insert(cmd.end(), {kIntro, '{'});
    appendCrEscaped(cmd, src);
    cmd.push_back(kCR);
    send(port, cmd);
    clock.delay(seconds(0.2));
    return ackResult(port.readByte(), '{');
}

int WriteCHInfo(ComPort& port, Clock& clock, int channel,
                std::span<std::uint8_t, kChannelBlockSize> block, BlockPrefix prefix) {
    const std::uint16_t crc = EEPROM_CalcCrc(block);
    // Low byte first: a checksum of 0x1234 is stored as 0x34, 0x12. This must come before the
    // escaping below, because a checksum byte can itself equal CR.
    block[4] = static_cast<std::uint8_t>(crc & 0xFF);
    block[5] = static_cast<std::uint8_t>(crc >> 8);
    port.flushInput();
    std::vector<std::uint8_t> cmd;
    sendPrefix(cmd, prefix, prefix.usePrefix != 0);
    cmd.insert(cmd.end(), {kIntro, '|', static_cast<std::uint8_t>(channel)});
    appendCrEscaped(cmd, block);
    cmd.push_back(kCR);
    send(port, cmd);
    clock.delay(seconds(0.2));
    return ackResult(port.readByte(), '|');
}

int RequestDebugInfo(ComPort& port, Clock& clock, std::uint8_t selector,
                     std::span<std::uint8_t, 32> debug, std::span<std::uint8_t, 512> spectrum,
                     BlockPrefix prefix) {
    port.flushInput();
    std::vector<std::uint8_t> cmd;
    sendPrefix(cmd, prefix, prefix.usePrefix != 0);
    cmd.insert(cmd.end(), {kIntro, kDel, selector, kCR});
    send(port, cmd);

    std::uint8_t header[3] = {};
    clock.delay(seconds(0.1));
    int n = port.read(header);
    if (n < 1 || header[0] != '*') return -100;

    std::uint8_t echo[2] = {};
    clock.delay(seconds(0.1));
    n = port.read(echo);
    if (n < 1 || echo[0] != kDel) return -101;
    // A 9 in the second byte means no data follows, so the block reads are skipped. When selector
    // 9 itself was asked for, the same byte does not count as that answer.
    if (n >= 2 && echo[1] == 9 && selector != 9) return 1;

    clock.delay(seconds(0.1));
    // A short debug block ends the exchange here, leaving `spectrum` untouched.
    if (port.read(debug) != static_cast<int>(debug.size())) return -103;
    clock.delay(seconds(0.1));
    if (port.read(spectrum) != static_cast<int>(spectrum.size())) return -104;
    return 0;
}

std::uint16_t crc16Umts(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        // Each byte enters at the top and is shifted out high bit first. The single byte 0x01
        // gives 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the top bit and
        // leaves 0x8005.
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::uint16_t EEPROM_CalcCrc(std::span<const std::uint8_t, kChannelBlockSize> block) {
    // 20 + 96 is 116, the end of the block. The checksum field at bytes 4 and 5 lies outside the
    // range, so storing the result does not change it.
    return crc16Umts(block.subspan<20, 96>());
}

void appendCrEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
    for (std::uint8_t b : data) {
        if (b == kCR) {
            // A raw CR would look like the end of the command. The bytes 0D 41 go out as 5E 25 5F
            // 61 41, so a payload can grow to four times its size.
            out.insert(out.end(), {'^', '%', '_', 'a'});
        } else {
            out.push_back(b);
        }
    }
}

}  // namespace tvx
