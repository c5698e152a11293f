// The block transfers on a scripted port and a virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "ByteText.h"
#include "testkit/ScriptedPort.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::bytes;

// Byte i is seed + 7i modulo 256, so pattern(3, 3) is 3, 10, 17. As 7 is odd, no value recurs
// within 256 bytes, and a lost or shifted byte shows up in a comparison.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// The transfers run against a port that answers from a script and a clock that only counts the
// waits, so timeouts cost no real time. A test installs an answer, calls one transfer, then checks
// its result, the bytes written and sometimes the time waited.
class BlockTransferTest : public ::testing::Test {
  protected:
    // Answers a command that starts with `command` with `reply`; the wake-up CR gets a
    // prompt that the reads must discard.
    void answer(Bytes command, Bytes reply) {
        // The lambda captures copies because the responder stays installed after answer() has
        // returned and its parameters are gone.
        port.setResponder([command, reply](std::span<const std::uint8_t> w, ScriptedPort& p) {
            // Only a write of a lone CR counts as the wake-up. Any other write that does not begin
            // with the command gets no reply. The size test comes first, so std::equal cannot read
            // past the end of a short write.
            if (w.size() == 1 && w[0] == kCR) {
                p.feed(bytes("\r\n>"));
            } else if (w.size() >= command.size() &&
                       std::equal(command.begin(), command.end(), w.begin())) {
                p.feed(reply);
            }
        });
    }

    // The clock is declared before the port because the port's initializer uses it.
    VirtualClock clock;
    ScriptedPort port{clock};
};

TEST_F(BlockTransferTest, configurationBlockIsReadAfterWakeUpWithTheProtocolWaits) {
    Bytes block = pattern(128, 3);
    Bytes reply{'}'};
    reply.insert(reply.end(), block.begin(), block.end());
    answer(bytes("^}\r"), reply);

    std::array<std::uint8_t, 128> dest{};
    EXPECT_EQ(ReadConfInfo(port, clock, dest), 0);
    EXPECT_TRUE(std::equal(dest.begin(), dest.end(), block.begin()));
    EXPECT_EQ(port.written(), bytes("\r^}\r"));
    EXPECT_EQ(clock.totalDelayed(), seconds(0.81));
}

// The echo is judged before the block: a wrong echo gives kWrongEcho even when 128 good bytes
// follow. After a right echo, a short block gives the number of bytes received, and an empty one
// gives kComTimeout, since a count of 0 would read as success.
TEST_F(BlockTransferTest, readResultsForShortBlocksAndWrongOrMissingEchoes) {
    struct Case {
        const char* name;
        Bytes reply;
        int expected;
    };
    Bytes full = pattern(128, 1);
    Bytes hundred(full.begin(), full.begin() + 100);
    auto with = [](std::uint8_t echo, const Bytes& b) {
        Bytes r{echo};
        r.insert(r.end(), b.begin(), b.end());
        return r;
    };
    const Case cases[] = {
        {"echo and 100 bytes", with('}', hundred), 100},
        {"echo and no block is not a success", with('}', {}), kComTimeout},
        {"wrong echo and a whole block", with('~', full), kWrongEcho},
        {"no answer", {}, kWrongEcho},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(bytes("^}\r"), c.reply);
        std::array<std::uint8_t, 128> dest{};
        EXPECT_EQ(ReadConfInfo(port, clock, dest), c.expected);
    }
}

TEST_F(BlockTransferTest, channelAndLocalInfoReadsSendTheChannelByteRaw) {
    Bytes block = pattern(116, 9);
    Bytes reply{'~'};
    reply.insert(reply.end(), block.begin(), block.end());
    // Channel 13 has the same value as CR, the byte that ends a command. It must go out unescaped,
    // so the expected bytes end in two CRs.
    answer(Bytes{'^', '~', 13, kCR}, reply);
    std::array<std::uint8_t, 116> dest{};
    EXPECT_EQ(ReadCHInfo(port, clock, 13, dest), 0);
    EXPECT_EQ(port.written(), (Bytes{kCR, '^', '~', 13, kCR}));
    EXPECT_TRUE(std::equal(dest.begin(), dest.end(), block.begin()));

    // The local info has no wake-up CR and waits 0.4 s in all.
    port.clearWritten();
    // The clock's total already holds the waits of the channel read, so only the difference
    // belongs to the next call.
    const auto before = clock.totalDelayed();
    Bytes info = pattern(16, 40);
    Bytes localReply{'z'};
    localReply.insert(localReply.end(), info.begin(), info.end());
    answer(Bytes{'^', 'z', 2, kCR}, localReply);
    std::array<std::uint8_t, 16> local{};
    EXPECT_EQ(ReadLocalCHInfo(port, clock, 2, local), 0);
    EXPECT_EQ(port.written(), (Bytes{'^', 'z', 2, kCR}));
    EXPECT_EQ(clock.totalDelayed() - before, seconds(0.4));
    EXPECT_TRUE(std::equal(local.begin(), local.end(), info.begin()));

    answer(Bytes{'^', 'z', 2, kCR}, Bytes{'z', 1, 2, 3});
    // The echo is not counted: four bytes arrive and the result is 3.
    EXPECT_EQ(ReadLocalCHInfo(port, clock, 2, local), 3);
}

TEST_F(BlockTransferTest, prefixIsSentOnlyForFlagOneOnConfigurationReadButForAnyFlagElsewhere) {
    std::array<std::uint8_t, 128> conf{};
    std::array<std::uint8_t, 116> ch{};
    // No responder is installed and the results are ignored, because only the bytes sent matter
    // here. A prefix of {flag, 'a', 'b'} puts "abU" before the command, after the wake-up CR.
    ReadConfInfo(port, clock, conf, {2, 'a', 'b'});
    EXPECT_EQ(port.written(), bytes("\r^}\r"));
    port.clearWritten();
    ReadConfInfo(port, clock, conf, {1, 'a', 'b'});
    EXPECT_EQ(port.written(), bytes("\rabU^}\r"));
    port.clearWritten();
    ReadCHInfo(port, clock, 0, ch, {2, 'a', 'b'});
    EXPECT_EQ(port.written(), (Bytes{kCR, 'a', 'b', 'U', '^', '~', 0, kCR}));
}

TEST_F(BlockTransferTest, configurationWriteEscapesEveryCarriageReturnOfTheData) {
    std::array<std::uint8_t, 128> block{};
    // The fill runs from 20 to 147 and so holds no CR of its own. The two set below are the only
    // ones in the data.
    std::iota(block.begin(), block.end(), 20);
    block[5] = kCR;
    block[90] = kCR;
    // A caret directly after an escaped CR must still go out as a single byte, which the size
    // check below confirms.
    block[91] = '^';
    answer(bytes("^{"), bytes("{"));
    EXPECT_EQ(WriteConfInfo(port, clock, block), 0);

    Bytes sent = port.written();
    // Two command bytes, 128 of data, three extra for each CR that becomes the four-byte escape,
    // and the final CR make 137.
    ASSERT_EQ(sent.size(), 2u + 128u + 2u * 3u + 1u);
    EXPECT_EQ(sent.front(), '^');
    EXPECT_EQ(sent[1], '{');
    EXPECT_EQ(sent.back(), kCR);
    // A CR ends the command, so one left in the data would cut the block short.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kCR), 1);
    const Bytes escape = bytes("^%_a");
    // The first CR is data byte 5. It follows the two command bytes, and nothing before it has
    // grown.
    EXPECT_TRUE(std::equal(escape.begin(), escape.end(), sent.begin() + 2 + 5));
}

TEST_F(BlockTransferTest, writeAcknowledgementResults) {
    std::array<std::uint8_t, 128> block{};
    struct Case {
        Bytes reply;
        int expected;
    };
    // The expected '{' gives 0. Any other byte comes back as a signed 8-bit value: 0x85 is 133,
    // which gives 133 - 256 = -123.
    const Case cases[] = {
        {bytes("{"), 0}, {bytes("x"), 'x'}, {Bytes{0xFF}, -1}, {Bytes{0x85}, -123}};
    for (const Case& c : cases) {
        answer(bytes("^{"), c.reply);
        EXPECT_EQ(WriteConfInfo(port, clock, block), c.expected);
    }
    answer(bytes("^{"), {});
    EXPECT_NE(WriteConfInfo(port, clock, block), 0);
}

TEST_F(BlockTransferTest, channelWriteStoresTheChecksumAndEscapesItWhenItHoldsACarriageReturn) {
    // Find data whose checksum has a CR in one of its bytes.
    std::array<std::uint8_t, 116> block{};
    // Bytes 20 to 115 get 1 to 96, so byte 32 is a CR in the data besides the one sought in the
    // checksum. The loop then varies bytes 20 and 21.
    std::iota(block.begin() + 20, block.end(), 1);
    // With the other bytes fixed, the 65536 values of two adjacent bytes give 65536 different
    // CRC-16 results, so a checksum with a CR in it must turn up.
    for (int v = 0; v < 65536; ++v) {
        block[20] = static_cast<std::uint8_t>(v & 0xFF);
        block[21] = static_cast<std::uint8_t>(v >> 8);
        const std::uint16_t crc = EEPROM_CalcCrc(block);
        if ((crc & 0xFF) == kCR || (crc >> 8) == kCR) break;
    }
    const std::uint16_t crc = EEPROM_CalcCrc(block);
    ASSERT_TRUE((crc & 0xFF) == kCR || (crc >> 8) == kCR);
    // Counting starts at byte 6 to leave out the checksum in bytes 4 and 5. Bytes 0 to 3 are zero.
    const int dataCRs = static_cast<int>(std::count(block.begin() + 6, block.end(), kCR));

    answer(Bytes{'^', '|', 7}, bytes("|"));
    EXPECT_EQ(WriteCHInfo(port, clock, 7, block), 0);
    // The write changes the caller's block, storing the checksum low byte first. Those bytes lie
    // outside the checksum's range, so storing them does not alter it.
    EXPECT_EQ(block[4], crc & 0xFF);
    EXPECT_EQ(block[5], crc >> 8);

    Bytes sent = port.written();
    // One CR in the checksum and one in the data, for example, give 3 + 116 + 6 + 1 = 126 bytes.
    EXPECT_EQ(sent.size(), 3u + 116u + 3u * (1u + static_cast<unsigned>(dataCRs)) + 1u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kCR), 1);
}

TEST(ChecksumTest, crcUmtsCheckValueAndCoverage) {
    const Bytes check = bytes("123456789");
    // 0xFEE8 is the published check value of CRC-16/UMTS for this string. The register starts at
    // 0, which is why an all-zero block below also gives 0.
    EXPECT_EQ(crc16Umts(check), 0xFEE8);

    std::array<std::uint8_t, 116> block{};
    EXPECT_EQ(EEPROM_CalcCrc(block), 0);
    std::fill(block.begin(), block.begin() + 20, 0xA5);
    // Filling the first 20 bytes changes nothing, so the checksum starts at byte 20. The last
    // byte, 115, does count.
    EXPECT_EQ(EEPROM_CalcCrc(block), 0);
    block[115] = 1;
    EXPECT_NE(EEPROM_CalcCrc(block), 0);
}

TEST_F(BlockTransferTest, debugRequestReplyCodes) {
    const Bytes debugBlock = pattern(32, 5), spectrum = pattern(512, 8);
    // Builds a reply of header, echo, debug block and spectrum. The two counts cut the blocks
    // short, and a complete reply is 3 + 2 + 32 + 512 = 549 bytes.
    auto reply = [&](Bytes header, Bytes echo, std::size_t debugBytes, std::size_t spectrumBytes) {
        Bytes r = header;
        r.insert(r.end(), echo.begin(), echo.end());
        r.insert(r.end(), debugBlock.begin(), debugBlock.begin() + debugBytes);
        r.insert(r.end(), spectrum.begin(), spectrum.begin() + spectrumBytes);
        return r;
    };
    struct Case {
        const char* name;
        std::uint8_t selector;
        Bytes reply;
        int expected;
    };
    // Each stage has its own code, and the first stage to fail decides. A second echo byte of 9
    // means no such data for selector 3, but for selector 9 the same byte lets the read go on.
    const Case cases[] = {
        {"complete", 3, reply(bytes("*ab"), Bytes{0x7F, 0}, 32, 512), 0},
        {"header not a star", 3, reply(bytes("#ab"), Bytes{0x7F, 0}, 32, 512), -100},
        {"silence", 3, {}, -100},
        {"echo not DEL", 3, reply(bytes("*ab"), Bytes{0x7E, 0}, 32, 512), -101},
        {"no such data", 3, reply(bytes("*ab"), Bytes{0x7F, 9}, 0, 0), 1},
        {"code 9 for selector 9 goes on", 9, reply(bytes("*ab"), Bytes{0x7F, 9}, 32, 512), 0},
        {"short debug block", 3, reply(bytes("*ab"), Bytes{0x7F, 0}, 31, 0), -103},
        {"short spectrum", 3, reply(bytes("*ab"), Bytes{0x7F, 0}, 32, 500), -104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port keeps the bytes of earlier cases, and the exact comparison below would include
        // them.
        port.clearWritten();
        answer(Bytes{'^', 0x7F}, c.reply);
        std::array<std::uint8_t, 32> dbg{};
        std::array<std::uint8_t, 512> spe{};
        EXPECT_EQ(RequestDebugInfo(port, clock, c.selector, dbg, spe), c.expected);
        EXPECT_EQ(port.written(), (Bytes{'^', 0x7F, c.selector, kCR}));
        if (c.expected == 0) {
            EXPECT_TRUE(std::equal(dbg.begin(), dbg.end(), debugBlock.begin()));
            EXPECT_TRUE(std::equal(spe.begin(), spe.end(), spectrum.begin()));
        }
    }
}

}  // namespace
}  // namespace tvx
