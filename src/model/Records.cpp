/*
 * Fills the Instrument records with starting values and answers lookups by type code or channel.
 * The constructor zeroes the whole set, the Reset functions give one slot its defaults, and
 * applyLocalChannelInfo overlays values an Instrument reported. Slots index the tables unchecked,
 * so callers must pass 0..3.
 */
#include "model/Records.h"

#include <cstring>
#include <limits>

namespace tvx {

namespace {

// Indexed by type code. Codes 2 and 12 share a name and 19 has an empty one, so a name does not
// identify a type.
constexpr std::array<std::string_view, kTypeNameCount> kTypeNames{
    "Undefined",     "Quillon",       "Merrow",        "Merrow Plus",     "Sablon Seq",
    "Tolvane",       "Sablon Direct", "Wendal",        "KPX220",          "Trevis",
    "PQLMN",         "Merrow DL",     "Merrow",        "RIG-913",         "Merrow Link",
    "UNIT-274",      "Ombra",         "Merrow 871",    "Merrow 863",      "",
    "MLK Lumo",      "MLK Lumo XR",   "Module 863 XR", "MerrowLink RevB", "Module 274 RevB",
    "Merrow 2 RevB", "Wendal Touch"};

constexpr std::array<std::int32_t, kChannelsPerInstrument> kDefaultColors{
    0xFF0000, 0xFF9900, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xCC00CC, 0xFFFFFF,
    0xFA8CAA, 0xF8B98F, 0xE8EC9B, 0xB0EB9C, 0xB7CED0, 0xA2C9E6, 0xEA97F0, 0x000000};

// Zero-fills first, so the field always ends in NUL; size must be at least 1, or size - 1 wraps.
void copyText(char* dest, std::size_t size, std::string_view text) {
    std::memset(dest, 0, size);
    std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Clears padding too. This holds only while the members are plain data; a std::string member would
// be corrupted.
InstrumentRecords::InstrumentRecords() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

std::string_view TypeName(int typeCode) {
    // TypeCode is a signed byte, so a block byte of 0x80 or more arrives negative.
    if (typeCode < 0 || typeCode >= kTypeNameCount) return "Unknown";
    return kTypeNames[static_cast<std::size_t>(typeCode)];
}

bool hasLocalChannelInfo(int typeCode) {
    return typeCode == 6 || typeCode == 7 || typeCode == 10 || typeCode == 13;
}

std::int32_t defaultChannelColor(int channel) {
    return kDefaultColors[static_cast<std::size_t>(channel) % kDefaultColors.size()];
}

void ResetDevFile(InstrumentRecords& records, int slot) {
    DevFile& f = records.devFile[slot];
    std::memset(&f, 0, sizeof f);
    for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
        f.AlarmLow[ch] = -50.0f;
        f.AlarmHigh[ch] = 250.0f;
        f.reserved392[ch] = 100.0f;
        f.LogEnable[ch] = 1;
        f.GraphEnable[ch] = 1;
        f.Color[ch] = kDefaultColors[static_cast<std::size_t>(ch)];
    }
}

void ResetDeviceRecords(InstrumentRecords& records, int slot) {
    DeviceEEprom& e = records.eeprom[slot];
    // Bytes 0..27 and the two texts; bytes 28..95 keep what they hold.
    e.TypeCode = 0;
    e.ChannelCount = 1;
    e.unused2 = 0;
    e.ModeFlags = 1;
    e.unused4 = 0;
    e.AoutMode = 0;
    e.Unit = 0;
    e.KbdMode = 0;
    e.unused8 = 125;
    e.Gskip = 0;
    e.unused10 = 0;
    e.Speed = 1;
    e.unused12 = 1;
    e.unused13 = 2;
    e.unused14 = 5;
    e.unused15 = 100;
    e.unused16 = 50;
    e.unused18 = 0;
    e.unused20 = 0;
    e.unused22 = 0;
    e.unused24 = 30050;
    copyText(e.SerialNumber, sizeof e.SerialNumber, "No SN");
    copyText(e.CalibDate, sizeof e.CalibDate, "--/--/--");
    // The 96 data bytes of each channel are left as they were.
    for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
        EEpromCh& c = records.channels[ch][slot];
        c.Enable = 1;
        std::memset(c.unused1, 0, sizeof c.unused1);
        c.Crc = 0;
        c.unused6 = 0;
        c.Zero = -10000;
        c.Span = 40000;
        c.Offset = 0;
    }
}

// The reply holds Offset, Span, Zero, the reverse of the channel block, so a straight copy would
// swap two values. Bytes 12..15 are ignored.
void applyLocalChannelInfo(EEpromCh& channel, const std::uint8_t (&info)[16]) {
    auto le32 = [&](int at) {
        // Widening to unsigned keeps the top byte's shift from overflowing int: F0 D8 FF FF gives
        // 0xFFFFD8F0, which is -10000.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(info[at]) |
                                         static_cast<std::uint32_t>(info[at + 1]) << 8 |
                                         static_cast<std::uint32_t>(info[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(info[at + 3]) << 24);
    };
    channel.Offset = le32(0);
    channel.Span = le32(4);
    channel.Zero = le32(8);
}

}  // namespace tvx
