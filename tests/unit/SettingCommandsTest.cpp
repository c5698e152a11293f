// The setting commands: their bytes and acknowledgement rules on a scripted port, and their
// effect on a simulated Instrument read back through the block transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ByteText.h"
#include "SimulatedPort.h"
#include "model/Records.h"
#include "instrument-sim/SimInstrument.h"
#include "testkit/ScriptedPort.h"
#include "serialcmd/BlockTransfer.h"
#include "serialcmd/SettingCommands.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::bytes;
using test::text;

using Command = std::function<int(ComPort&, Clock&)>;

// A scripted Instrument: it answers the first write that holds a CR (the command) with
// `reply`, and the n-th LF written on its own with lfReplies[n].
class SettingCommandsTest : public ::testing::Test {
  protected:
    // Call this before each command: it starts a new log and makes the reply due again. Bytes left
    // in the port's input by an earlier command are not removed here; the command's own flush has
    // to do that.
    void script(std::string reply, std::vector<std::string> lfReplies = {}) {
        port.clearWritten();
        writes.clear();
        m_reply = std::move(reply);
        m_lfReplies = std::move(lfReplies);
        m_answered = false;
        m_lfs = 0;
        port.setResponder([this](std::span<const std::uint8_t> w, ScriptedPort& p) {
            writes.push_back(Bytes(w.begin(), w.end()));
            // The flag limits the reply to one per script. The newer zero command sends two CRs,
            // and without the flag the reply could be fed twice if they went out in separate
            // writes.
            if (!m_answered && std::find(w.begin(), w.end(), kCR) != w.end()) {
                m_answered = true;
                p.feed(bytes(m_reply));
            } else if (w.size() == 1 && w[0] == kLF && m_lfs < m_lfReplies.size()) {
                // Each lone LF uses up one entry, and an empty entry means silence for that LF.
                // Once the list is used up, further LFs get no answer.
                p.feed(bytes(m_lfReplies[m_lfs++]));
            }
        });
    }

    // The clock must be declared before the port, because members are initialised in this order
    // and the port takes the clock.
    VirtualClock clock;
    ScriptedPort port{clock};
    // One entry per write, where port.written() gives all bytes joined. The pacing test needs the
    // division into writes.
    std::vector<Bytes> writes;

  private:
    std::string m_reply;
    std::vector<std::string> m_lfReplies;
    bool m_answered = false;
    std::size_t m_lfs = 0;
};

// One row of the acknowledgement table. `expected` is the command's return value: 0 when
// acknowledged, 1 when not. A `leftOver` of -1 skips the check of the input queue.
struct Case {
    const char* name;
    Command command;
    std::string sent;   // every byte written
    std::string reply;  // answer to the command
    int expected;
    int leftOver = -1;  // bytes still waiting afterwards, when it matters
};

// Calls with the arguments of the examples.
Command unit(int type, int f) {
    // Captured by value, since the returned Command outlives the builder's parameters. The same
    // holds for the builders below.
    return [=](ComPort& p, Clock& c) { return ChangeDeviceUnit(p, c, type, f); };
}
Command speed(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDeviceSpeed(p, c, type, v); };
}
Command kbd(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDevicekbd(p, c, type, v); };
}
// Any value but 0 tested here switches calibration on: 3 goes out as "n+o" and 0 as "n+e".
Command calib(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDeviceCalib(p, c, type, v); };
}
// The mode is not simply copied into the text: mode 5 goes out as "o2" and mode 1 as "o1".
Command aout(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDeviceAout(p, c, type, v); };
}
// W-tune is acknowledged with 'O', the first letter of "OK", and not with '*'.
Command wtune(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDeviceWtune(p, c, type, v); };
}
// The value is written as digits after the command word, and the acknowledgement is 'S'.
Command gskip(int type, int v) {
    return [=](ComPort& p, Clock& c) { return ChangeDeviceGskip(p, c, type, v); };
}
// `ch` counts from 0 but the text counts from 1, so channel 9 switched off becomes "e-10".
Command enable(int type, int ch, int on) {
    return [=](ComPort& p, Clock& c) { return ChangeChEn(p, c, type, ch, on); };
}
// `ch` counts from 0. Type 1 with one channel leaves the number out ("z5.00"), but with two
// channels sends it ("z2;5.00"), and type 5 sends it even with one channel ("z1;-1.25"). Type 17
// writes a whole 5 as "5.00" but 5.25 as "5.250000".
Command zero(int type, int count, int ch, float v) {
    return [=](ComPort& p, Clock& c) { return ChangeChZero(p, c, type, count, ch, v); };
}
// `ch` counts from 0 as for zero, so channel 11 is sent as "s12".
Command span(int type, int count, int ch, float v) {
    return [=](ComPort& p, Clock& c) { return ChangeChSpan(p, c, type, count, ch, v); };
}
// Unlike zero and span, `ch` counts from 1 and goes out as it is: 3 gives "f3". With `omit` set
// the value is left out, and type 5 with one channel leaves the number out too, so only "f"
// remains.
Command offset(int type, int count, int ch, int omit, float v) {
    return [=](ComPort& p, Clock& c) { return ChangeChOffset(p, c, type, count, ch, omit, v); };
}

TEST_F(SettingCommandsTest, commandBytesAndAcknowledgementWindows) {
    // Replies are built so that the acknowledgement byte falls just inside or just outside the
    // window. For the paced zero, count bytes from 0: tests fall on 0, 2, 4, 6, 8 and 10. In
    // "abcdefghij*" the '*' is byte 10 and meets the sixth test; in "abcdefghijkl*" it is byte 12
    // and comes too late.
    const Case cases[] = {
        // The bytes of each command.
        {"tenth channel disabled", enable(5, 9, 0), "e-10\r", "*", 0},
        {"first channel enabled", enable(5, 0, 1), "e1\r", "*", 0},
        {"analog output mode 5", aout(5, 5), "o2\r", "*", 0},
        {"analog output mode 1", aout(5, 1), "o1\r", "*", 0},
        {"gskip 7", gskip(5, 7), "gskip7\r", "S", 0},
        {"speed on", speed(5, 1), "q+\r", "*", 0},
        {"keypad off", kbd(5, 0), "l-\r", "*", 0},
        {"calibration on", calib(5, 3), "n+o\r", "*", 0},
        {"calibration off", calib(5, 0), "n+e\r", "*", 0},
        {"W-tune on", wtune(5, 1), "wtune+\r", "\r\nOK", 0},
        {"unit Fahrenheit, older", unit(5, 1), "uf\r", "*", 0},
        {"zero of a single-channel Quillon", zero(1, 1, 0, 5.0f), "z5.00\r", "*", 0},
        {"zero of a two-channel Quillon", zero(1, 2, 1, 5.0f), "z2;5.00\r", "*", 0},
        {"zero of a single-channel Tolvane", zero(5, 1, 0, -1.25f), "z1;-1.25\r", "*", 0},
        {"zero, type 17, whole", zero(17, 8, 2, 5.0f), "z3;5.00\r\r\n", "\r\n*", 0},
        {"zero, type 17, fraction", zero(17, 8, 2, 5.25f), "z3;5.250000\r\r\n", "\r\n*", 0},
        {"span, older", span(5, 8, 11, 100.0f), "s12;100.00\r", "*", 0},
        {"offset, type 17", offset(17, 8, 3, 0, 1.5f), "f3;1.50\r\n", "\r\n*", 0},
        {"offset, type 25", offset(25, 8, 3, 0, 1.5f), "f3;1.50\r\n", "*", 0},
        {"offset, type 20 has no LF", offset(20, 8, 3, 0, 1.5f), "f3;1.50\r", "*", 0},
        {"offset without value, one channel", offset(5, 1, 1, 1, 1.5f), "f\r", "*", 0},
        {"offset without value, 16 channels", offset(5, 16, 16, 1, 1.5f), "f16\r", "*", 0},
        {"offset with value, one channel", offset(5, 1, 1, 0, -0.5f), "f-0.50\r", "*", 0},

        // Standard rule: one byte then one more (older); the third then the fourth (17+).
        {"type 5 answers at once", speed(5, 1), "q+\r", "*ab", 0, 2},
        {"type 5, second byte", speed(5, 1), "q+\r", "x*", 0},
        {"type 5, third byte is too late", speed(5, 1), "q+\r", "xy*", 1},
        {"type 20 after two bytes", speed(20, 1), "q+\r", "\r\n*ab", 0, 2},
        {"type 20, fourth byte", speed(20, 1), "q+\r", "abc*", 0},
        {"type 20, a first '*' is not looked at", speed(20, 1), "q+\r", "*bc", 1},
        {"type 20, fifth byte is too late", enable(20, 2, 1), "e3\r", "abcd*", 1},
        // W-tune: the third byte, then the fourth.
        {"W-tune, fourth byte", wtune(17, 0), "wtune-\r", "abcO", 0},
        {"W-tune, fifth byte is too late", wtune(17, 0), "wtune-\r", "abcdO", 1},
        // Gskip and Short: the first two bytes.
        {"gskip, second byte", gskip(20, 0), "gskip0\r", "xS", 0},
        {"gskip, third byte is too late", gskip(20, 0), "gskip0\r", "xyS", 1},
        {"zero older, third byte is too late", zero(5, 8, 0, 1.0f), "z1;1.00\r", "xy*", 1},
        // Paced: bytes 1, 3, 5, ... are skipped unread; six tests at most.
        {"paced, '*' at an even place", zero(17, 8, 0, 1.0f), "z1;1.00\r\r\n", "abcdefghij*", 0},
        {"paced, '*' at an odd place is skipped", zero(17, 8, 0, 1.0f), "z1;1.00\r\r\n", "a*", 1},
        {"paced, seventh test never happens", zero(17, 8, 0, 1.0f), "z1;1.00\r\r\n",
         "abcdefghijkl*", 1},
        // Offset: two bytes below 17, five from 17 on.
        {"offset older, second byte", offset(5, 8, 3, 0, 1.0f), "f3;1.00\r", "x*", 0},
        {"offset older, third byte is too late", offset(5, 8, 3, 0, 1.0f), "f3;1.00\r", "xy*", 1},
        {"offset newer, fifth byte", offset(18, 8, 3, 0, 1.0f), "f3;1.00\r", "abcd*", 0},
        {"offset newer, sixth byte is too late", offset(18, 8, 3, 0, 1.0f), "f3;1.00\r", "abcde*",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.reply);
        EXPECT_EQ(c.command(port, clock), c.expected);
        EXPECT_EQ(text(port.written()), c.sent);
        // This shows that reading stops at the acknowledgement. Of "*ab" a type 5 command takes
        // one byte and leaves two; of "\r\n*ab" a type 20 command takes three and also leaves two.
        if (c.leftOver >= 0) {
            EXPECT_EQ(port.inputQueueLength(), c.leftOver);
        }
    }
}

TEST_F(SettingCommandsTest, everyCommandFlushesTheInputBeforeSending) {
    for (const Command& command :
         {unit(17, 1), speed(5, 1), wtune(5, 1), gskip(5, 1), zero(17, 2, 0, 1.0f),
          span(17, 2, 0, 1.0f), offset(17, 2, 1, 0, 1.0f)}) {
        script("");
        // The stale bytes include all three acknowledgement letters. As the scripted reply is
        // empty, a return of 0 could only come from them. They are fed after script() and before
        // the command, so they are waiting when it starts.
        port.feed(bytes("***SSSOOO"));  // a stale answer must not acknowledge the new command
        EXPECT_EQ(command(port, clock), 1);
    }
}

TEST_F(SettingCommandsTest, refusalAndSilenceAreNotAcknowledged) {
    const Command all[] = {unit(5, 1),
                           unit(17, 0),
                           speed(20, 0),
                           kbd(5, 1),
                           calib(17, 1),
                           aout(5, 2),
                           wtune(5, 1),
                           gskip(17, 9),
                           enable(17, 3, 1),
                           zero(1, 1, 0, 1.0f),
                           zero(17, 4, 0, 1.0f),
                           span(5, 4, 0, 1.0f),
                           span(17, 4, 0, 1.0f),
                           offset(5, 4, 1, 0, 1.0f),
                           offset(17, 4, 1, 1, 0.0f)};
    // The empty reply tests silence. The fourteen '!' are more than the longest window reads, so
    // there the refusal comes from the bytes' values and not from running out of input.
    for (const std::string reply : {"", "?", "\r\n?", "!!!!!!!!!!!!!!"}) {
        for (std::size_t i = 0; i < std::size(all); ++i) {
            SCOPED_TRACE("command " + std::to_string(i) + ", reply '" + reply + "'");
            // The two "?" answer the LFs of the newer unit change, so that its second chance is
            // refused as well.
            script(reply, {"?", "?"});
            EXPECT_EQ(all[i](port, clock), 1);
        }
    }
}

TEST_F(SettingCommandsTest, newerUnitChangeWantsAnLfAndASecondOneWhenTheThirdByteIsNotTheAck) {
    // Three bytes that do not end in '*', then '*' only after the second LF.
    script("abc", {"", "*"});
    // The third byte is 'c', so a second LF goes out and its '*' is accepted.
    EXPECT_EQ(ChangeDeviceUnit(port, clock, 17, 0), 0);
    EXPECT_EQ(text(port.written()), "uc\r\n\n");

    // '*' as the third byte: no second LF.
    script("ab", {"*"});
    // Here the reply gives two bytes and the first LF adds the '*' as the third, which ends the
    // command.
    EXPECT_EQ(ChangeDeviceUnit(port, clock, 17, 1), 0);
    EXPECT_EQ(text(port.written()), "uf\r\n");

    // After the second LF: the first byte or the one after it, not later.
    script("abc", {"", "x*"});
    EXPECT_EQ(ChangeDeviceUnit(port, clock, 21, 1), 0);
    script("abc", {"", "xy*"});
    EXPECT_EQ(ChangeDeviceUnit(port, clock, 21, 1), 1);

    // The older generation sends no LF at all.
    script("x*");
    // Type 16 is the last of the older generation, just below the limit of 17. Its second byte is
    // enough.
    EXPECT_EQ(ChangeDeviceUnit(port, clock, 16, 1), 0);
    EXPECT_EQ(text(port.written()), "uf\r");
}

TEST_F(SettingCommandsTest, newerSpanGoesOutOneByteEveryHundredthOfASecond) {
    script("\r\n*");
    const auto start = clock.now();
    EXPECT_EQ(ChangeChSpan(port, clock, 17, 8, 2, 100.0f), 0);
    EXPECT_EQ(text(port.written()), "s3;100.00\r");
    // "s3;100.00\r" has ten characters, hence ten writes and ten pauses of 0.01 s. The script
    // still answers, since the CR it looks for comes alone in the last write.
    ASSERT_EQ(writes.size(), 10u);
    for (const Bytes& w : writes) EXPECT_EQ(w.size(), 1u);
    // The pauses must add up exactly, while the elapsed time below has only a lower limit, because
    // reading the answer may take time as well.
    EXPECT_EQ(clock.totalDelayed(), seconds(0.01) * 10);
    EXPECT_GE(clock.now() - start, seconds(0.1));
}

TEST(FixedDecimalTest, matchesPrintfInTheCLocale) {
    // The values include cases where rounding is delicate. 0.125 is an exact tie at two decimals,
    // 2.675 is stored slightly below its text, and -0.005 as a float is nearer to zero than -0.005
    // as a double, so the two round differently.
    for (const double v : {0.0, 5.0, 5.25, 0.29, -0.005, 0.125, 2.675, -1234.5678, 1e9,
                           static_cast<double>(0.1f + 0.2f), static_cast<double>(0.29f),
                           static_cast<double>(-0.005f)}) {
        for (const int decimals : {2, 6}) {
            // The longest text here, 1e9 with six decimals, takes 17 characters and the ending 0,
            // so 64 is ample.
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(fixedDecimal(v, decimals), expected) << v;
        }
    }
}

// ---- the simulated Instrument keeps what the commands set ---------------------------------

class SimSettingsTest : public ::testing::Test {
  protected:
    // Each start replaces the simulated Instrument with a new one, so settings don't carry over
    // between types. Ask port() again afterwards: a reference taken earlier belongs to the old
    // one.
    void start(std::string_view profile) {
        sim = std::make_unique<test::SimulatedPort>(clock, test::simProfile(profile));
    }
    ComPort& port() { return *sim->port(); }
    // Reads the whole configuration block afresh on each call, so a test sees what the Instrument
    // holds now and not what the command meant to set.
    DeviceEEprom config() {
        DeviceEEprom e{};
        EXPECT_EQ(ReadConfInfo(port(), clock, bytesOf(e)), 0);
        return e;
    }
    // `ch` counts from 0.
    EEpromCh channel(int ch) {
        EEpromCh c{};
        EXPECT_EQ(ReadCHInfo(port(), clock, ch, bytesOf(c)), 0);
        // The stored Crc must match the bytes just read, so a simulated setting that changes a
        // field without renewing the Crc fails here.
        EXPECT_EQ(c.Crc, EEPROM_CalcCrc(bytesOf(c))) << "channel " << ch;
        return c;
    }

    // Declared before `sim`, so it is destroyed after the port that uses it.
    VirtualClock clock;
    std::unique_ptr<test::SimulatedPort> sim;
};

TEST_F(SimSettingsTest, everySettingIsStoredAndReadBackInBothGenerations) {
    for (const int type : {5, 17, 25}) {
        SCOPED_TRACE("type " + std::to_string(type));
        start("type=" + std::to_string(type) + ",channels=12,serial=RB");
        Clock& c = clock;
        const DeviceEEprom before = config();
        // One flag must already be set, or the later check that other bits survive would prove
        // nothing.
        ASSERT_EQ(before.ModeFlags, 1);

        EXPECT_EQ(ChangeDeviceUnit(port(), c, type, 1), 0);
        EXPECT_EQ(ChangeDeviceSpeed(port(), c, type, 0), 0);
        EXPECT_EQ(ChangeDevicekbd(port(), c, type, 1), 0);
        EXPECT_EQ(ChangeDeviceCalib(port(), c, type, 1), 0);
        EXPECT_EQ(ChangeDeviceAout(port(), c, type, 2), 0);
        EXPECT_EQ(ChangeDeviceWtune(port(), c, type, 1), 0);
        EXPECT_EQ(ChangeDeviceGskip(port(), c, type, 7), 0);
        DeviceEEprom e = config();
        EXPECT_EQ(e.Unit, 1);
        EXPECT_EQ(e.Speed, 0);
        EXPECT_EQ(e.KbdMode, 1);
        // Calibration and W-tune share this field, each with its own bit: 1 + 8 + 2 = 11.
        // Switching both off below must bring back exactly 1.
        EXPECT_EQ(e.ModeFlags, 1 | 0x08 | 0x02) << "the other bits stay";
        EXPECT_EQ(e.AoutMode, 2);
        EXPECT_EQ(e.Gskip, 7);
        EXPECT_EQ(ChangeDeviceCalib(port(), c, type, 0), 0);
        EXPECT_EQ(ChangeDeviceWtune(port(), c, type, 0), 0);
        EXPECT_EQ(config().ModeFlags, 1);

        EXPECT_EQ(ChangeChEn(port(), c, type, 9, 0), 0);
        EXPECT_EQ(ChangeChZero(port(), c, type, 12, 9, 5.25f), 0);
        EXPECT_EQ(ChangeChSpan(port(), c, type, 12, 9, 0.29f), 0);
        // Offset counts from 1, so 10 here is the channel that the calls around it name 9.
        EXPECT_EQ(ChangeChOffset(port(), c, type, 12, 10, 0, -1.5f), 0);
        EXPECT_EQ(ChangeChZero(port(), c, type, 12, 0, -2.0f), 0);
        const EEpromCh ch9 = channel(9);
        EXPECT_EQ(ch9.Enable & 1, 0);
        // Zero, span and offset are stored in hundredths: 5.25 becomes 525 and -1.5 becomes -150.
        EXPECT_EQ(ch9.Zero, 525);
        // The float 0.29f is slightly below 0.29, so multiplying it by 100 and cutting off would
        // give 28. The text "0.29" gives 29.
        EXPECT_EQ(ch9.Span, 29) << "the Instrument takes the text it was sent";
        EXPECT_EQ(ch9.Offset, -150);
        EXPECT_EQ(channel(0).Zero, -200);
        EXPECT_EQ(ChangeChEn(port(), c, type, 9, 1), 0);
        EXPECT_EQ(channel(9).Enable & 1, 1);

        // Without a value the offsets start afresh.
        EXPECT_EQ(ChangeChOffset(port(), c, type, 12, 4, 1, 0.0f), 0);
        // The command named channel 4, which is index 3, yet the -150 stored at index 9 is gone
        // too: the form without a value resets more than the channel it names.
        EXPECT_EQ(channel(9).Offset, 0);
        EXPECT_EQ(channel(3).Offset, 0);
    }
}

TEST_F(SimSettingsTest, singleChannelQuillonTakesZeroSpanAndOffsetWithoutChannelNumber) {
    start("type=1,channels=1,serial=Q1");
    // Zero and span name the only channel 0 and offset names it 1, yet all three must reach
    // channel(0).
    EXPECT_EQ(ChangeChZero(port(), clock, 1, 1, 0, -3.5f), 0);
    EXPECT_EQ(ChangeChSpan(port(), clock, 1, 1, 0, 250.0f), 0);
    EXPECT_EQ(ChangeChOffset(port(), clock, 1, 1, 1, 0, 0.75f), 0);
    const EEpromCh ch = channel(0);
    EXPECT_EQ(ch.Zero, -350);
    EXPECT_EQ(ch.Span, 25000);
    EXPECT_EQ(ch.Offset, 75);
}

TEST_F(SimSettingsTest, refusingInstrumentAnswersWithoutAckAndKeepsItsMemory) {
    for (const int type : {5, 17}) {
        SCOPED_TRACE("type " + std::to_string(type));
        start("type=" + std::to_string(type) + ",channels=4,serial=NO,fault=refuse");
        const DeviceEEprom e0 = config();
        const EEpromCh c0 = channel(1);
        Clock& c = clock;
        EXPECT_EQ(ChangeDeviceUnit(port(), c, type, 1), 1);
        EXPECT_EQ(ChangeDeviceSpeed(port(), c, type, 0), 1);
        EXPECT_EQ(ChangeDeviceAout(port(), c, type, 1), 1);
        EXPECT_EQ(ChangeDeviceWtune(port(), c, type, 1), 1);
        EXPECT_EQ(ChangeDeviceGskip(port(), c, type, 3), 1);
        EXPECT_EQ(ChangeChEn(port(), c, type, 1, 0), 1);
        EXPECT_EQ(ChangeChZero(port(), c, type, 4, 1, 1.0f), 1);
        EXPECT_EQ(ChangeChSpan(port(), c, type, 4, 1, 1.0f), 1);
        EXPECT_EQ(ChangeChOffset(port(), c, type, 4, 2, 0, 1.0f), 1);
        const DeviceEEprom e1 = config();
        const EEpromCh c1 = channel(1);
        // Comparing whole blocks also catches a change to a field that no command here names.
        EXPECT_EQ(std::memcmp(&e0, &e1, sizeof e0), 0);
        EXPECT_EQ(std::memcmp(&c0, &c1, sizeof c0), 0);
    }
}

TEST(SimSettingsAnswerTest, refusalIsAnAnswerWithoutTheAcknowledgementByte) {
    for (const bool refuse : {false, true}) {
        InstrumentProfile profile = test::simProfile(refuse ? "type=17,fault=refuse" : "type=17");
        SimInstrument sim(profile);
        // Talks to the simulation without a port or clock. The output is taken after each command,
        // so every string holds only the answer to that command.
        const auto answer = [&](std::string_view command) {
            sim.consume(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
            const Bytes out = sim.takeOutput();
            return std::string(out.begin(), out.end());
        };
        // CR and LF put the '*' third, where the newer generation starts to look for it.
        EXPECT_EQ(answer("q+\r"), refuse ? "\r\n?" : "\r\n*");
        EXPECT_EQ(answer("wtune+\r"), refuse ? "\r\n?" : "\r\nOK");
        EXPECT_EQ(answer("gskip4\r"), refuse ? "?" : "S");
        // The echo fills the three bytes that ChangeDeviceUnit reads first, and the third is CR
        // and not '*'. So it sends a second LF and then finds the '*' that the first LF brought.
        // The second LF must stay unanswered, as the last check shows.
        EXPECT_EQ(answer("uf\r"), "uf\r") << "the newer unit change is echoed first";
        EXPECT_EQ(answer("\n"), refuse ? "?" : "*") << "and answered when the LF comes";
        EXPECT_EQ(answer("\n"), "") << "once";
    }
}

TEST(SimSettingsProfileTest, refuseFaultHasATextForm) {
    std::string error;
    const auto profile = InstrumentProfile::parse("type=5,fault=refuse", error);
    // Fatal, because the lines below read through the optional.
    ASSERT_TRUE(profile.has_value()) << error;
    EXPECT_TRUE(profile->faults.refuseSettings);
    EXPECT_NE(profile->describe().find("refuses setting commands"), std::string::npos);
    // The fault takes no argument, so a text with ":1" gives no profile.
    EXPECT_FALSE(InstrumentProfile::parse("fault=refuse:1", error).has_value());
}

}  // namespace
}  // namespace tvx
