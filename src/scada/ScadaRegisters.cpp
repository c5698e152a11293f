/*
 * Computes Modbus answers from an image and a request context passed in, keeping no state and
 * taking no lock. answerScadaRequest picks a handler by function code; the handler checks the
 * request, then builds either an exception or a full response. Reads first turn the image into 64
 * channel values through scadaChannel and then look up each address. Writes change nothing
 * themselves: they return the acknowledgements for the caller to carry out. The addresses stand in
 * the block tables, in the two lookup functions and in scadaPoints, so all of these must change
 * together.
 */
#include "scada/ScadaRegisters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "model/Readings.h"

namespace tvx {

namespace {

constexpr std::uint8_t kReadDiscreteInputs = 0x02;
constexpr std::uint8_t kReadInputRegisters = 0x04;
constexpr std::uint8_t kWriteSingleCoil = 0x05;
constexpr std::uint8_t kWriteMultipleCoils = 0x0F;

constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;

// With these limits the data of one PDU stays at or below 250 bytes (125 registers x 2, 2000 / 8),
// so the byte count fits its single byte.
constexpr int kMaxRegisters = 125;
constexpr int kMaxInputs = 2000;
constexpr int kMaxCoils = 1968;

struct Block {
    int first;
    int count;
};
// The gaps between blocks are not readable. A block wider than the lookup behind it would let
// inputRegister or discreteInput run with an address they do not expect.
constexpr Block kRegisterBlocks[] = {{0, 128}, {200, 64}, {300, 64}, {400, 7}};
constexpr Block kInputBlocks[] = {{0, 64}, {100, 64}, {200, 64}, {300, 64}, {400, 64}, {500, 4}};
constexpr Block kCoilBlocks[] = {{0, 65}};

// The sum is done in int, so 65535 + 2000 cannot wrap. Registers 126 and 127 fit the first block
// (126 + 2 = 128); 127 with a count of 2 ends at 129 and fails.
template <std::size_t N>
bool inOneBlock(const Block (&blocks)[N], int first, int count) {
    for (const Block& b : blocks)
        if (first >= b.first && first + count <= b.first + b.count) return true;
    return false;
}

// Modbus sends the high byte first. There is no bounds check here: callers compare the PDU's size
// before they read a word.
std::uint16_t word(std::span<const std::uint8_t> pdu, std::size_t at) {
    return static_cast<std::uint16_t>((pdu[at] << 8) | pdu[at + 1]);
}

// The set top bit marks an exception: function 0x04 comes back as 0x84, followed by the code.
ScadaAnswer exception(std::uint8_t function, std::uint8_t code) {
    return {{static_cast<std::uint8_t>(function | 0x80), code}, {}};
}

// The comparison is exact, so a reading that only lies near a marker still counts as a
// temperature.
bool isMarker(float v) {
    return v == kNoReadingYet || v == kChannelSilent;
}

// The two words of a 32-bit value in the configured order.
std::array<std::uint16_t, 2> words(std::uint32_t value, WordOrder order) {
    // 20.5 as float32 is 0x41A40000: Big gives 0x41A4, 0x0000 and the other order gives 0x0000,
    // 0x41A4.
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xffff);
    return order == WordOrder::Big ? std::array{high, low} : std::array{low, high};
}

// Expects an address that inOneBlock accepted. Each register is worked out alone, so a request may
// begin or end in the middle of a 32-bit value.
std::uint16_t inputRegister(const ScadaImage& image, const std::array<ScadaChannel, 64>& ch,
                            const ScadaRequestContext& context, int address) {
    // Two registers per channel: address 5 is item 2, channel 3, and the second of its words.
    if (address < 128) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(ch[address / 2].temperature);
        return words(bits, context.wordOrder)[address % 2];
    }
    // The cast keeps the two's complement bits: -50 (-5.0 degrees) goes out as 0xFFCE.
    if (address >= 200 && address < 264)
        return static_cast<std::uint16_t>(ch[address - 200].tenths);
    if (address >= 300 && address < 364) return ch[address - 300].state;
    switch (address) {
        case 400:
            return context.heartbeat;
        case 401:
            return static_cast<std::uint16_t>(image.mode);
        case 402:
            return static_cast<std::uint16_t>(image.instruments);
        case 403:
            // Saturates, since a plain cast would turn 65536 alarms into 0.
            return static_cast<std::uint16_t>(std::min(image.activeAlarms, 65535));
        case 404:
            return static_cast<std::uint16_t>(std::min(image.unacknowledgedAlarms, 65535));
        case 405:
        case 406: {
            const auto seconds = static_cast<std::uint32_t>(
                image.newestRecordMs > 0 ? image.newestRecordMs / 1000 : 0);
            return words(seconds, context.wordOrder)[address - 405];
        }
        default:
            return 0;
    }
}

// Expects a checked address: the remainder below can reach 99, and only the block table keeps it
// within the 64 channels.
bool discreteInput(const ScadaImage& image, const std::array<ScadaChannel, 64>& ch, int address) {
    if (address >= 500) {
        switch (address) {
            case 500:
                return image.acquiring;
            case 501:
                return image.dataLogRunning;
            case 502:
                return image.activeAlarms > 0;
            default:
                for (const ScadaChannel& c : ch)
                    if (c.fault) return true;
                return false;
        }
    }
    // The hundreds choose the bit and the rest the channel: 237 is the fault bit of item 37,
    // channel 38.
    const ScadaChannel& c = ch[address % 100];
    switch (address / 100) {
        case 0:
            return c.high;
        case 1:
            return c.low;
        case 2:
            return c.fault;
        case 3:
            return c.rise;
        default:
            return c.unacknowledged;
    }
}

// Done once per request, so a long read does not derive the same channel again for each register
// or bit.
std::array<ScadaChannel, 64> allChannels(const ScadaImage& image) {
    std::array<ScadaChannel, 64> out{};
    for (int n = 1; n <= kScadaChannels; ++n) out[n - 1] = scadaChannel(image, n);
    return out;
}

ScadaAnswer readRegisters(const ScadaImage& image, const ScadaRequestContext& context,
                          std::span<const std::uint8_t> pdu) {
    // Function, address and count make exactly 5 bytes. This test must precede word(); pdu[0]
    // exists because answerScadaRequest turns empty requests away.
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue);
    const int first = word(pdu, 1);
    const int count = word(pdu, 3);
    // The count is judged before the address, so a count of 0 at an unmapped address gives 03, not
    // 02.
    if (count < 1 || count > kMaxRegisters) return exception(pdu[0], kIllegalValue);
    if (!inOneBlock(kRegisterBlocks, first, count)) return exception(pdu[0], kIllegalAddress);
    const auto ch = allChannels(image);
    ScadaAnswer a;
    a.pdu.reserve(2 + 2 * static_cast<std::size_t>(count));
    a.pdu.push_back(pdu[0]);
    a.pdu.push_back(static_cast<std::uint8_t>(2 * count));
    for (int i = 0; i < count; ++i) {
        const std::uint16_t v = inputRegister(image, ch, context, first + i);
        // Bytes within a register go high first in either word order; the setting swaps whole
        // registers only.
        a.pdu.push_back(static_cast<std::uint8_t>(v >> 8));
        a.pdu.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
    return a;
}

ScadaAnswer readInputs(const ScadaImage& image, std::span<const std::uint8_t> pdu) {
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue);
    const int first = word(pdu, 1);
    const int count = word(pdu, 3);
    if (count < 1 || count > kMaxInputs) return exception(pdu[0], kIllegalValue);
    if (!inOneBlock(kInputBlocks, first, count)) return exception(pdu[0], kIllegalAddress);
    const auto ch = allChannels(image);
    ScadaAnswer a;
    // Rounds up to whole bytes: 10 inputs take (10 + 7) / 8 = 2, and the six spare bits stay 0
    // from the assign.
    const int bytes = (count + 7) / 8;
    a.pdu.assign(2 + static_cast<std::size_t>(bytes), 0);
    a.pdu[0] = pdu[0];
    a.pdu[1] = static_cast<std::uint8_t>(bytes);
    // The first input is the lowest bit of the first data byte; the ninth (i = 8) is bit 0 of
    // pdu[3].
    for (int i = 0; i < count; ++i)
        if (discreteInput(image, ch, first + i))
            a.pdu[2 + static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1 << (i % 8));
    return a;
}

ScadaAnswer writeCoil(const ScadaRequestContext& context, std::span<const std::uint8_t> pdu) {
    // Tested first, so with writes off even a malformed write is answered as an unsupported
    // function.
    if (!context.allowWrites) return exception(pdu[0], kIllegalFunction);
    if (pdu.size() != 5) return exception(pdu[0], kIllegalValue);
    const int address = word(pdu, 1);
    const std::uint16_t value = word(pdu, 3);
    // A single coil has just two legal values, 0xFF00 for on and 0x0000 for off.
    if (value != 0xFF00 && value != 0x0000) return exception(pdu[0], kIllegalValue);
    if (!inOneBlock(kCoilBlocks, address, 1)) return exception(pdu[0], kIllegalAddress);
    ScadaAnswer a;
    a.pdu.assign(pdu.begin(), pdu.end());  // the echo
    // The coil's address doubles as the acknowledgement number. Writing off gets the normal echo
    // but asks for nothing.
    if (value == 0xFF00) a.acknowledge.push_back(address);
    return a;
}

ScadaAnswer writeCoils(const ScadaRequestContext& context, std::span<const std::uint8_t> pdu) {
    if (!context.allowWrites) return exception(pdu[0], kIllegalFunction);
    // The byte count at pdu[5] may be read only once six bytes are known to be there.
    if (pdu.size() < 6) return exception(pdu[0], kIllegalValue);
    const int first = word(pdu, 1);
    const int count = word(pdu, 3);
    const int bytes = pdu[5];
    // Count, byte count and real length must agree, which keeps the bit loop inside the PDU. All
    // 65 coils need 9 data bytes, a PDU of 15.
    if (count < 1 || count > kMaxCoils || bytes != (count + 7) / 8 ||
        pdu.size() != 6 + static_cast<std::size_t>(bytes))
        return exception(pdu[0], kIllegalValue);
    if (!inOneBlock(kCoilBlocks, first, count)) return exception(pdu[0], kIllegalAddress);
    ScadaAnswer a;
    // The response repeats function, first address and count, without the byte count or data.
    a.pdu.assign(pdu.begin(), pdu.begin() + 5);
    // With first = 1 and a data byte of 0x05, bits 0 and 2 are set, so channels 1 and 3 are
    // acknowledged. Coil 0 and single channels may appear in the same list.
    for (int i = 0; i < count; ++i)
        if ((pdu[6 + static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1)
            a.acknowledge.push_back(first + i);
    return a;
}

}  // namespace

// Zeros would mislead here: 0 is a valid temperature, and index 0 would point every channel at the
// first slot.
ScadaImage::ScadaImage() {
    readings.fill(kNoReadingYet);
    slotIndex.fill(-1);
}

// Begins as "no such channel" and returns that for a number outside 1..64 as well as for an
// unmapped one.
ScadaChannel scadaChannel(const ScadaImage& image, int globalChannel) {
    ScadaChannel c{std::numeric_limits<float>::quiet_NaN(),
                   std::numeric_limits<std::int16_t>::min(), 5};
    const int k = globalChannel >= 1 && globalChannel <= kScadaChannels
                      ? image.slotIndex[static_cast<std::size_t>(globalChannel - 1)]
                      : -1;
    if (k < 0) return c;
    const float v = image.readings[static_cast<std::size_t>(k)];
    const ChannelAlarms& alarms = image.alarms[static_cast<std::size_t>(k)];
    c.high = alarms.active[static_cast<std::size_t>(AlarmKind::High)];
    c.low = alarms.active[static_cast<std::size_t>(AlarmKind::Low)];
    // A silent channel, and every channel of an Instrument that stopped answering, reads
    // the silent marker: that is its sensor fault. (Rate-of-rise alarms are not decided
    // by the alarm center yet: their bits read 0.)
    c.fault = v == kChannelSilent;
    c.rise = false;
    c.unacknowledged = alarms.unacknowledged > 0;
    // The order sets the priority, as state holds one value: a channel with both high and low
    // alarms shows 1, while its two bits still show both.
    if (c.fault) {
        c.state = 3;
    } else if (v == kNoReadingYet) {
        c.state = 4;
    } else if (c.high) {
        c.state = 1;
    } else if (c.low) {
        c.state = 2;
    } else {
        c.state = 0;
    }
    // A marker, an infinity or a NaN leaves the "none" values in place.
    if (!isMarker(v) && std::isfinite(v)) {
        c.temperature = v;
        // 21.37 becomes 213.7 and then 214. The lower bound is -32767 because -32768 means no
        // value; clamping before the cast keeps it in range.
        const double tenths = std::round(static_cast<double>(v) * 10.0);
        c.tenths = static_cast<std::int16_t>(std::clamp(tenths, -32767.0, 32767.0));
    }
    return c;
}

ScadaAnswer answerScadaRequest(const ScadaImage& image, const ScadaRequestContext& context,
                               std::span<const std::uint8_t> pdu) {
    // Without a function code there is nothing to answer, so the PDU stays empty.
    if (pdu.empty()) return {};
    switch (pdu[0]) {
        case kReadInputRegisters:
            return readRegisters(image, context, pdu);
        case kReadDiscreteInputs:
            return readInputs(image, pdu);
        case kWriteSingleCoil:
            return writeCoil(context, pdu);
        case kWriteMultipleCoils:
            return writeCoils(context, pdu);
        default:
            return exception(pdu[0] & 0x7f, kIllegalFunction);
    }
}

// A 32-bit value is listed once, at its first register: 405 stands for 406 too.
std::vector<ScadaPoint> scadaPoints() {
    using T = ScadaTable;
    std::vector<ScadaPoint> p;
    const auto n = [](int channel) { return "CH " + std::to_string(channel); };
    for (int c = 1; c <= kScadaChannels; ++c)
        p.push_back({2 * (c - 1), T::InputRegister, "float32", c,
                     n(c) + " temperature (NaN: no reading, silent or no such channel)"});
    for (int c = 1; c <= kScadaChannels; ++c)
        p.push_back({199 + c, T::InputRegister, "int16", c,
                     n(c) + " temperature x 10 (-32768: no reading, silent or no such channel)"});
    for (int c = 1; c <= kScadaChannels; ++c)
        p.push_back({299 + c, T::InputRegister, "uint16", c,
                     n(c) + " state (0 normal, 1 high alarm, 2 low alarm, 3 sensor fault, "
                            "4 no reading yet, 5 no such channel)"});
    p.push_back({400, T::InputRegister, "uint16", 0, "heartbeat (+1 every second)"});
    p.push_back({401, T::InputRegister, "uint16", 0,
                 "operating mode (0 starting, 1 no Instrument, 2 configuration, 3 acquisition)"});
    p.push_back({402, T::InputRegister, "uint16", 0, "Instrument count"});
    p.push_back({403, T::InputRegister, "uint16", 0, "active alarms"});
    p.push_back({404, T::InputRegister, "uint16", 0, "unacknowledged alarms"});
    p.push_back({405, T::InputRegister, "uint32", 0, "time of the newest record (UNIX seconds)"});
    const char* bitNames[] = {"high alarm", "low alarm", "sensor fault", "rate-of-rise alarm",
                              "unacknowledged alarm"};
    // The order of bitNames must match the cases in discreteInput: b = 2 with channel 1 is address
    // 200, a sensor fault.
    for (int b = 0; b < 5; ++b)
        for (int c = 1; c <= kScadaChannels; ++c)
            p.push_back({100 * b + c - 1, T::DiscreteInput, "bool", c, n(c) + " " + bitNames[b]});
    p.push_back({500, T::DiscreteInput, "bool", 0, "acquiring"});
    p.push_back({501, T::DiscreteInput, "bool", 0, "data log running"});
    p.push_back({502, T::DiscreteInput, "bool", 0, "any alarm active"});
    p.push_back({503, T::DiscreteInput, "bool", 0, "any fault active"});
    p.push_back({0, T::Coil, "bool", 0, "write 1: acknowledge all alarms (allow_writes=true)"});
    for (int c = 1; c <= kScadaChannels; ++c)
        p.push_back({c, T::Coil, "bool", c,
                     "write 1: acknowledge the alarms of " + n(c) + " (allow_writes=true)"});
    return p;
}

// Descriptions are quoted because some contain commas. They hold no quote marks, so nothing is
// escaped; a new one with a quote mark would need it.
std::string scadaRegisterMapCsv() {
    std::string out = "address,table,type,channel,description\n";
    for (const ScadaPoint& p : scadaPoints()) {
        const char* table = p.table == ScadaTable::InputRegister   ? "input register"
                            : p.table == ScadaTable::DiscreteInput ? "discrete input"
                                                                   : "coil";
        out += std::to_string(p.address) + "," + table + "," + p.type + "," +
               (p.channel > 0 ? std::to_string(p.channel) : std::string()) + ",\"" + p.description +
               "\"\n";
    }
    return out;
}

}  // namespace tvx
