// Instrument records: layouts, defaults and resets, byte for byte.

#include <gtest/gtest.h>

#include <cstring>

#include "model/Records.h"

namespace tvx {
namespace {

// Checks the instrument records by byte offset, so that a change in the order, size or padding of
// fields fails even if the members still hold the right values. at() copies the bytes out with
// memcpy, which works at unaligned offsets and breaks no aliasing rule. The reset tests first fill
// a record with a pattern, which tells bytes a reset leaves alone from those it clears.
template <typename T>
T at(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof v);
    return v;
}

// Two codes may share a name, and codes beyond either end of the table, such as 27 and -3, give
// "Unknown".
TEST(RecordsTest, typeNamesFollowTheModelTable) {
    EXPECT_EQ(TypeName(0), "Undefined");
    EXPECT_EQ(TypeName(7), "Wendal");
    EXPECT_EQ(TypeName(2), TypeName(12));
    EXPECT_EQ(TypeName(19), "");
    EXPECT_EQ(TypeName(26), "Wendal Touch");
    EXPECT_EQ(TypeName(27), "Unknown");
    EXPECT_EQ(TypeName(-3), "Unknown");
}

TEST(RecordsTest, deviceResetSetsDefaultsAndKeepsTheUninterpretedBytes) {
    InstrumentRecords r;
    // Channel records are indexed by channel first and slot second, so [5][1] belongs to the same
    // Instrument as eeprom[1].
    std::memset(&r.eeprom[1], 0xEE, sizeof(DeviceEEprom));
    std::memset(&r.channels[5][1], 0xEE, sizeof(EEpromCh));
    ResetDeviceRecords(r, 1);

    const auto* e = &r.eeprom[1];
    const std::uint8_t expected[16] = {0, 1, 0, 1, 0, 0, 0, 0, 125, 0, 0, 1, 1, 2, 5, 100};
    EXPECT_EQ(std::memcmp(e, expected, sizeof expected), 0);
    EXPECT_EQ(at<std::int16_t>(e, 16), 50);
    EXPECT_EQ(at<std::int32_t>(e, 24), 30050);
    EXPECT_EQ(at<std::uint8_t>(e, 28), 0xEE);
    EXPECT_EQ(at<std::uint8_t>(e, 95), 0xEE);
    EXPECT_STREQ(e->SerialNumber, "No SN");
    EXPECT_STREQ(e->CalibDate, "--/--/--");
    EXPECT_EQ(std::count(e->SerialNumber + 5, e->SerialNumber + 16, 0), 11)
        << "rest of the text is NUL";

    const auto* c = &r.channels[5][1];
    EXPECT_EQ(at<std::uint8_t>(c, 0), 1);
    EXPECT_EQ(at<std::int32_t>(c, 8), -10000);
    EXPECT_EQ(at<std::int32_t>(c, 12), 40000);
    EXPECT_EQ(at<std::int32_t>(c, 16), 0);
    EXPECT_EQ(at<std::uint16_t>(c, 4), 0);
    EXPECT_EQ(at<std::uint8_t>(c, 20), 0xEE);
    EXPECT_EQ(at<std::uint8_t>(c, 115), 0xEE);
    // Other slots are untouched.
    EXPECT_EQ(r.eeprom[0].TypeCode, 0);
    EXPECT_EQ(r.eeprom[0].SerialNumber[0], 0);
}

// Unlike the device reset, this one leaves nothing of the pattern at the offsets checked. The
// texts take 17 bytes per channel from 840, so channel 15 ends at 840 + 16 * 17 - 1 = 1111, the
// last offset read.
TEST(RecordsTest, devFileResetGivesTheDefaultRecord) {
    InstrumentRecords r;
    std::memset(&r.devFile[2], 0x55, sizeof(DevFile));
    ResetDevFile(r, 2);
    const auto* f = &r.devFile[2];
    for (int ch = 0; ch < 16; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(at<float>(f, 8 + 4 * ch), -50.0f);
        EXPECT_EQ(at<float>(f, 72 + 4 * ch), 250.0f);
        EXPECT_EQ(at<float>(f, 136 + 4 * ch), 0.0f);
        EXPECT_EQ(at<float>(f, 392 + 4 * ch), 100.0f);
        EXPECT_EQ(at<float>(f, 456 + 4 * ch), 0.0f);
        EXPECT_EQ(at<std::int32_t>(f, 520 + 4 * ch), 1);
        EXPECT_EQ(at<std::int32_t>(f, 584 + 4 * ch), 1);
        EXPECT_EQ(at<std::int32_t>(f, 712 + 4 * ch), 0);
        EXPECT_EQ(at<char>(f, 840 + 17 * ch), 0);
    }
    EXPECT_EQ(at<std::int32_t>(f, 648), 0xFF0000);
    EXPECT_EQ(at<std::int32_t>(f, 648 + 4 * 8), 0xFA8CAA);
    EXPECT_EQ(at<std::int32_t>(f, 648 + 4 * 15), 0x000000);
    EXPECT_EQ(at<std::uint16_t>(f, 4), 0);
    EXPECT_EQ(at<std::uint8_t>(f, 1), 0);
    EXPECT_EQ(at<std::uint8_t>(f, 1111), 0);
}

TEST(RecordsTest, localChannelInfoGoesToOffsetSpanAndZero) {
    EEpromCh ch{};
    // The values are little-endian: 40 9C 00 00 is 40000, and F0 D8 FF FF is -10000 in two's
    // complement. The four trailing nines reach none of the three fields.
    const std::uint8_t info[16] = {0x10, 0,    0,    0,    0x40, 0x9C, 0, 0,
                                   0xF0, 0xD8, 0xFF, 0xFF, 9,    9,    9, 9};
    applyLocalChannelInfo(ch, info);
    EXPECT_EQ(ch.Offset, 16);
    EXPECT_EQ(ch.Span, 40000);
    EXPECT_EQ(ch.Zero, -10000);
}

}  // namespace
}  // namespace tvx
