/*
 * Turns each commit on the setup panel into a checked change of the station's records. An edit
 * that needs an Instrument first gets its slot from target(), and its port too when a command has
 * to be sent; without a target it sends and stores nothing. For the Instrument's own settings, a
 * return of 0 from the setting command is what allows the record to change. Display settings need
 * no port and go straight into the DevFile record, then to disk. The offset panel lives in
 * m_offset between SetOffset and closeOffsetCalibration(), and the listener is told after that
 * state has changed.
 */
#include "app/InstrumentEdits.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "app/Application.h"
#include "serialcmd/BlockTransfer.h"
#include "serialcmd/SettingCommands.h"

namespace tvx {

namespace {

constexpr std::uint8_t kModeCalib = 0x08;
constexpr std::uint8_t kModeWtune = 0x02;
// One less than the 17-byte Name field, so a name of full length still leaves a terminating NUL.
constexpr std::size_t kNameBytes = 16;


// The upper limit only; Modif_EEprom checks the lower limit of 0 itself. A setting added without
// its own case gets the limit 1.
int maxValue(InstrumentEdits::Setting which) {
    using S = InstrumentEdits::Setting;
    switch (which) {
        case S::Aout:
            return 2;
        case S::Gskip:
            return 9;
        default:
            return 1;
    }
}

// Gives the recorded setting in the same form as the control's value, so the two can be compared.
// The flag settings are reduced to 0 or 1: ModeFlags 0x0A gives 1 for Calib and 1 for Wtune, not 8
// and 2.
int recorded(const DeviceEEprom& e, InstrumentEdits::Setting which) {
    using S = InstrumentEdits::Setting;
    switch (which) {
        case S::Unit:
            return e.Unit;
        case S::Speed:
            return e.Speed;
        case S::Kbd:
            return e.KbdMode;
        case S::Calib:
            return (e.ModeFlags & kModeCalib) != 0 ? 1 : 0;
        case S::Aout:
            return e.AoutMode;
        case S::Wtune:
            return (e.ModeFlags & kModeWtune) != 0 ? 1 : 0;
        case S::Gskip:
            return e.Gskip;
    }
    // Equals no value that reaches the comparison, because negative values are refused before it.
    return -1;
}

// Leaves the other flags as they are: clearing 0x08 in 0x0A gives 0x02.
void setBit(std::uint8_t& flags, std::uint8_t bit, int value) {
    flags = static_cast<std::uint8_t>(value != 0 ? (flags | bit) : (flags & ~bit));
}

// Must write the same field or bit that recorded() reads for a setting, otherwise the check for an
// unchanged value would compare with the wrong one.
void store(DeviceEEprom& e, InstrumentEdits::Setting which, int value) {
    using S = InstrumentEdits::Setting;
    // The narrowing loses nothing, as the caller has already limited the value to 0..9 at most.
    const auto v = static_cast<std::uint8_t>(value);
    switch (which) {
        case S::Unit:
            e.Unit = v;
            break;
        case S::Speed:
            e.Speed = v;
            break;
        case S::Kbd:
            e.KbdMode = v;
            break;
        case S::Calib:
            setBit(e.ModeFlags, kModeCalib, value);
            break;
        case S::Aout:
            e.AoutMode = v;
            break;
        case S::Wtune:
            setBit(e.ModeFlags, kModeWtune, value);
            break;
        case S::Gskip:
            e.Gskip = v;
            break;
    }
}

int sendSetting(ComPort& port, Clock& clock, int type, InstrumentEdits::Setting which, int value) {
    using S = InstrumentEdits::Setting;
    switch (which) {
        case S::Unit:
            return ChangeDeviceUnit(port, clock, type, value);
        case S::Speed:
            return ChangeDeviceSpeed(port, clock, type, value);
        case S::Kbd:
            return ChangeDevicekbd(port, clock, type, value);
        case S::Calib:
            return ChangeDeviceCalib(port, clock, type, value);
        case S::Aout:
            return ChangeDeviceAout(port, clock, type, value);
        case S::Wtune:
            return ChangeDeviceWtune(port, clock, type, value);
        case S::Gskip:
            return ChangeDeviceGskip(port, clock, type, value);
    }
    // Any result other than 0 counts as not acknowledged, so an unknown setting leaves the record
    // unchanged.
    return 1;
}

// Degrees as the single-precision number a numeric control holds, and its hundredths
// computed in double precision and truncated toward zero; nullopt when either does not fit.
struct Hundredths {
    float degrees;
    std::int32_t hundredths;
};

// The hundredths come from the single-precision value, not from the double passed in: 0.29 becomes
// about 0.28999999, times 100 is 28.999999, and truncation leaves 28.
std::optional<Hundredths> toHundredths(double degrees) {
    const auto single = static_cast<float>(degrees);
    if (!std::isfinite(degrees) || !std::isfinite(single)) return std::nullopt;
    const double h = std::trunc(static_cast<double>(single) * 100.0);
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. For example, 21474838 degrees would give 2147483800, above the limit of
    // 2147483647.
    if (h < std::numeric_limits<std::int32_t>::min() ||
        h > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return Hundredths{single, static_cast<std::int32_t>(h)};
}

// The first `max` bytes of `text`, up to a NUL, without a UTF-8 character cut in two.
std::string_view cutName(std::string_view text, std::size_t max) {
    // Without a NUL, find returns npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    if (text.size() <= max) return text;
    // Reading text[n] is valid because the text is longer than max here. With 15 ASCII letters and
    // a two-byte character, byte 16 is a continuation byte, so n drops to 15, the character's
    // first byte, and 15 bytes are kept.
    std::size_t n = max;
    // Back off over continuation bytes to the start of the character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace

InstrumentEdits::InstrumentEdits(Application& app) : m_app(app) {}

// With withPort set this is more than a query: it also makes the other port users let go. That
// step comes last, so an edit refused here does not disturb them.
std::optional<InstrumentEdits::Target> InstrumentEdits::target(bool withPort) const {
    // During a scan the records and the ports are the scan's.
    if (m_app.scanInProgress()) return std::nullopt;
    const InstrumentTable& t = m_app.station().records.table;
    const int s = t.SelectedInstrument;
    // Checked before the slot is used as an index into the record arrays.
    if (s < 0 || s >= kMaxInstruments || s >= t.InstrumentCount) return std::nullopt;
    if (m_app.station().records.eeprom[s].TypeCode == 0) return std::nullopt;
    ComPort* port = m_app.comPorts().port(t.ComPort[s]);
    if (withPort && port == nullptr) return std::nullopt;
    // The command talks on the port: the port users (the console) let go first.
    if (withPort) m_app.portUsers().releasePorts();
    // The port may be null when withPort is false; such callers use the slot alone.
    return Target{s, port};
}

// ---- the Instrument's settings --------------------------------------------------------

int InstrumentEdits::Modif_EEprom(Setting which, int value) {
    const auto t = target(true);
    if (!t) return 0;
    DeviceEEprom& e = m_app.station().records.eeprom[t->slot];
    if (value < 0 || value > maxValue(which)) {
        m_app.view().refreshSetupPanel();
        return 0;
    }
    // No rebuild is needed here, since the control already shows what the record holds.
    if (value == recorded(e, which)) {
        if (which == Setting::Unit) m_app.dialogs().message("VAL IS SAME", "UNIT HAS NOT CHANGED.");
        return 0;
    }
    int r = 1;
    {
        // The inner braces end the busy scope once the exchange is over, before the record or the
        // panel is touched.
        BusyScope busy(m_app.cursor());
        r = sendSetting(*t->port, m_app.clock(), e.TypeCode, which, value);
    }
    if (r == 0) {
        store(e, which, value);
    } else {
        m_app.view().refreshSetupPanel();
    }
    return 0;
}

int InstrumentEdits::Modif_EEpromCH_EN(int channel, bool enable) {
    const auto t = target(true);
    if (!t) return 0;
    const DeviceEEprom& e = m_app.station().records.eeprom[t->slot];
    // The limit is this Instrument's own channel count, not the record's capacity: with 8
    // channels, 0..7 pass.
    if (channel < 0 || channel >= e.ChannelCount) return 0;
    int r = 1;
    {
        BusyScope busy(m_app.cursor());
        r = ChangeChEn(*t->port, m_app.clock(), e.TypeCode, channel, enable ? 1 : 0);
    }
    if (r == 0) {
        // Channel blocks are indexed by channel first and slot second, unlike DevFile, where the
        // slot comes first.
        EEpromCh& ch = m_app.station().records.channels[channel][t->slot];
        ch.Enable = static_cast<std::uint8_t>(enable ? (ch.Enable | 1) : (ch.Enable & ~1));
    } else {
        m_app.view().refreshSetupPanel();
    }
    return 0;
}

// Sends the degrees but records the hundredths, both taken from one conversion.
void InstrumentEdits::channelValue(int channel, double degrees, bool span) {
    const auto t = target(true);
    if (!t) return;
    const DeviceEEprom& e = m_app.station().records.eeprom[t->slot];
    if (channel < 0 || channel >= e.ChannelCount) return;
    const auto value = toHundredths(degrees);
    if (!value) {
        m_app.view().refreshSetupPanel();
        return;
    }
    int r = 1;
    {
        BusyScope busy(m_app.cursor());
        r = span ? ChangeChSpan(*t->port, m_app.clock(), e.TypeCode, e.ChannelCount, channel,
                                value->degrees)
                 : ChangeChZero(*t->port, m_app.clock(), e.TypeCode, e.ChannelCount, channel,
                                value->degrees);
    }
    if (r == 0) {
        EEpromCh& ch = m_app.station().records.channels[channel][t->slot];
        (span ? ch.Span : ch.Zero) = value->hundredths;
    } else {
        m_app.view().refreshSetupPanel();
    }
}

int InstrumentEdits::Modif_EEpromCH_Z(int channel, double degrees) {
    channelValue(channel, degrees, false);
    return 0;
}

int InstrumentEdits::Modif_EEpromCH_S(int channel, double degrees) {
    // Tested in single precision, so a tiny negative such as -1e-50 becomes -0 and passes. NaN
    // also passes this comparison and is refused later by toHundredths.
    if (static_cast<float>(degrees) < 0.0f) return 1;
    channelValue(channel, degrees, true);
    return 0;
}

// ---- the channel display settings ----------------------------------------------------

void InstrumentEdits::saveDevFile(int slot) {
    (void)m_app.station().instrumentFiles.SaveDevFile(slot,
                                            serialText(m_app.station().records.eeprom[slot].SerialNumber));
}

int InstrumentEdits::Modif_DevFile_Name(int channel, std::string_view name) {
    const auto t = target(false);
    if (!t || channel < 0 || channel >= kChannelsPerInstrument) return 0;
    char(&field)[17] = m_app.station().records.devFile[t->slot].Name[channel];
    const std::string_view cut = cutName(name, kNameBytes);
    // Clearing the whole field first removes the tail of a longer old name and supplies the
    // terminating NUL.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, cut.data(), cut.size());
    saveDevFile(t->slot);
    return 0;
}

int InstrumentEdits::Modif_DevFile_LogEn(int channel, bool on) {
    const auto t = target(false);
    if (!t || channel < 0 || channel >= kChannelsPerInstrument) return 0;
    m_app.station().records.devFile[t->slot].LogEnable[channel] = on ? 1 : 0;
    saveDevFile(t->slot);
    return 0;
}

int InstrumentEdits::Modif_DevFile_Alarm(int channel, Threshold which, double value) {
    const auto t = target(false);
    if (!t || channel < 0 || channel >= kChannelsPerInstrument) return 0;
    const auto single = static_cast<float>(value);
    // Tested after the conversion, because a finite double can be too large for single precision.
    if (!std::isfinite(single)) return 0;
    DevFile& f = m_app.station().records.devFile[t->slot];
    (which == Threshold::Low ? f.AlarmLow : f.AlarmHigh)[channel] = single;
    saveDevFile(t->slot);
    return 0;
}

int InstrumentEdits::Modif_DevFile_GraphEn(int channel, bool on) {
    const auto t = target(false);
    if (!t || channel < 0 || channel >= kChannelsPerInstrument) return 0;
    m_app.station().records.devFile[t->slot].GraphEnable[channel] = on ? 1 : 0;
    saveDevFile(t->slot);
    return 0;
}

int InstrumentEdits::Modif_DevFile_Color(int channel, std::int32_t rgb) {
    const auto t = target(false);
    if (!t || channel < 0 || channel >= kChannelsPerInstrument) return 0;
    m_app.station().records.devFile[t->slot].Color[channel] = rgb & 0xFFFFFF;
    saveDevFile(t->slot);
    return 0;
}

// ---- the offset calibration panel ----------------------------------------------------

void InstrumentEdits::notify(WindowEvent event) const {
    // Calling an empty std::function would throw, and having no listener is allowed.
    if (m_listener) m_listener(event);
}

int InstrumentEdits::SetOffset(int channel) {
    if (!target(false) || channel < 1 || channel > kChannelsPerInstrument) return 0;
    if (m_offset.open) {
        notify(WindowEvent::Raised);
        return 0;
    }
    m_offset.open = true;
    m_offset.channel = channel;
    m_offset.allChannels = false;
    // Channel numbers start at 1 here, while marks are indexed from 0: channel 16 marks entry 15.
    m_offset.marks[static_cast<std::size_t>(channel - 1)] = OffsetMark::Red;
    m_app.setWindowOpen(&OpenWindows::offsetCalibration, true);
    notify(WindowEvent::Opened);
    return 0;
}

int InstrumentEdits::CO_all_channel(bool on) {
    if (m_offset.open) m_offset.allChannels = on;
    return 0;
}

// Works on the channel passed in, which may differ from the one the panel was opened for.
int InstrumentEdits::CO_Set(int channel, double degrees) {
    if (!m_offset.open) return 0;
    const auto t = target(true);
    const auto value = toHundredths(degrees);
    if (t && value) {
        const DeviceEEprom& e = m_app.station().records.eeprom[t->slot];
        if (channel >= 1 && channel <= e.ChannelCount) {
            BusyScope busy(m_app.cursor());
            Clock& clock = m_app.clock();
            ComPort& port = *t->port;
            const int omitValue = m_offset.allChannels ? 1 : 0;
            if (ChangeChOffset(port, clock, e.TypeCode, e.ChannelCount, channel, omitValue,
                               value->degrees) == 0) {
                // Whatever the Instrument made of the offset is what its channel block holds now.
                EEpromCh& block = m_app.station().records.channels[channel - 1][t->slot];
                clock.delay(seconds(0.2));
                (void)ReadCHInfo(port, clock, channel - 1, bytesOf(block));
                if (hasLocalChannelInfo(e.TypeCode)) {
                    clock.delay(seconds(0.1));
                    // Read into a separate buffer so that a failed read leaves the channel block
                    // untouched.
                    std::uint8_t info[kLocalInfoSize] = {};
                    if (ReadLocalCHInfo(port, clock, channel - 1, info) == 0)
                        applyLocalChannelInfo(block, info);
                }
            }
        }
    }
    // Outside the checks above, so a refused or unacknowledged offset closes the panel as well.
    closeOffsetCalibration();
    m_app.view().refreshSetupPanel();
    return 0;
}

int InstrumentEdits::CO_Cancel() {
    closeOffsetCalibration();
    return 0;
}

void InstrumentEdits::closeOffsetCalibration() {
    // Remembered before the state is cleared, so Closed is sent once per opening, even if the
    // listener calls this method again.
    const bool wasOpen = m_offset.open;
    m_offset.open = false;
    m_offset.allChannels = false;
    m_offset.marks.fill(OffsetMark::Grey);
    m_app.setWindowOpen(&OpenWindows::offsetCalibration, false);
    if (wasOpen) notify(WindowEvent::Closed);
}

}  // namespace tvx
