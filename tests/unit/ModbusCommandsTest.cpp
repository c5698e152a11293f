// The Modbus configuration commands on a scripted port and the virtual clock: the bytes sent,
// where the reply is looked at, the result codes, and what the outputs hold; then against the
// simulated Instrument, a write and a read-back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ByteText.h"
#include "SimulatedPort.h"
#include "serialcmd/ModbusCommands.h"
#include "testkit/ScriptedPort.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::bytes;
using test::text;

// 50 bytes the command skips, every byte value among them.
std::string preamble() {
    // Starts 7, 60, 113, 166, 219, 16. As 53 is odd, none of the 50 values repeats, and both
    // control bytes and bytes above 127 occur. The text is the same on each call, so a case can
    // cut it at a fixed place.
    std::string p;
    for (int i = 0; i < 50; ++i) p += static_cast<char>((i * 53 + 7) & 0xFF);
    return p;
}

// Each test scripts a reply, runs a command on the port, and checks the result code, the outputs
// and the bytes written. Waiting passes on the virtual clock, so the delays can be checked too.
// gtest builds a new fixture for each test, so bytes, failures and elapsed time do not carry over.
class ModbusCommandsTest : public ::testing::Test {
  protected:
    // The Instrument answers the first CR with `reply`.
    void script(const std::string& reply) {
        // Lets port.written() show just the bytes of the next command, also inside the loops over
        // cases.
        port.clearWritten();
        // The port calls a copy of the responder: the state lives outside it.
        auto answered = std::make_shared<bool>(false);
        port.setResponder([reply, answered](std::span<const std::uint8_t> w, ScriptedPort& p) {
            // The CR has to arrive as a write of its own; a command that sent it together with the
            // text before it would get no answer. The second CR that type 17 and up receive is not
            // answered again, so the reply is fed once.
            if (!*answered && w.size() == 1 && w[0] == '\r') {
                *answered = true;
                p.feed(bytes(reply));
            }
        });
    }

    // The starting values are ones no reply in these tests produces, so an output that still has
    // '?' or -1 was not touched by the command.
    struct Read {
        ModbusReadResult result = ModbusReadResult::Ok;
        char mode = '?';
        char baud = '?';
        char stop = '?';
        int address = -1;
    };
    Read read(int type) {
        Read r;
        r.result = ReadMBConfig(port, clock, type, r.mode, r.baud, r.stop, r.address);
        return r;
    }

    // Has to stay ahead of the port, which is built with a reference to it; members are
    // initialised in the order they are declared.
    VirtualClock clock;
    ScriptedPort port{clock};
};

TEST_F(ModbusCommandsTest, readResultsAndOutputs) {
    struct Case {
        const char* name;
        std::string reply;
        ModbusReadResult result;
        char baud, stop;  // '?' where the outputs stay untouched
        int address;
    };
    const std::string p = preamble();
    // The command skips 50 bytes and searches the next 74 for the six-character marker "is mb:".
    // After 68 dots the marker just fits, 68 + 6 = 74, but nothing is left behind it: BadLayout.
    // After 70 dots it would end at 76: NoMarker. Addresses 1 to 247 are valid, so 0 and 248 mark
    // the limits. A long run of digits stops at 1000. A bad address, baud or stop code still sets
    // the outputs; the other failures leave them alone.
    const Case cases[] = {
        {"settings read", p + "Setting is mb:0,1,0,17\r\n>", ModbusReadResult::Ok, '1', '0', 17},
        {"address 248 is out of range, outputs set", p + "is mb:0,2,1,248\r\n",
         ModbusReadResult::BadAddress, '2', '1', 248},
        {"address 0", p + "is mb:0,2,1,0\r\n", ModbusReadResult::BadAddress, '2', '1', 0},
        {"no digits for the address", p + "is mb:0,2,1,-5\r\n", ModbusReadResult::BadAddress, '2',
         '1', 0},
        {"a run of digits does not overflow", p + "is mb:0,2,1,99999999999999999999",
         ModbusReadResult::BadAddress, '2', '1', 1000},
        {"baud-rate code '5'", p + "is mb:0,5,1,10\r\n", ModbusReadResult::BadBaud, '5', '1', 10},
        {"stop-bit code '3'", p + "is mb:0,4,3,10\r\n", ModbusReadResult::BadStop, '4', '3', 10},
        {"the mode is not looked at", p + "is mb:7,4,2,247", ModbusReadResult::Ok, '4', '2', 247},
        {"only 30 bytes", p.substr(0, 30), ModbusReadResult::ShortPreamble, '?', '?', -1},
        {"no marker", p + "Setting is mb 0,1,0,17\r\n", ModbusReadResult::NoMarker, '?', '?', -1},
        {"marker inside the skipped bytes", p.substr(0, 40) + "is mb:0,1,0,17" + p,
         ModbusReadResult::NoMarker, '?', '?', -1},
        {"marker beyond the 74 bytes", p + std::string(70, '.') + "is mb:0,1,0,17",
         ModbusReadResult::NoMarker, '?', '?', -1},
        {"a comma missing", p + "is mb:0,1;0,17\r\n", ModbusReadResult::BadLayout, '?', '?', -1},
        // The reply ends before the places the command reads.
        {"reply ends after the last comma", p + "is mb:0,1,0,", ModbusReadResult::BadLayout, '?',
         '?', -1},
        {"reply ends before the last comma", p + "is mb:0,1,0", ModbusReadResult::BadLayout, '?',
         '?', -1},
        {"marker at the end of the 74 bytes", p + std::string(68, '.') + "is mb:0,1,0,17",
         ModbusReadResult::BadLayout, '?', '?', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.reply);
        const Read r = read(5);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.baud, c.baud);
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.address, c.address);
        // Where the outputs are set, the mode is '0', even for the reply that says 7.
        EXPECT_EQ(r.mode, c.baud == '?' ? '?' : '0');
    }
}

TEST_F(ModbusCommandsTest, readSendsOneCrOrTwoFromType17AndFlushesFirst) {
    // 16 and 17 are the two sides of the limit at which the second CR comes in.
    for (const auto& [type, sent] : {std::pair{5, "mb:x\r"}, std::pair{16, "mb:x\r"},
                                     std::pair{17, "mb:x\r\r"}, std::pair{25, "mb:x\r\r"}}) {
        SCOPED_TRACE(type);
        script(preamble() + "is mb:0,1,0,17");
        // Fed ahead of the command, with address 99 in a layout that is otherwise good. If the
        // port were not flushed first, the read would succeed with 99, not 17.
        port.feed(bytes(preamble() + "is mb:0,4,2,99"));  // stale bytes from before
        EXPECT_EQ(read(type).address, 17);
        EXPECT_EQ(text(port.written()), sent);
    }
}

TEST_F(ModbusCommandsTest, shortAnswerEndsWithoutTheSecondReadAndItsWait) {
    script(preamble().substr(0, 30));
    EXPECT_EQ(read(17).result, ModbusReadResult::ShortPreamble);
    // The 0.2 s is the wait before the first read. With only 30 of the 50 bytes there, the command
    // must return at once and not add the second wait.
    EXPECT_EQ(clock.totalDelayed(), seconds(0.2));
}

TEST_F(ModbusCommandsTest, silentOrUnpluggedInstrumentGivesMinusOne) {
    // An empty reply feeds nothing. This case goes first because the port keeps failing once
    // failWith is set; both have to end with the same result.
    script("");
    EXPECT_EQ(read(17).result, ModbusReadResult::ShortPreamble);
    port.failWith(kComIoError);
    EXPECT_EQ(read(17).result, ModbusReadResult::ShortPreamble);
}

TEST_F(ModbusCommandsTest, writeSendsTheSettingsAndLooksForModbusInFortyBytes) {
    struct Case {
        std::string answer;
        ModbusWriteResult result;
    };
    // "Modbus" has six letters: after 34 dots it ends at byte 40 and counts, after 35 it ends at
    // byte 41 and is cut off.
    const Case cases[] = {
        {"\r\nModbus settings stored\r\n>", ModbusWriteResult::Ok},
        {std::string(34, '.') + "Modbus", ModbusWriteResult::Ok},
        {std::string(35, '.') + "Modbus",
         ModbusWriteResult::NotAccepted},  // the word ends beyond 40 bytes
        {"\r\nInvalid setting\r\n>", ModbusWriteResult::NotAccepted},
        {"", ModbusWriteResult::NotAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        script(c.answer);
        // Without a flush this word would turn the refused and the empty answers into Ok.
        port.feed(bytes("Modbus"));  // stale bytes do not count
        // Mode '7' is passed in, but the line sent has 0: the command puts in the mode itself. The
        // address goes out without leading zeros.
        EXPECT_EQ(WriteMBConfig(port, '7', '1', '2', 5), c.result);
        EXPECT_EQ(text(port.written()), "mb:0,1,2,5\r");
    }
    // An answer far shorter than 40 bytes is enough if the word is in it.
    script("Modbus");
    EXPECT_EQ(WriteMBConfig(port, '0', '4', '0', 247), ModbusWriteResult::Ok);
    EXPECT_EQ(text(port.written()), "mb:0,4,0,247\r");
}

TEST_F(ModbusCommandsTest, simulatedInstrumentReadsBackWhatWasWritten) {
    // The profile's mb=1:0:17 gives baud code, stop-bit code and address, the values the first
    // read must return.
    test::SimulatedPort sim(clock, test::simProfile("type=17,channels=2,mb=1:0:17"));
    ComPort& link = *sim.port();
    // Zero is neither a code character nor a valid address, so the values checked below must come
    // from the read.
    char mode = 0, baud = 0, stop = 0;
    int address = 0;
    ASSERT_EQ(ReadMBConfig(link, clock, 17, mode, baud, stop, address), ModbusReadResult::Ok);
    EXPECT_EQ(std::string({baud, stop}), "10");
    EXPECT_EQ(address, 17);

    ASSERT_EQ(WriteMBConfig(link, '0', '4', '2', 200), ModbusWriteResult::Ok);
    // Goes through the simulator's own state: the three codes and the address must be the ones
    // just written, no longer those of the profile.
    ASSERT_EQ(ReadMBConfig(link, clock, 17, mode, baud, stop, address), ModbusReadResult::Ok);
    EXPECT_EQ(std::string({mode, baud, stop}), "042");
    EXPECT_EQ(address, 200);

    // A second simulator with a fault that shortens its reply to this command, so the short answer
    // is also tried outside the scripted port.
    test::SimulatedPort shortReply(clock, test::simProfile("type=17,fault=short-mb"));
    EXPECT_EQ(ReadMBConfig(*shortReply.port(), clock, 17, mode, baud, stop, address),
              ModbusReadResult::ShortPreamble);
}

}  // namespace
}  // namespace tvx
