// The simulated Instrument's protocol engine, driven without any transport and on its own
// virtual time. These tests hold the simulator to the Instrument's side of the protocol,
// so that the program's tests against it mean something.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ByteText.h"
#include "instrument-sim/Crc16Umts.h"
#include "instrument-sim/InstrumentMemory.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/SimInstrument.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

using test::bytes;

// The left operand arrives by value and the right one is appended to that copy, so a chain such as
// bytes("^~") + Bytes{2, 0x0D} builds a command without changing a named block used in it.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The CR escape of a written block, written here independently of the simulator.
Bytes escapeCr(const Bytes& block) {
    Bytes out;
    for (std::uint8_t b : block) {
        // A raw 0x0D would end the command line in the middle of a block, so it goes out as the
        // four characters ^%_a. Everything else, a lone '^' included, is copied as it is. A block
        // of 128 bytes with three CRs therefore travels as 137 bytes.
        if (b == 0x0D) {
            for (char c : std::string_view("^%_a")) out.push_back(static_cast<std::uint8_t>(c));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// Virtual time stands still between the two calls, so the result holds what the simulator answers
// at once. Streamed records need a tick() and a takeOutput() of their own. Where the result is
// discarded, the call also empties the acknowledgement out of the output, so that later checks see
// the stream alone.
Bytes talk(SimInstrument& sim, const Bytes& command) {
    sim.consume(command);
    return sim.takeOutput();
}

// Sets only the identity; the other settings keep the defaults of InstrumentProfile. Tests put
// faults, temperature sources and periods on the returned profile before they build a
// SimInstrument from it.
InstrumentProfile makeProfile(int type, int channels, std::string serial = "SIM-0042") {
    InstrumentProfile profile;
    profile.typeCode = type;
    profile.channelCount = channels;
    profile.serialNumber = std::move(serial);
    profile.calibDate = "23/11/02";
    return profile;
}

// The channel goes out as one raw byte counted from 0, not as a digit. Channel 13 thus sends 0x0D
// twice: the first is the argument, the second ends the command. A full reply is '~' and 116 block
// bytes, 117 in all.
Bytes readChannel(SimInstrument& sim, int channel) {
    return talk(sim, bytes("^~") + Bytes{static_cast<std::uint8_t>(channel), 0x0D});
}

// Reads a byte stream the way the program's temperature reader does: the four-step byte
// filter, records closed by 'C' or 'F', the channel read from position 2 and the
// temperature from position 6 (one-digit channel, ';' at 3) or 7. Returns the last value
// seen per channel (1-based).
std::map<int, double> readLikeTheProgram(const Bytes& stream) {
    std::map<int, double> values;
    std::string frame;
    std::size_t i = 0;
    // Bytes are unsigned, so a data byte 0xFF comes back as 255 and cannot be taken for the -1
    // that marks the end. The filter steps may run into the end in the middle of a record; the b <
    // 0 check then leaves the loop.
    const auto next = [&]() -> int { return i < stream.size() ? stream[i++] : -1; };
    while (i < stream.size()) {
        int b = next();
        // Each step drops at most one byte, and the order matters. For "\r\n 1;   45.10C" the
        // first step takes the CR, the two in the middle find nothing, and the last takes the LF,
        // so the first byte kept is the blank before the channel.
        if (b == '\r') b = next();
        if (b == '*') b = next();
        if (b == '\r') b = next();
        if (b == '\n') b = next();
        if (b < 0) break;
        if (b == 'C' || b == 'F') {
            // A shorter frame is noise or a torn record. The length check also keeps frame[3] and
            // the start positions 6 and 7 inside the string.
            if (frame.size() > 10) {
                const int ch = std::atoi(frame.c_str() + 2);
                if (ch >= 1 && ch <= 16)
                    values[ch] = std::strtod(frame.c_str() + (frame[3] == ';' ? 6 : 7), nullptr);
            }
            frame.clear();
        }
        // The closing letter is pushed after the clear and becomes position 0 of the next frame:
        // "C 1;   45.10" has its channel at 2 and ';' at 3, "C 12;  -12.30" has its sign at 7. The
        // first record of a stream has no such letter in front, so position 2 holds ';', atoi
        // gives 0 and the record is dropped.
        frame.push_back(static_cast<char>(b));
    }
    return values;
}

TEST(SimInstrument, crcMatchesTheUmtsCheckValue) {
    // 0xFEE8 is the published check value of CRC-16/UMTS for these nine digits. The all-zero block
    // pins the start value: with a start of 0 and no final inversion, zeros give 0.
    EXPECT_EQ(instrumentCrc16(bytes("123456789")), 0xFEE8);
    EXPECT_EQ(instrumentCrc16(Bytes(96, 0)), 0);
}

TEST(SimInstrument, wakeUpCrGetsAPromptAndLeadingLfIsIgnored) {
    SimInstrument sim(makeProfile(17, 8));
    // A CR alone is an empty command and is answered with the prompt.
    EXPECT_EQ(talk(sim, bytes("\r")), bytes(SimInstrument::kPrompt));
    // The LF that newer generations send after a CR must not spoil the next command.
    const Bytes reply = talk(sim, bytes("\n^}\r"));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], '}');
}

TEST(SimInstrument, configReadEchoesThenSendsTheRawBlockWithIdentity) {
    SimInstrument sim(makeProfile(17, 8, "DEMO-0001"));
    const Bytes reply = talk(sim, bytes("^}\r"));
    // The reply is the command letter and 128 block bytes with nothing after them. The size is
    // asserted, not just expected, because the checks below index into the block.
    ASSERT_EQ(reply.size(), 1u + 128u);
    EXPECT_EQ(reply[0], '}');
    const std::uint8_t* block = reply.data() + 1;
    EXPECT_EQ(block[0], 17);  // TypeCode
    EXPECT_EQ(block[1], 8);   // ChannelCount
    EXPECT_EQ(block[3], 1);   // ModeFlags default
    EXPECT_EQ(block[6], 0);   // Unit: Celsius
    EXPECT_EQ(block[8], 125);
    EXPECT_EQ(block[11], 1);  // Speed default
    EXPECT_EQ(InstrumentMemory::readInt32(std::span(block, 128), 24), 30050);
    // The comparison reads up to a NUL, so both identity texts must be terminated inside the
    // block. The serial number starts at 96 and the date at 112, which leaves 15 characters and
    // the NUL for the serial number.
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 96), "DEMO-0001");
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 112), "23/11/02");
    // Reads are not escaped: raw CR bytes travel as they are.
    EXPECT_NE(std::find(block, block + 128, 0x0D), block + 128);
}

TEST(SimInstrument, noFirstEchoFaultSilencesOnlyTheFirstConfigRead) {
    InstrumentProfile profile = makeProfile(7, 4);
    profile.faults.noFirstEcho = true;
    SimInstrument sim(profile);
    // The fault swallows the whole first reply, block included, and not just the echo. The second
    // read must be complete, which shows that the fault is used up after one read.
    EXPECT_TRUE(talk(sim, bytes("^}\r")).empty());
    const Bytes second = talk(sim, bytes("^}\r"));
    ASSERT_EQ(second.size(), 129u);
    EXPECT_EQ(second[0], '}');
}

TEST(SimInstrument, escapedConfigWriteIsStoredAndReadBackUnchanged) {
    SimInstrument sim(makeProfile(17, 8));
    Bytes block(128);
    // 7 is odd, so the products modulo 256 do not repeat within 128 positions and a block stored
    // one byte off would show. The pattern itself also gives a CR at index 75: 525 - 512 = 13.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    block[0] = 17;
    block[10] = 0x0D;
    block[11] = '^';  // an unescaped '^' in the data stays a data byte
    // '^' and '%' are the first half of the CR escape. The next byte is 13 * 7 = 91, not '_', so
    // the sequence breaks off and both bytes must be stored as they came.
    block[12] = '%';
    block[90] = 0x0D;
    // A CR in the last position puts its escape directly before the real CR that ends the command,
    // so the simulator has to tell the two apart.
    block[127] = 0x0D;

    EXPECT_EQ(talk(sim, bytes("^{") + escapeCr(block) + bytes("\r")), Bytes{'{'});
    EXPECT_EQ(talk(sim, bytes("^}\r")), Bytes{'}'} + block);

    // A block of the wrong length is refused and leaves the memory alone.
    const Bytes refused = talk(sim, bytes("^{") + Bytes(100, 1) + bytes("\r"));
    // A refusal is one byte that differs from the command letter. The test leaves open which byte
    // it is, as only the difference tells the sender that the write failed.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0], '{');
    EXPECT_EQ(talk(sim, bytes("^}\r")), Bytes{'}'} + block);
}

TEST(SimInstrument, channelBlocksCarryValidChecksumsAndDistinctCalibration) {
    SimInstrument sim(makeProfile(17, 16));
    std::set<std::int32_t> zeros, spans, offsets;
    for (int ch = 0; ch < 16; ++ch) {  // channel 13 travels as a raw CR byte
        const Bytes reply = readChannel(sim, ch);
        ASSERT_EQ(reply.size(), 1u + 116u) << "channel " << ch;
        EXPECT_EQ(reply[0], '~');
        const std::span<const std::uint8_t> block(reply.data() + 1, 116);
        // The checksum lies low byte first at 4 and 5 and covers the 96 bytes from 20 to the end.
        // The bytes before 20, the checksum itself among them, are outside it.
        const auto crc = static_cast<std::uint16_t>(block[4] | block[5] << 8);
        EXPECT_EQ(crc, instrumentCrc16(block.subspan(20))) << "channel " << ch;
        // An all-zero covered part would have the valid checksum 0, so the check for a value other
        // than 0 makes sure there is real content behind it.
        EXPECT_NE(crc, 0);
        EXPECT_EQ(block[0] & 1, 1);
        // Equal values collapse in a set, so 16 entries at the end prove that no two channels
        // share a value. A program that mixes up channels then shows it in its results.
        zeros.insert(InstrumentMemory::readInt32(block, 8));
        spans.insert(InstrumentMemory::readInt32(block, 12));
        offsets.insert(InstrumentMemory::readInt32(block, 16));
    }
    EXPECT_EQ(zeros.size(), 16u);
    EXPECT_EQ(spans.size(), 16u);
    EXPECT_EQ(offsets.size(), 16u);
}

TEST(SimInstrument, channelWriteIsAcceptedOnlyWithAGoodChecksum) {
    SimInstrument sim(makeProfile(17, 16));
    for (int ch : {2, 13}) {  // 13: the channel byte itself is 0x0D
        const Bytes original = readChannel(sim, ch);
        Bytes block(original.begin() + 1, original.end());
        InstrumentMemory::writeInt32(block, 16, -4321);  // Offset: not covered by the Crc
        // Puts a CR inside the covered part so that the write needs the escape.
        block[40] = 0x0D;
        // Adding 1 changes the byte whatever it held, with 255 wrapping to 0, so the block written
        // surely differs from the one already stored.
        block[41] = static_cast<std::uint8_t>(block[41] + 1);
        // The checksum is taken after the changes at 40 and 41, because both are covered. Storing
        // it at 4 and 5 does not alter it again.
        const std::uint16_t crc = instrumentCrc16(std::span(block).subspan(20));
        block[4] = static_cast<std::uint8_t>(crc & 0xFF);
        block[5] = static_cast<std::uint8_t>(crc >> 8);
        // The escape comes last: the checksum holds for the plain block, and a checksum byte that
        // happens to be 0x0D must be escaped as well. The channel byte stays outside escapeCr and
        // goes out raw, even as 13.
        const Bytes command =
            bytes("^|") + Bytes{static_cast<std::uint8_t>(ch)} + escapeCr(block) + bytes("\r");
        EXPECT_EQ(talk(sim, command), Bytes{'|'}) << "channel " << ch;
        EXPECT_EQ(readChannel(sim, ch), Bytes{'~'} + block) << "channel " << ch;

        Bytes corrupt = block;
        // Flipping one bit surely changes the byte, and a CRC detects every single-bit error, so
        // this block cannot pass by chance.
        corrupt[100] ^= 0x01;  // covered byte changed, Crc left as it was
        const Bytes bad = talk(sim, bytes("^|") + Bytes{static_cast<std::uint8_t>(ch)} +
                                        escapeCr(corrupt) + bytes("\r"));
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_NE(bad[0], '|');
        EXPECT_EQ(readChannel(sim, ch), Bytes{'~'} + block) << "refused write changed channel";
    }
}

TEST(SimInstrument, deadChannelNeverAnswersItsBlockRead) {
    InstrumentProfile profile = makeProfile(7, 4);
    // The bit index counts from 0 like the channel byte of the read. The neighbours 0 and 2 are
    // read as well, to show that the fault stays with its channel.
    profile.faults.dead.set(1);
    SimInstrument sim(profile);
    EXPECT_TRUE(readChannel(sim, 1).empty());
    EXPECT_EQ(readChannel(sim, 0).size(), 117u);
    EXPECT_EQ(readChannel(sim, 2).size(), 117u);
}

TEST(SimInstrument, localInfoGivesOffsetSpanZeroForTheTypesThatHaveIt) {
    struct Case {
        int type;
        LocalInfoMode mode;
        bool answers;
    };
    for (const Case c :
         {Case{7, LocalInfoMode::ByType, true}, Case{13, LocalInfoMode::ByType, true},
          Case{17, LocalInfoMode::ByType, false}, Case{17, LocalInfoMode::All, true},
          Case{6, LocalInfoMode::None, false}}) {
        InstrumentProfile profile = makeProfile(c.type, 4);
        profile.localInfo = c.mode;
        SimInstrument sim(profile);
        // The same raw channel byte as in a block read, here 2, followed by the CR.
        const Bytes info = talk(sim, bytes("^z") + Bytes{2, 0x0D});
        if (!c.answers) {
            EXPECT_TRUE(info.empty()) << "type " << c.type;
            continue;
        }
        ASSERT_EQ(info.size(), 17u) << "type " << c.type;
        EXPECT_EQ(info[0], 'z');
        const Bytes block = readChannel(sim, 2);
        const std::span<const std::uint8_t> values(info.data() + 1, 16);
        const std::span<const std::uint8_t> ch(block.data() + 1, 116);
        // The reply holds the three values in the reverse order of the channel block: positions 0,
        // 4 and 8 correspond to block offsets 16, 12 and 8. Comparing with a block read of the
        // same channel avoids fixed numbers here.
        EXPECT_EQ(InstrumentMemory::readInt32(values, 0), InstrumentMemory::readInt32(ch, 16));
        EXPECT_EQ(InstrumentMemory::readInt32(values, 4), InstrumentMemory::readInt32(ch, 12));
        EXPECT_EQ(InstrumentMemory::readInt32(values, 8), InstrumentMemory::readInt32(ch, 8));
    }
}

TEST(SimInstrument, debugReplyHasHeaderCodeDebugAndSpectrum) {
    SimInstrument sim(makeProfile(17, 8));
    const Bytes reply = talk(sim, bytes("^") + Bytes{0x7F, 0x0D, 0x0D});  // selector 13
    // The sum is written by section: 3 header bytes, 2 for the command and its code, 32 of debug
    // data and 512 of spectrum, 549 in all.
    ASSERT_EQ(reply.size(), 3u + 2u + 32u + 512u);
    EXPECT_EQ(reply[0], '*');
    EXPECT_EQ(reply[3], 0x7F);
    EXPECT_NE(reply[4], 9);  // 9 would mean "no such data"
}

TEST(SimInstrument, acquisitionIsAcknowledgedAsEachGenerationExpects) {
    // The program looks for '*' in the first 2 bytes (older types) or 4 bytes (17 and up);
    // type 18 acknowledges nothing and gets an extra LF after the CR.
    struct Case {
        int type;
        std::size_t window;
    };
    // Types 16 and 17 stand on either side of the change from the 2-byte to the 4-byte window.
    for (const Case c : {Case{1, 2}, Case{7, 2}, Case{16, 2}, Case{17, 4}, Case{25, 4}}) {
        SimInstrument sim(makeProfile(c.type, 2));
        for (const char* command : {"ta+\r", "ta-\r"}) {
            const Bytes ack = talk(sim, bytes(command));
            const auto star = std::find(ack.begin(), ack.end(), '*');
            ASSERT_NE(star, ack.end()) << "type " << c.type << " " << command;
            // The distance counts from 0, so with a window of 2 the star may stand at index 0 or
            // 1.
            EXPECT_LT(static_cast<std::size_t>(star - ack.begin()), c.window) << "type " << c.type;
        }
    }
    SimInstrument silent(makeProfile(18, 2));
    EXPECT_TRUE(talk(silent, bytes("ta+\r\n")).empty());
    // Silence alone could also mean that the command was ignored; the streaming flag shows that it
    // was carried out.
    EXPECT_TRUE(silent.streaming());
    EXPECT_EQ(talk(silent, bytes("^}\r"))[0], '}');  // the LF did not stick to the next line
}

TEST(SimInstrument, streamedRecordsParseAtTheProgramsPositions) {
    struct Case {
        int channels;
        bool fahrenheit;
    };
    // The channel counts cover records with one-digit and two-digit channel numbers, which put the
    // temperature at different positions, and the last case adds Fahrenheit.
    for (const Case c : {Case{4, false}, Case{12, false}, Case{16, true}}) {
        InstrumentProfile profile = makeProfile(17, c.channels);
        profile.fahrenheit = c.fahrenheit;
        // All 16 sources get a value even when the case has fewer channels, so a record for a
        // channel beyond the count would show in the size check. Signs alternate to test both
        // number widths.
        for (int ch = 0; ch < 16; ++ch)
            profile.temperatures[ch] =
                TemperatureSource::constant(ch % 2 ? -12.3 - ch : 45.1 + 10 * ch);
        SimInstrument sim(profile);
        (void)talk(sim, bytes("ta+\r"));
        sim.tick(500ms);
        sim.tick(1500ms);  // two full sweeps: the first record after a reset is not read
        const auto values = readLikeTheProgram(sim.takeOutput());
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.channels)) << c.channels << " channels";
        for (const auto& [ch, value] : values) {
            // The parsed channel numbers count from 1, the sources from 0.
            const double celsius = profile.temperatures[ch - 1].base;
            // Two decimals round by at most 0.005; the tolerance lies just above that.
            EXPECT_NEAR(value, c.fahrenheit ? celsius * 9 / 5 + 32 : celsius, 0.006) << "ch " << ch;
        }
        (void)talk(sim, bytes("ta-\r"));
        sim.tick(5s);
        EXPECT_TRUE(sim.takeOutput().empty()) << "stream continued after ta-";
    }
}

TEST(SimInstrument, recordTextHasLineEndFillersAndTwoDecimals) {
    // The channel argument counts from 0 while the text counts from 1. The number is right-aligned
    // in eight characters, so the minus sign takes the place of a blank and the closing letter
    // does not move.
    EXPECT_EQ(SimInstrument::formatRecord(0, 45.1, 'C'), "\r\n 1;   45.10C");
    EXPECT_EQ(SimInstrument::formatRecord(11, -12.3, 'F'), "\r\n 12;  -12.30F");
}

TEST(SimInstrument, sweepPeriodSpreadsOneRecordPerChannel) {
    InstrumentProfile profile = makeProfile(17, 4);
    profile.sweepPeriod = 2000ms;
    SimInstrument sim(profile);
    (void)talk(sim, bytes("ta+\r"));
    // Each record holds one ';', so counting them counts records. Taking the output empties it,
    // and each call reports its own step only.
    const auto recordsAfter = [&](std::chrono::milliseconds step) {
        sim.tick(step);
        const Bytes out = sim.takeOutput();
        return std::count(out.begin(), out.end(), ';');
    };
    // Four channels in 2000 ms means one record every 500 ms, the first after 500 ms and not at
    // once. The steps add up: 400 ms gives none, 500 ms one, 2000 ms three more, and 6000 ms
    // another eight.
    EXPECT_EQ(recordsAfter(400ms), 0);
    EXPECT_EQ(recordsAfter(100ms), 1);   // 500 ms: the first channel's turn
    EXPECT_EQ(recordsAfter(1500ms), 3);  // the rest of the first sweep
    EXPECT_EQ(recordsAfter(4000ms), 8);  // two more sweeps
}

TEST(SimInstrument, streamFaultsSilenceGarbleAndUnplug) {
    InstrumentProfile profile = makeProfile(17, 4);
    // Bit 2 is the channel that the parsed stream calls 3, which is the one missing below.
    profile.faults.silent.set(2);
    profile.faults.unplugAfter = 3000ms;
    SimInstrument sim(profile);
    (void)talk(sim, bytes("ta+\r"));
    // One millisecond short of the limit, so that the next tick of 1 ms hits it exactly and shows
    // that the limit itself counts as due.
    sim.tick(2999ms);
    EXPECT_FALSE(sim.unplugDue());
    const Bytes clean = sim.takeOutput();
    const auto values = readLikeTheProgram(clean);
    EXPECT_EQ(values.count(3), 0u);
    EXPECT_EQ(values.size(), 3u);
    sim.tick(1ms);
    EXPECT_TRUE(sim.unplugDue());
    // Plugged back, it streams on and is cut again after another 3 s of streaming.
    sim.pluggedBack();
    EXPECT_FALSE(sim.unplugDue());
    EXPECT_TRUE(sim.streaming());
    sim.tick(2999ms);
    EXPECT_FALSE(sim.unplugDue());
    sim.tick(1ms);
    EXPECT_TRUE(sim.unplugDue());

    // The same profile is used again with channel 3 still silent. The unplug limit is taken out,
    // so nothing but the garbage is left to change the stream.
    profile.faults.garbageRate = 1.0;
    profile.faults.unplugAfter.reset();
    SimInstrument garbled(profile);
    (void)talk(garbled, bytes("ta+\r"));
    garbled.tick(2999ms);
    // Both runs last 2999 ms with the same channels. More bytes than in the clean run means that
    // garbage is added to the stream.
    EXPECT_GT(garbled.takeOutput().size(), clean.size());
}

TEST(SimInstrument, addedCommandsGetTheirArgumentsAndUnknownLinesReachTheFallback) {
    SimInstrument sim(makeProfile(17, 4));
    Bytes seen;
    // The handler receives what follows the command name, without the CR: "1" for "u1". A span
    // owns nothing, so the bytes are copied out for the check made after the call.
    sim.addCommand("u", 0, [&](std::span<const std::uint8_t> args) {
        seen.assign(args.begin(), args.end());
        sim.reply(std::uint8_t{'*'});
    });
    Bytes unknown;
    sim.setFallbackHandler([&](auto line) { unknown.assign(line.begin(), line.end()); });
    EXPECT_EQ(talk(sim, bytes("u1\r")), Bytes{'*'});
    EXPECT_EQ(seen, bytes("1"));
    // With a fallback handler set, an unknown line reaches the handler and gets no answer of its
    // own, unlike the console text that such a line gets otherwise.
    EXPECT_TRUE(talk(sim, bytes("hello\r")).empty());
    EXPECT_EQ(unknown, bytes("hello"));
}

// ---- console: Modbus commands and free lines ----------------------------------------------

std::string asText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The Modbus text of an "mb:x" answer and the number of bytes before it.
struct ModbusAnswer {
    std::size_t before = 0;
    std::string text;
};
ModbusAnswer modbusAnswer(const Bytes& answer) {
    const std::string all = asText(answer);
    const std::size_t at = all.find("is mb:");
    // Without the text, all bytes count as coming before it and the text stays empty, so a check
    // on the text fails plainly.
    if (at == std::string::npos) return {all.size(), {}};
    // If no CR follows, the computed length is huge and substr cuts it at the end of the string.
    return {at, all.substr(at, all.find('\r', at) - at)};
}

TEST(SimInstrument, modbusReadReportsTheStoredSettingsAfterFiftyBytes) {
    auto profile = makeProfile(17, 4);
    profile.modbus = SimModbus{'0', '3', '2', 17};
    SimInstrument newer(profile);
    const ModbusAnswer a = modbusAnswer(talk(newer, bytes("mb:x\r\r")));
    EXPECT_GE(a.before, 50u);
    EXPECT_EQ(a.text, "is mb:0,3,2,17");

    // An older type without settings of its own reports the defaults 0,0,0,1. The refused writes
    // in the next test must read back the same.
    SimInstrument older(makeProfile(5, 2));
    const ModbusAnswer b = modbusAnswer(talk(older, bytes("mb:x\r")));
    EXPECT_GE(b.before, 50u);
    EXPECT_EQ(b.text, "is mb:0,0,0,1");
}

TEST(SimInstrument, modbusWriteStoresOnlyWhatTheModelTakes) {
    struct Case {
        int type;
        const char* command;
        bool accepted;
        const char* readBack;
    };
    // The edges of the address range are 1 and 247: 247 is stored, 248 and 0 are refused. A
    // refused command must leave every field at its default, not store the part that was valid.
    const Case cases[] = {
        {17, "mb:0,4,2,247\r", true, "is mb:0,4,2,247"},
        {25, "mb:0,2,0,1\r", true, "is mb:0,2,0,1"},
        {5, "mb:0,1,2,5\r", true, "is mb:0,1,2,5"},
        {5, "mb:0,2,0,5\r", false, "is mb:0,0,0,1"},    // a five-rate code on a two-rate model
        {17, "mb:0,1,3,5\r", false, "is mb:0,0,0,1"},   // no stop-bit code 3
        {17, "mb:0,1,0,248\r", false, "is mb:0,0,0,1"},  // address out of range
        {17, "mb:0,1,0,0\r", false, "is mb:0,0,0,1"},
        {17, "mb:0,1,0\r", false, "is mb:0,0,0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A new simulator for each case, so that a value stored by one case cannot appear in the
        // read-back of the next.
        SimInstrument sim(makeProfile(c.type, 2));
        const std::string answer = asText(talk(sim, bytes(c.command)));
        EXPECT_EQ(answer.find("Modbus") != std::string::npos, c.accepted) << answer;
        if (c.accepted) {
            // The word has six letters, so a start at 34 at the latest lets it end by byte 40.
            EXPECT_LE(answer.find("Modbus"), 34u);  // whole within 40 bytes
        }
        EXPECT_EQ(modbusAnswer(talk(sim, bytes("mb:x\r"))).text, c.readBack);
    }
    auto refusing = makeProfile(17, 2);
    refusing.faults.refuseSettings = true;
    SimInstrument sim(refusing);
    EXPECT_EQ(asText(talk(sim, bytes("mb:0,1,0,5\r"))).find("Modbus"), std::string::npos);
}

TEST(SimInstrument, shortModbusFaultAnswersWithFewerThanFiftyBytes) {
    auto profile = makeProfile(17, 2);
    profile.faults.shortModbusReply = true;
    SimInstrument sim(profile);
    sim.consume(bytes("mb:x\r"));
    const Bytes answer = sim.takeOutput();
    // The full answer has at least 50 bytes in front of the text; with the fault the whole answer
    // is shorter than that, yet still carries the text.
    EXPECT_LT(answer.size(), 50u);
    EXPECT_NE(asText(answer).find("is mb:"), std::string::npos);
}

TEST(SimInstrument, freeConsoleLinesGetLinesEndingInCrLfAndAPrompt) {
    SimInstrument sim(makeProfile(17, 4, "SN-77"));
    const Bytes help = talk(sim, bytes("help\r"));
    // The answer contains a NUL byte, so a reader that treats it as a C string would stop there
    // and miss the rest.
    EXPECT_NE(std::find(help.begin(), help.end(), 0), help.end());
    EXPECT_GE(std::count(help.begin(), help.end(), '\n'), 4);
    EXPECT_EQ(help.back(), '>');
    EXPECT_NE(asText(talk(sim, bytes("sn\r"))).find("SN-77\r\n"), std::string::npos);
    EXPECT_NE(asText(talk(sim, bytes("status\r"))).find("Unknown command: status\r\n"),
              std::string::npos);
}

TEST(SimInstrument, endlessFaultStreamsTextUntilTheNextCommand) {
    auto profile = makeProfile(17, 4);
    profile.faults.endlessRate = 2000.0;
    SimInstrument sim(profile);
    (void)talk(sim, bytes("help\r"));
    sim.tick(10s);
    const Bytes streamed = sim.takeOutput();
    // 2000 bytes a second for 10 s is 20000 at most, and the test allows the stream to stay up to
    // 1000 bytes behind.
    EXPECT_GT(streamed.size(), 19000u);
    EXPECT_LE(streamed.size(), 20000u);
    (void)talk(sim, bytes("ta-\r"));
    EXPECT_FALSE(sim.endlessAnswer());
    sim.tick(1s);
    EXPECT_TRUE(sim.takeOutput().empty());
}

TEST(SimInstrumentProfile, parsesEveryKey) {
    std::string error;
    // Items are separated by commas, blanks around them are allowed, and fault= may come several
    // times. Channel numbers in the text count from 1, the arrays and bit sets from 0: temp2 lands
    // in temperatures[1], silent:3 in bit 2.
    const auto profile = InstrumentProfile::parse(
        "type=7, channels=4,serial=DEMO-0002,calib=23/11/02,unit=F,temp=45.5,temp2=-3,"
        "wave3=20:2:30,period=0.5,local-info=all,fault=no-first-echo,fault=silent:3,"
        "fault=garbage:0.5,fault=dead-channel:2,fault=unplug:30,mb=3:1:248,fault=short-mb,"
        "fault=endless:5000",
        error);
    ASSERT_TRUE(profile) << error;
    EXPECT_EQ(profile->typeCode, 7);
    EXPECT_EQ(profile->channelCount, 4);
    EXPECT_EQ(profile->serialNumber, "DEMO-0002");
    EXPECT_EQ(profile->calibDate, "23/11/02");
    EXPECT_TRUE(profile->fahrenheit);
    EXPECT_EQ(profile->temperatures[0].valueAt(5s), 45.5);
    EXPECT_EQ(profile->temperatures[1].valueAt(5s), -3.0);
    EXPECT_EQ(profile->temperatures[2].base, 20.0);
    EXPECT_EQ(profile->temperatures[2].amplitude, 2.0);
    EXPECT_EQ(profile->temperatures[2].period, 30s);
    EXPECT_EQ(profile->sweepPeriod, 500ms);
    EXPECT_EQ(profile->localInfo, LocalInfoMode::All);
    EXPECT_TRUE(profile->faults.noFirstEcho);
    EXPECT_TRUE(profile->faults.silent.test(2));
    EXPECT_TRUE(profile->faults.dead.test(1));
    EXPECT_EQ(profile->faults.garbageRate, 0.5);
    EXPECT_EQ(profile->faults.unplugAfter, 30s);
    EXPECT_EQ(profile->modbus.baudCode, '3');
    EXPECT_EQ(profile->modbus.stopCode, '1');
    // The profile accepts address 248, which the mb: command refuses, so a simulated Instrument
    // can start with a setting that no command would store.
    EXPECT_EQ(profile->modbus.address, 248);
    EXPECT_TRUE(profile->faults.shortModbusReply);
    EXPECT_EQ(profile->faults.endlessRate, 5000.0);
}

TEST(SimInstrumentProfile, aSquareWaveJumpsBetweenItsTwoValuesEveryHalfPeriod) {
    std::string error;
    const auto profile = InstrumentProfile::parse("square=240:260:0.2,square2=-1:1:10", error);
    ASSERT_TRUE(profile) << error;
    // A period of 0.2 s gives halves of 100 ms, starting with the second value: 260 at 3 ms, 240
    // at 103 ms. The 3 ms offset keeps the samples off the edges.
    const TemperatureSource& flap = profile->temperatures[0];
    // Sampled once a tenth of a second, as a channel streamed that often is: it alternates.
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(flap.valueAt(std::chrono::microseconds(100'000 * k + 3'000)),
                  k % 2 == 0 ? 260.0 : 240.0)
            << k;
    EXPECT_EQ(profile->temperatures[1].valueAt(4999ms), 1.0);
    // The edge belongs to the new half: at 4999 ms the value is still 1, at exactly 5 s it is
    // already -1.
    EXPECT_EQ(profile->temperatures[1].valueAt(5s), -1.0);
    EXPECT_EQ(profile->temperatures[2].valueAt(5s), 260.0);  // square= sets every channel
    for (const char* text : {"square=1:2", "square3=a:2:1", "square=1:2:0"})
        EXPECT_FALSE(InstrumentProfile::parse(text, error)) << text;
}

TEST(SimInstrumentProfile, unplugTakesAnOptionalTimeToComeBack) {
    std::string error;
    auto profile = InstrumentProfile::parse("fault=unplug:2:1.5", error);
    ASSERT_TRUE(profile) << error;
    EXPECT_EQ(profile->faults.unplugAfter, 2s);
    EXPECT_EQ(profile->faults.plugBackAfter, 1500ms);
    // The 1.5 s return time must also show in the description.
    EXPECT_NE(profile->describe().find("comes back 1.5 s later"), std::string::npos);
    profile = InstrumentProfile::parse("fault=unplug:2", error);
    ASSERT_TRUE(profile) << error;
    // Without the third field the optional stays empty, which is different from a return time of
    // zero; zero itself is rejected as input.
    EXPECT_FALSE(profile->faults.plugBackAfter.has_value());
}

TEST(SimInstrumentProfile, rejectsBadItemsNamingThem) {
    // Each text has one bad item: a value just outside its range such as 17 channels, a wrong
    // format, a missing, empty or surplus field, or an unknown key. The serial number has 16
    // characters, one more than its field holds beside the NUL.
    for (const char* text : {"type=27",
                             "type=x",
                             "channels=0",
                             "channels=17",
                             "calib=2024-05-17",
                             "serial=ABCDEFGHIJKLMNOP",
                             "unit=K",
                             "period=0",
                             "temp=hot",
                             "wave=1:2",
                             "fault=silent:17",
                             "fault=garbage:2",
                             "fault=melt",
                             "colour=red",
                             "type",
                             "mb=1:2",
                             "mb=10:0:5",
                             "mb=1:0:x",
                             "fault=endless:0",
                             "fault=short-mb:1",
                             "fault=unplug:2:0",
                             "fault=unplug:2:1:1",
                             "fault=unplug:2:x",
                             "fault=unplug::1"}) {
        // A new string each time, so that a message left by an earlier text cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(InstrumentProfile::parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace tvx
