#pragma once
// The records of the Instruments the program serves: the table of four slots, the raw
// configuration and channel blocks exactly as they travel on the wire, and the per-
// Instrument display and logging record that is also the Instrument file on disk.
// Layouts are binding byte for byte (little-endian, checked below at compile time).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace tvx {

inline constexpr int kMaxInstruments = 4;
inline constexpr int kChannelsPerInstrument = 16;
inline constexpr int kTypeNameCount = 27;

// The Instrument's 128-byte configuration block.
#pragma pack(push, 1)
struct DeviceEEprom {
    std::int8_t TypeCode;      // index into TypeName; 0 = no Instrument
    std::int8_t ChannelCount;  // 1..16
    std::uint8_t unused2;
    std::uint8_t ModeFlags;  // 0x02 W-tune on, 0x08 calibration mode 'o'
    std::uint8_t unused4;
    std::uint8_t AoutMode;  // analog output mode 0..2
    std::uint8_t Unit;      // 0 Celsius, 1 Fahrenheit
    std::uint8_t KbdMode;   // keypad 0/1
    std::uint8_t unused8;
    std::uint8_t Gskip;  // 0..9
    std::uint8_t unused10;
    std::uint8_t Speed;  // 0/1
    std::uint8_t unused12;
    std::uint8_t unused13;
    std::uint8_t unused14;
    std::uint8_t unused15;
    std::int16_t unused16;
    std::int16_t unused18;
    std::int16_t unused20;
    std::int16_t unused22;
    std::int32_t unused24;
    std::uint8_t unused28[68];
    char SerialNumber[16];  // NUL-terminated text
    char CalibDate[16];     // "YY/MM/DD"
};

// One channel's 116-byte block.
struct EEpromCh {
    std::uint8_t Enable;  // bit 0: channel enabled
    std::uint8_t unused1[3];
    std::uint16_t Crc;  // CRC-16 of bytes 20..115
    std::uint16_t unused6;
    std::int32_t Zero;  // hundredths of a degree
    std::int32_t Span;
    std::int32_t Offset;
    std::uint8_t data[96];  // Instrument data, covered by Crc
};
#pragma pack(pop)

// The display and logging record of one Instrument, 1112 bytes, stored unchanged as the
// Instrument file.
struct DevFile {
    std::uint8_t reserved0;
    std::uint8_t PortFlag;
    std::uint8_t reserved2;
    std::uint8_t reserved3;
    std::uint16_t FirstChannel;
    std::uint8_t padding6[2];
    float AlarmLow[kChannelsPerInstrument];
    float AlarmHigh[kChannelsPerInstrument];
    float reserved136[kChannelsPerInstrument];
    float reserved200[kChannelsPerInstrument];
    float reserved264[kChannelsPerInstrument];
    float reserved328[kChannelsPerInstrument];
    float reserved392[kChannelsPerInstrument];  // 100.0 by default
    float reserved456[kChannelsPerInstrument];
    std::int32_t LogEnable[kChannelsPerInstrument];
    std::int32_t GraphEnable[kChannelsPerInstrument];
    std::int32_t Color[kChannelsPerInstrument];  // 0xRRGGBB
    std::int32_t reserved712[kChannelsPerInstrument];
    std::int32_t reserved776[kChannelsPerInstrument];
    char Name[kChannelsPerInstrument][17];
};

static_assert(sizeof(DeviceEEprom) == 128);
static_assert(offsetof(DeviceEEprom, ModeFlags) == 3);
static_assert(offsetof(DeviceEEprom, AoutMode) == 5);
static_assert(offsetof(DeviceEEprom, Unit) == 6);
static_assert(offsetof(DeviceEEprom, KbdMode) == 7);
static_assert(offsetof(DeviceEEprom, Gskip) == 9);
static_assert(offsetof(DeviceEEprom, Speed) == 11);
static_assert(offsetof(DeviceEEprom, unused16) == 16);
static_assert(offsetof(DeviceEEprom, unused24) == 24);
static_assert(offsetof(DeviceEEprom, SerialNumber) == 96);
static_assert(offsetof(DeviceEEprom, CalibDate) == 112);

static_assert(sizeof(EEpromCh) == 116);
static_assert(offsetof(EEpromCh, Crc) == 4);
static_assert(offsetof(EEpromCh, Zero) == 8);
static_assert(offsetof(EEpromCh, Span) == 12);
static_assert(offsetof(EEpromCh, Offset) == 16);
static_assert(offsetof(EEpromCh, data) == 20);

static_assert(sizeof(DevFile) == 1112);
static_assert(offsetof(DevFile, PortFlag) == 1);
static_assert(offsetof(DevFile, FirstChannel) == 4);
static_assert(offsetof(DevFile, AlarmLow) == 8);
static_assert(offsetof(DevFile, AlarmHigh) == 72);
static_assert(offsetof(DevFile, reserved392) == 392);
static_assert(offsetof(DevFile, LogEnable) == 520);
static_assert(offsetof(DevFile, GraphEnable) == 584);
static_assert(offsetof(DevFile, Color) == 648);
static_assert(offsetof(DevFile, reserved776) == 776);
static_assert(offsetof(DevFile, Name) == 840);

static_assert(std::endian::native == std::endian::little,
              "records are little-endian on the wire and on disk");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// The four Instrument slots and the per-channel acquisition tables.
struct InstrumentTable {
    std::int32_t ComPort[kMaxInstruments];
    std::int32_t InstrumentCount;
    std::int32_t SelectedInstrument;  // 0..3 setup view, 4 acquisition view
    std::int32_t TotalChannels;
    std::int32_t RxCount[kMaxInstruments];
    char RxFrame[kMaxInstruments][256];
    std::uint8_t RxFilterStage[kMaxInstruments];  // the record cutter's byte-filter place
    std::int32_t ChannelAge[kMaxInstruments][kChannelsPerInstrument];
    float Temperature[kMaxInstruments][kChannelsPerInstrument];
    std::int32_t AlarmState[kMaxInstruments][kChannelsPerInstrument];
};

// Every Instrument record of the program. Starts as all zeros.
struct InstrumentRecords {
    InstrumentTable table;
    DeviceEEprom eeprom[kMaxInstruments];
    // Indexed by channel first, slot second.
    EEpromCh channels[kChannelsPerInstrument][kMaxInstruments];
    DevFile devFile[kMaxInstruments];
    std::uint8_t debug[32];
    std::uint8_t Spectre[512];

    InstrumentRecords();
};

// The 16-byte local channel info some Instrument types give per channel.
struct LocalChannelInfo {
    std::int32_t Offset;
    std::int32_t Span;
    std::int32_t Zero;
    std::int32_t unused;
};
static_assert(sizeof(LocalChannelInfo) == 16);

// Model name of a type code; codes outside the table read "Unknown".
[[nodiscard]] std::string_view TypeName(int typeCode);

// Whether the type reads its local channel info after each channel block (6, 7, 10, 13).
[[nodiscard]] bool hasLocalChannelInfo(int typeCode);

void ResetDevFile(InstrumentRecords& records, int slot);
void ResetDeviceRecords(InstrumentRecords& records, int slot);
// Copies the three values of a local channel info reply into the channel's block.
void applyLocalChannelInfo(EEpromCh& channel, const std::uint8_t (&info)[16]);

// A record's raw bytes, for the block transfers and the files.
template <typename Record>
std::span<std::uint8_t, sizeof(Record)> bytesOf(Record& r) {
    return std::span<std::uint8_t, sizeof(Record)>(reinterpret_cast<std::uint8_t*>(&r),
                                                   sizeof(Record));
}

// Default trace colour of channel 0..15.
[[nodiscard]] std::int32_t defaultChannelColor(int channel);

}  // namespace tvx
