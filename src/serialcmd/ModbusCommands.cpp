/*
 * Reads and writes an Instrument's Modbus settings with short text commands sent one byte at a
 * time. Both functions flush the input queue first, so that the answer is not mixed with older
 * bytes. Reading skips a fixed-size preamble, finds a marker in the next bytes and picks the
 * values from fixed places after it; writing looks for one word in the answer. Searches cover just
 * the bytes that arrived, never the zero filling of the buffers.
 */
#include "serialcmd/ModbusCommands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

constexpr int kNewerGeneration = 17;
constexpr std::size_t kPreambleSize = 50;
constexpr std::size_t kReplySize = 74;
constexpr std::size_t kWriteAnswerSize = 40;
constexpr std::string_view kMarker = "is mb:";
constexpr std::string_view kAccepted = "Modbus";
// Places counted from the 'i' of the marker.
constexpr std::size_t kFirstComma = 7;
constexpr std::size_t kBaudAt = 8;
constexpr std::size_t kSecondComma = 9;
constexpr std::size_t kStopAt = 10;
constexpr std::size_t kThirdComma = 11;
constexpr std::size_t kAddressAt = 12;
// An address is read as digits; beyond this value more digits change nothing (it is
// already out of range).
constexpr int kAddressCeiling = 1000;

// Reads up to dest.size() bytes; the count that came (a device error counts as none).
std::size_t readSome(ComPort& port, std::span<std::uint8_t> dest) {
    const int got = port.read(dest);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

void sendByteByByte(ComPort& port, std::string_view text) {
    for (char c : text) port.writeByte(static_cast<std::uint8_t>(c));
}

}  // namespace

ModbusReadResult ReadMBConfig(ComPort& port, Clock& clock, int typeCode, char& mode, char& baudCode,
                              char& stopCode, int& address) {
    port.flushInput();
    std::string command = "mb:x\r";
    if (typeCode >= kNewerGeneration) command += '\r';
    sendByteByByte(port, command);

    clock.delay(seconds(0.2));
    std::array<std::uint8_t, kPreambleSize> preamble{};
    // The preamble's content is not looked at, but all 50 bytes must be consumed so that the next
    // read starts at the reply.
    if (readSome(port, preamble) < kPreambleSize) return ModbusReadResult::ShortPreamble;

    clock.delay(seconds(0.2));
    std::array<std::uint8_t, kReplySize> reply{};
    const std::span<const std::uint8_t> got(reply.data(), readSome(port, reply));
    const auto marker = std::search(got.begin(), got.end(), kMarker.begin(), kMarker.end());
    if (marker == got.end()) return ModbusReadResult::NoMarker;

    // Only bytes that arrived count: a reply cut short before the address is malformed.
    const auto text = got.subspan(static_cast<std::size_t>(marker - got.begin()));
    // The length test comes first because it makes the indexing after it valid. In "is
    // mb:0,3,1,17" the commas stand at 7, 9 and 11, the baud code '3' at 8, the stop code '1' at
    // 10, and the address starts at 12.
    if (text.size() <= kAddressAt || text[kFirstComma] != ',' || text[kSecondComma] != ',' ||
        text[kThirdComma] != ',') {
        return ModbusReadResult::BadLayout;
    }

    // The mode is set to '0' whatever character the reply holds at place 6.
    mode = '0';
    baudCode = static_cast<char>(text[kBaudAt]);
    stopCode = static_cast<char>(text[kStopAt]);
    int value = 0;
    for (std::size_t i = kAddressAt; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The ceiling keeps a long run of digits from overflowing the int: "99999" goes 9, 99,
        // 999, 1000, 1000 and is later refused as out of range.
        value = std::min(value * 10 + (text[i] - '0'), kAddressCeiling);
    }
    address = value;

    // The checks run in this order, so when several values are bad the baud code is reported
    // first.
    if (baudCode < '0' || baudCode > '4') return ModbusReadResult::BadBaud;
    if (stopCode < '0' || stopCode > '2') return ModbusReadResult::BadStop;
    if (address < kMBMinAddress || address > kMBMaxAddress) return ModbusReadResult::BadAddress;
    return ModbusReadResult::Ok;
}

ModbusWriteResult WriteMBConfig(ComPort& port, char /*mode*/, char baudCode, char stopCode,
                                int address) {
    // No clock is involved: the wait for the answer is just the read's own time-out. The codes and
    // the address go out as given, so the caller must pass values in range.
    port.flushInput();
    std::string command = "mb:0,";
    command += baudCode;
    command += ',';
    command += stopCode;
    command += ',';
    command += std::to_string(address);
    command += static_cast<char>(kCR);
    sendByteByByte(port, command);

    std::array<std::uint8_t, kWriteAnswerSize> answer{};
    const std::size_t got = readSome(port, answer);
    // A time-out or device error gives zero bytes, in which the word cannot be found, so it ends
    // as NotAccepted too.
    return contains(std::span<const std::uint8_t>(answer.data(), got), kAccepted)
               ? ModbusWriteResult::Ok
               : ModbusWriteResult::NotAccepted;
}

}  // namespace tvx
