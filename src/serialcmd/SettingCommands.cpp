#include "serialcmd/SettingCommands.h"

#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/StringReplace.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

constexpr std::uint8_t kAck = '*';
constexpr std::uint8_t kWtuneAck = 'O';
constexpr std::uint8_t kGskipAck = 'S';
constexpr int kNewerGeneration = 17;
constexpr int kPacedAttempts = 6;
constexpr int kOffsetExtraReads = 3;

bool isNewer(int typeCode) {
    return typeCode >= kNewerGeneration;
}

void send(ComPort& port, std::string_view text) {
    port.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size()));
}

// The channel number counted from 1, in decimal without leading zero.
std::string channelDigits(int channelFromOne) {
    return std::to_string(channelFromOne);
}

// Reads one byte and tells whether it is `ack`. A time-out or an error is "not".
bool nextIs(ComPort& port, std::uint8_t ack) {
    return port.readByte() == ack;
}

// Rule Short (and Gskip with 'S'): the first byte, or the one after it.
int shortRule(ComPort& port, std::uint8_t ack) {
    if (nextIs(port, ack)) return 0;
    return nextIs(port, ack) ? 0 : 1;
}

// Rule Standard: the newer generation sends two bytes before its acknowledgement; only the
// last of the three is tested. One more byte is allowed after it.
int standardRule(ComPort& port, int typeCode) {
    int b = port.readByte();
    if (isNewer(typeCode)) {
        (void)port.readByte();
        b = port.readByte();
    }
    if (b == kAck) return 0;
    return nextIs(port, kAck) ? 0 : 1;
}

// Reads `n` bytes in one read and tells whether the last of them is `ack`.
bool lastOfIs(ComPort& port, std::size_t n, std::uint8_t ack) {
    std::uint8_t buffer[8] = {};
    const int got = port.read(std::span<std::uint8_t>(buffer, n));
    return got == static_cast<int>(n) && buffer[n - 1] == ack;
}

// Rule Paced: up to six times, one byte is tested and, when it is not the
// acknowledgement, the next one is skipped.
int pacedRule(ComPort& port) {
    for (int i = 0; i < kPacedAttempts; ++i) {
        if (nextIs(port, kAck)) return 0;
        (void)port.readByte();
    }
    return 1;
}

// Rule Offset: two bytes for the older generation, five for the newer.
int offsetRule(ComPort& port, int typeCode) {
    if (nextIs(port, kAck)) return 0;
    if (nextIs(port, kAck)) return 0;
    if (!isNewer(typeCode)) return 1;
    for (int i = 0; i < kOffsetExtraReads; ++i) {
        if (nextIs(port, kAck)) return 0;
    }
    return 1;
}

// A command acknowledged by the Standard rule.
int standardCommand(ComPort& port, int typeCode, std::string_view text) {
    port.flushInput();
    send(port, text);
    return standardRule(port, typeCode);
}

char sign(int flag) {
    return flag != 0 ? '+' : '-';
}

// The zero or span command of the older generation: letter, channel and ';' (except for
// a single-channel type 1), the value, CR; rule Short.
int olderChannelValue(ComPort& port, char letter, int typeCode, int channelCount, int channel,
                      float value) {
    std::string cmd(1, letter);
    if (!(typeCode == 1 && channelCount == 1)) cmd += channelDigits(channel + 1) + ';';
    cmd += fixedDecimal(value, 2);
    cmd += static_cast<char>(kCR);
    port.flushInput();
    send(port, cmd);
    return shortRule(port, kAck);
}

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    // Room for the largest double written in full, its sign and the decimals.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

int ChangeDeviceUnit(ComPort& port, Clock& clock, int typeCode, int fahrenheit) {
    const char cmd[] = {'u', fahrenheit != 0 ? 'f' : 'c', static_cast<char>(kCR)};
    port.flushInput();
    send(port, std::string_view(cmd, sizeof cmd));
    if (!isNewer(typeCode)) return shortRule(port, kAck);
    port.writeByte(kLF);
    if (lastOfIs(port, 3, kAck)) return 0;
    port.writeByte(kLF);
    return shortRule(port, kAck);
}

int ChangeDeviceSpeed(ComPort& port, Clock& clock, int typeCode, int setting) {
    const char cmd[] = {'q', sign(setting), static_cast<char>(kCR)};
    return standardCommand(port, typeCode, std::string_view(cmd, sizeof cmd));
}

int ChangeDevicekbd(ComPort& port, Clock& clock, int typeCode, int setting) {
    const char cmd[] = {'l', sign(setting), static_cast<char>(kCR)};
    return standardCommand(port, typeCode, std::string_view(cmd, sizeof cmd));
}

int ChangeDeviceCalib(ComPort& port, Clock& clock, int typeCode, int on) {
    const char cmd[] = {'n', '+', on != 0 ? 'o' : 'e', static_cast<char>(kCR)};
    return standardCommand(port, typeCode, std::string_view(cmd, sizeof cmd));
}

int ChangeDeviceAout(ComPort& port, Clock& clock, int typeCode, int mode) {
    const char digit = mode == 0 ? '0' : (mode == 1 ? '1' : '2');
    const char cmd[] = {'o', digit, static_cast<char>(kCR)};
    return standardCommand(port, typeCode, std::string_view(cmd, sizeof cmd));
}

int ChangeDeviceWtune(ComPort& port, Clock& clock, int typeCode, int on) {
    const char cmd[] = {'w', 't', 'u', 'n', 'e', sign(on), static_cast<char>(kCR)};
    port.flushInput();
    send(port, std::string_view(cmd, sizeof cmd));
    if (lastOfIs(port, 3, kWtuneAck)) return 0;
    return nextIs(port, kWtuneAck) ? 0 : 1;
}

int ChangeDeviceGskip(ComPort& port, Clock& clock, int typeCode, int n) {
    const char cmd[] = {
        'g', 's', 'k', 'i', 'p', static_cast<char>('0' + n), static_cast<char>(kCR)};
    port.flushInput();
    send(port, std::string_view(cmd, sizeof cmd));
    return shortRule(port, kGskipAck);
}

int ChangeChEn(ComPort& port, Clock& clock, int typeCode, int channel, int enable) {
    std::string cmd = "e";
    if (enable == 0) cmd += '-';
    cmd += channelDigits(channel + 1);
    cmd += static_cast<char>(kCR);
    return standardCommand(port, typeCode, cmd);
}

int ChangeChZero(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                 float value) {
    if (!isNewer(typeCode)) {
        return olderChannelValue(port, 'z', typeCode, channelCount, channel, value);
    }
    // Six decimals, except that a whole number goes out with two.
    std::string cmd =
        "z" + channelDigits(channel + 1) + ';' + fixedDecimal(value, 6) + static_cast<char>(kCR);
    cmd = string_replace(cmd, ".000000", ".00");
    port.flushInput();
    send(port, cmd);
    port.writeByte(kCR);
    port.writeByte(kLF);
    return pacedRule(port);
}

int ChangeChSpan(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                 float value) {
    if (!isNewer(typeCode)) {
        return olderChannelValue(port, 's', typeCode, channelCount, channel, value);
    }
    const std::string cmd =
        "s" + channelDigits(channel + 1) + ';' + fixedDecimal(value, 2) + static_cast<char>(kCR);
    port.flushInput();
    // The newer Instruments take this command only at a slow pace.
    for (const char c : cmd) {
        port.writeByte(static_cast<std::uint8_t>(c));
        clock.delay(seconds(0.01));
    }
    return pacedRule(port);
}

int ChangeChOffset(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                   int omitValue, float value) {
    std::string cmd = "f";
    if (channelCount > 1) cmd += channelDigits(channel);
    if (omitValue == 0) {
        if (channelCount > 1) cmd += ';';
        cmd += fixedDecimal(value, 2);
    }
    cmd += static_cast<char>(kCR);
    if (typeCode == 17 || typeCode == 25) cmd += static_cast<char>(kLF);
    port.flushInput();
    send(port, cmd);
    return offsetRule(port, typeCode);
}

}  // namespace tvx
