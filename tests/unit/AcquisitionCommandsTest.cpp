// Stream start/stop and the temperature record cutter, on a scripted port.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ByteText.h"
#include "testkit/ScriptedPort.h"
#include "serialcmd/AcquisitionCommands.h"
#include "instrument-sim/SimInstrument.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::bytes;

// One Instrument's frame state and channels, with alarm limits -50 / 250 but channel 3
// (index 2) at 10 / 40.
struct Slot {
    std::int32_t rxCount = 0;
    char rxFrame[kRxFrameSize] = {};
    std::uint8_t stage = 0;
    float temperature[16];
    std::int32_t age[16];
    std::int32_t alarm[16] = {};
    float low[16];
    float high[16];
    // Built over the arrays above, so what the cutter stores shows up in this Slot's own members.
    // A Slot should not be copied: the readings of the copy would still lead to the arrays of the
    // first one.
    SlotReadings readings{rxCount, rxFrame, stage, temperature, age, alarm, low, high};

    Slot() {
        // -999.66 and an age of 7 are the starting marks: a channel that still has them got no
        // record.
        std::fill(std::begin(temperature), std::end(temperature), -999.66f);
        std::fill(std::begin(age), std::end(age), 7);
        std::fill(std::begin(low), std::end(low), -50.0f);
        std::fill(std::begin(high), std::end(high), 250.0f);
        low[2] = 10.0f;
        high[2] = 40.0f;
    }
    void feed(std::string_view s) {
        Bytes b = bytes(s);
        consumeTemperatureBytes(b, readings);
    }
};

// The records as an Instrument streams them: line end, a filler, channel, ';', two
// fillers, the value in at least six characters, the unit letter.
std::string record(int ch, std::string value, char unit = 'C') {
    // Padded on the left: record(1, "0.00") gives "\r\n#1;", two fillers, two more spaces, "0.00"
    // and "C".
    if (value.size() < 6) value.insert(0, 6 - value.size(), ' ');
    return "\r\n#" + std::to_string(ch) + ";  " + value + unit;
}

TEST(TemperatureRecordsTest, oneAndTwoDigitChannelsLandOnTheirChannel) {
    Slot s;
    s.feed(record(1, "0.00"));  // the first record after a reset is cut one position short
    // Channel n lands at index n - 1, so 3, 12 and 16 are looked up at 2, 11 and 15. The unit
    // letter converts nothing: 101.5 sent with 'F' is expected back as 101.5.
    s.feed(record(3, " 45.10") + record(12, "-12.30") + record(16, "+101.5", 'F') +
           record(1, "20.00"));
    EXPECT_FLOAT_EQ(s.temperature[2], 45.10f);
    EXPECT_FLOAT_EQ(s.temperature[11], -12.30f);
    EXPECT_FLOAT_EQ(s.temperature[15], 101.5f);
    EXPECT_EQ(s.age[2], 0);
    EXPECT_EQ(s.age[11], 0);
    EXPECT_EQ(s.age[4], 7) << "channels without a record keep their age";
    EXPECT_EQ(s.temperature[4], -999.66f);
    EXPECT_EQ(s.rxFrame[0], 'C') << "the unit letter starts the next record";
}

TEST(TemperatureRecordsTest, alarmStateFollowsTheChannelLimits) {
    Slot s;
    s.feed(record(1, "0.00"));
    // Channel 3 has the limits 10 and 40: 45 is above (1), 5 is below (-1), and the limits
    // themselves still count as inside (0).
    const std::pair<const char*, int> cases[] = {
        {"45.00", 1}, {"5.00", -1}, {"20.00", 0}, {"40.00", 0}, {"10.00", 0}};
    for (auto [value, state] : cases) {
        s.feed(record(3, value) + record(1, "0.00"));
        EXPECT_EQ(s.alarm[2], state) << value;
    }
    // Each comparison with NaN is false, so neither the upper nor the lower limit counts as
    // passed.
    s.feed(record(3, "nan") + record(1, "0.00"));
    EXPECT_EQ(s.alarm[2], 0) << "a value that does not compare raises no alarm";
}

TEST(TemperatureRecordsTest, badChannelNumbersAndShortRecordsChangeNothing) {
    Slot s;
    s.feed(record(1, "0.00"));
    // Channels 0 and 17 lie just outside 1 to 16, and the record with "5" is too short. The good
    // record at the end shows that the cutter finds its place again after them.
    s.feed(record(0, "55.00") + record(17, "55.00") + "\r\n#3;  5C" + record(1, "1.00"));
    // Starts at index 1 because channel 1 does receive valid records here.
    for (int ch = 1; ch < 16; ++ch) EXPECT_EQ(s.temperature[ch], -999.66f) << ch;
    EXPECT_FLOAT_EQ(s.temperature[0], 1.0f);
}

TEST(TemperatureRecordsTest, aStreamCutAnywhereGivesTheSameReadings) {
    std::string stream = record(2, "1.00");
    for (int i = 0; i < 40; ++i) {
        // std::to_string() writes six decimals ("10.250000"), so these values are longer than the
        // six characters record() pads to.
        stream += record(1 + i % 16, std::to_string(10.25 + i));
        if (i % 7 == 3) stream += "\r*";  // an acknowledgement before the next line end
    }
    stream += record(1, "0.00");  // completes the last record
    Slot whole;
    whole.feed(stream);
    // The pieces run from single bytes to 23, longer than one record of this stream (17 or 18
    // bytes), so the cuts fall at many different places within the records.
    for (std::size_t cut = 1; cut < 24; ++cut) {
        Slot pieces;
        for (std::size_t at = 0; at < stream.size(); at += cut)
            pieces.feed(std::string_view(stream).substr(at, cut));
        for (int ch = 0; ch < 16; ++ch)
            ASSERT_EQ(pieces.temperature[ch], whole.temperature[ch]) << cut << " " << ch;
        // The bytes left over for the next record must agree too, or the two would drift apart on
        // further input.
        ASSERT_EQ(pieces.rxCount, whole.rxCount);
    }
    // Channel 8 is written at i = 7, 23 and 39; the last one stays, 10.25 + 39 = 49.25.
    EXPECT_FLOAT_EQ(whole.temperature[7], 49.25f);
}

TEST(TemperatureRecordsTest, aRecordThatNeverEndsIsDroppedWithoutOverrun) {
    Slot s;
    s.feed(record(1, "0.00"));
    // Digits without a unit letter never complete a record, so the frame would grow past its array
    // if the count were not bounded.
    s.feed(std::string(1000, '7'));
    EXPECT_LE(s.rxCount, kRxFrameSize);
    // Channel 5 follows directly on the endless run and is not checked; by channel 6 the cutter
    // must be in step again.
    s.feed(record(5, "33.30") + record(6, "44.40") + record(1, "0.00"));
    EXPECT_FLOAT_EQ(s.temperature[5], 44.40f);
}

TEST(ReadTempDeviceTest, takesOnlyArrivedBytesAndLeavesShortInputWaiting) {
    VirtualClock clock;
    ScriptedPort port(clock);
    Slot s;
    // Five bytes are too few to be taken: they stay in the port's queue, and the next call finds
    // them in front of the rest.
    port.feed(bytes("\r\n#3;"));
    EXPECT_EQ(ReadTempDevice(port, s.readings), 0);
    EXPECT_EQ(port.inputQueueLength(), 5);
    EXPECT_EQ(clock.elapsed(), Clock::Duration::zero()) << "never waits";

    // This time the queue is emptied although "\r\n#5" is incomplete; such a tail is kept in the
    // frame, not in the port.
    port.feed(bytes("  45.10C" + record(7, "21.00") + "\r\n#5"));
    EXPECT_EQ(ReadTempDevice(port, s.readings), 0);
    EXPECT_EQ(port.inputQueueLength(), 0);
    EXPECT_FLOAT_EQ(s.temperature[6], 21.0f);
    EXPECT_EQ(clock.elapsed(), Clock::Duration::zero());

    // A port error comes back as the function's own result.
    port.failWith(kComIoError);
    EXPECT_EQ(ReadTempDevice(port, s.readings), kComIoError);
}

TEST(StreamCommandsTest, startAcknowledgementPerGeneration) {
    struct Case {
        int type;
        const char* reply;
        int expected;
    };
    // 0 means that the '*' was accepted, 1 that it was not. How far into the reply it may stand
    // depends on the type: for type 5 the second byte is still in time and the third is not, for
    // type 20 the fourth is and the fifth is not. An empty reply also gives 1.
    const Case cases[] = {
        {5, "*", 0},        {5, "\n*", 0},        {5, "\r\n*", 1},
        {20, "\r\n\r*", 0}, {20, "\r\n\r\n*", 1}, {17, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.reply);
        VirtualClock clock;
        ScriptedPort port(clock);
        port.setResponder(
            [&](std::span<const std::uint8_t>, ScriptedPort& p) { p.feed(bytes(c.reply)); });
        EXPECT_EQ(StartStopAcqui(port, c.type, 1), c.expected);
        EXPECT_EQ(port.written(), bytes("ta+\r"));
    }
}

TEST(StreamCommandsTest, type18IsNotAwaitedAndGetsALineFeed) {
    VirtualClock clock;
    ScriptedPort port(clock);
    // The last argument picks the command: 0 sends "ta-", 1 sends "ta+". Success is reported with
    // no reply at all and without any virtual time passing.
    EXPECT_EQ(StartStopAcqui(port, 18, 0), 0);
    EXPECT_EQ(port.written(), bytes("ta-\r\n"));
    EXPECT_EQ(clock.elapsed(), Clock::Duration::zero());
}

TEST(StreamCommandsTest, insistentStopTriesTenTimes) {
    VirtualClock clock;
    ScriptedPort silent(clock);
    // Without a responder nothing is ever answered, so each attempt fails and the result is -1.
    EXPECT_EQ(StopAcquiHD(silent, clock), -1);
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "ta-\r";
    EXPECT_EQ(silent.written(), bytes(ten));

    ScriptedPort third(clock);
    int attempts = 0;
    third.setResponder([&](std::span<const std::uint8_t>, ScriptedPort& p) {
        // The first two attempts are answered by a record still streaming, which must not pass for
        // an acknowledgement. The third gets the '*', and no fourth command may follow.
        p.feed(bytes(++attempts == 3 ? "\r\n*" : "\r\n#1;  20.00C"));
    });
    EXPECT_EQ(StopAcquiHD(third, clock), 0);
    EXPECT_EQ(attempts, 3);
}


TEST(TemperatureStreamRecognizerTest, countsWholeRecordsAndNothingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        int records;
    };
    // The refused cases mostly differ from a good record in one point, such as the separator, the
    // number or the channel range. formatRecord() counts channels from 0: its 0 and 15 are
    // accepted, while a written channel 0 is not. In the overlong line a valid ending must not
    // count after 60 digits.
    const Case cases[] = {
        {"one-digit channel", "\r\n 3;   45.10C", 1},
        {"two-digit channel, Fahrenheit", "\r\n 12;  -102.50F", 1},
        {"simulator's records", SimInstrument::formatRecord(0, 21.5, 'C') +
                                    SimInstrument::formatRecord(15, 8.25, 'C'), 2},
        {"no decimals", "\r\n 1;  45C", 1},
        {"split record waits for its unit letter", "\r\n 3;   45.1", 0},
        {"channel 0 and 17", "\r\n 0;   45.10C\r\n 17;  45.10C", 0},
        {"no ';'", "\r\n 3,   45.10C", 0},
        {"no number", "\r\n 3;   abcC", 0},
        {"prompt and acknowledgement", "\r\n>\r\n*", 0},
        {"foreign text with C", "\r\nGPS FIX 3;  OK C\r\n$GPGGA,123519,4807.038,N*47\r\n", 0},
        {"overlong line", "\r\n" + std::string(60, '9') + " 3;   45.10C", 0},
    };
    for (const Case& c : cases) {
        TemperatureStreamRecognizer whole;
        whole.consume(bytes(c.bytes));
        EXPECT_EQ(whole.records(), c.records) << c.name;
        // Fed one byte per call, the recogniser has to carry its state from call to call and reach
        // the same count.
        TemperatureStreamRecognizer pieces;
        for (char b : c.bytes) pieces.consume(bytes(std::string(1, b)));
        EXPECT_EQ(pieces.records(), c.records) << c.name << " byte by byte";
    }
}

}  // namespace
}  // namespace tvx
