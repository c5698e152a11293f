#pragma once
// The edits of the setup panel, on the Instrument in slot SelectedInstrument:
// - the Instrument's own settings (the seven Instrument-wide settings, and each channel's
//   enable, zero and span), sent at once as one setting command each; the records change
//   only after the Instrument acknowledged, else the setup panel is rebuilt from the
//   unchanged records so that the control shows the old value again;
// - the channel display settings (name, logging, alarm thresholds, drawing, colour), kept
//   in the Instrument's DevFile record and saved to its Instrument file at once;
// - the offset calibration panel: its state (open, channel, all-channels switch, the red
//   and grey marks of the offset displays) and its Set and Cancel operations.
//
// The widgets call these operations on their commit event and read back what to show from
// the records and from offsetCalibration(); nothing here touches a widget.
//
// Every operation returns at once without sending or storing anything when the acquisition
// view is shown (SelectedInstrument 4), the selected slot holds no Instrument, or a scan
// is in progress. A command
// exchange blocks for at most its rule's reads of 0.2 s each (2.5 s for a zero or span of
// the newer generation that never answers; an offset set with its read-back up to about
// 3.5 s) and shows the busy cursor meanwhile.
//
// Thread-safety: user-interface thread only, outside acquisition (the commands talk on
// the Instrument's port directly).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "model/Records.h"
#include "model/WindowEvent.h"

namespace tvx {

class Application;
class ComPort;

// Background of a channel row's offset display.
enum class OffsetMark { Grey, Red };

inline constexpr std::int32_t kOffsetMarkGrey = 0xC0C0C0;
inline constexpr std::int32_t kOffsetMarkRed = 0xFF0000;

[[nodiscard]] constexpr std::int32_t offsetMarkColor(OffsetMark mark) {
    return mark == OffsetMark::Red ? kOffsetMarkRed : kOffsetMarkGrey;
}

// What the offset calibration panel and the setup panel's offset displays show.
struct OffsetCalibrationState {
    bool open = false;         // the panel exists (mirrors OpenWindows::offsetCalibration)
    int channel = 1;           // the panel's channel number, 1..16, set when it opens
    bool allChannels = false;  // the all-channels switch; the channel number is dimmed when set
    std::array<OffsetMark, kChannelsPerInstrument> marks{};  // one per row, all Grey when closed
};

// What the widget showing the offset calibration panel must do (WindowEvent):
//   Opened  create and show the panel, channel number from the state
//   Raised  make the existing panel the active window
//   Closed  discard the panel; the marks are all grey again

class InstrumentEdits {
  public:
    // The seven Instrument-wide settings of the setup area.
    enum class Setting {
        Unit,   // 0 Celsius, 1 Fahrenheit
        Speed,  // 0 / 1
        Kbd,    // keypad 0 / 1
        Calib,  // calibration mode (ModeFlags bit 0x08) 0 / 1
        Aout,   // analog output mode 0, 1 or 2
        Wtune,  // W-tune (ModeFlags bit 0x02) 0 / 1
        Gskip,  // 0..9
    };
    enum class Threshold { Low, High };
    using OffsetPanelListener = std::function<void(WindowEvent)>;

    explicit InstrumentEdits(Application& app);

    // ---- the Instrument's settings ----------------------------------------------------

    // A setting control was committed with `value` (the marked option, or the gskip
    // number). The same value as recorded sends nothing; for the unit it shows
    // "VAL IS SAME" / "UNIT HAS NOT CHANGED.". A value outside the setting's range sends
    // nothing and rebuilds the setup panel. Otherwise the command is sent; on
    // acknowledgement the field (or its ModeFlags bit alone) takes the value, else the
    // setup panel is rebuilt. Returns 0.
    int Modif_EEprom(Setting which, int value);

    // Channel `channel` (0-based) on or off; sent at every commit. On acknowledgement
    // Enable bit 0 follows `enable` (the caller then shows the row dimmed when it is clear,
    // the enable switch excepted); else the setup panel is rebuilt. Returns 0.
    int Modif_EEpromCH_EN(int channel, bool enable);

    // Channel zero in degrees, taken as the single-precision value the control holds and
    // sent at every commit. On acknowledgement Zero = value x 100 computed in double
    // precision and truncated toward zero (1.5 -> 150, -0.005 -> 0, 0.29 -> 28, while
    // "0.29" is sent); the control keeps the typed value. Else the setup panel is rebuilt.
    // A value that is not finite or whose hundredths do not fit Zero sends nothing and
    // rebuilds the panel. Returns 0.
    int Modif_EEpromCH_Z(int channel, double degrees);

    // Channel span, as Modif_EEpromCH_Z with Span. A span below 0 returns 1 at once:
    // nothing is sent or stored and the panel is not rebuilt. Otherwise returns 0.
    int Modif_EEpromCH_S(int channel, double degrees);

    // ---- the channel display settings ----------------------------------------------------
    // Each stores into DevFile of the selected slot and saves it at once with SaveDevFile
    // (which logs its own success or failure; a failed save keeps the record in memory).
    // `channel` is 0..15; anything else does nothing. Each returns 0.

    // The name, cut to 16 bytes at a character boundary (UTF-8) and at an embedded NUL.
    int Modif_DevFile_Name(int channel, std::string_view name);
    int Modif_DevFile_LogEn(int channel, bool on);
    // Any finite threshold is taken, in any order with the other one; a value that is not
    // finite as a single-precision number is refused (nothing stored or saved).
    int Modif_DevFile_Alarm(int channel, Threshold which, double value);
    // The caller dims the row's colour control while GraphEnable is 0.
    int Modif_DevFile_GraphEn(int channel, bool on);
    // 0xRRGGBB; higher bits are dropped.
    int Modif_DevFile_Color(int channel, std::int32_t rgb);

    // ---- the offset calibration panel ----------------------------------------------------

    // The offset button of channel `channel` (1..16). Opens the panel for that channel and
    // marks its offset display red; when the panel is already open it is only raised (its
    // channel and mark stay). Returns 0.
    int SetOffset(int channel);
    // The all-channels switch of the open panel. Returns 0.
    int CO_all_channel(bool on);
    // The Set command of the open panel, with the channel number (1..ChannelCount) and the
    // offset in degrees it shows. Sends the offset (without a value when the all-channels
    // switch is on); on acknowledgement waits 0.2 s, reads channel `channel`'s block back
    // into the records (a short read leaves what arrived) and, for types 6, 7, 10 and 13,
    // after 0.1 s more, its local channel info (zero, span and offset, when it came whole).
    // In every case the panel then closes and the setup panel is rebuilt. A channel outside
    // 1..ChannelCount or a value that is not finite sends nothing. Returns 0.
    int CO_Set(int channel, double degrees);
    // The Cancel command: closes the panel; nothing is sent, nothing is rebuilt. Returns 0.
    int CO_Cancel();
    // Closes the panel if it is open (mode switch to Acquisition, disconnection of all
    // Instruments): no mark stays red. Harmless when it is closed.
    void closeOffsetCalibration();

    [[nodiscard]] const OffsetCalibrationState& offsetCalibration() const { return m_offset; }
    // Told of every opening, raising and closing of the panel. One listener; an empty
    // function removes it.
    void setOffsetPanelListener(OffsetPanelListener listener) { m_listener = std::move(listener); }

  private:
    struct Target {
        int slot;
        ComPort* port;
    };
    // The selected slot when it holds an Instrument (and, for `withPort`, its open port).
    [[nodiscard]] std::optional<Target> target(bool withPort) const;
    // A zero or span edit: sends it and stores the hundredths on acknowledgement.
    void channelValue(int channel, double degrees, bool span);
    void saveDevFile(int slot);
    void notify(WindowEvent event) const;

    Application& m_app;
    OffsetCalibrationState m_offset;
    OffsetPanelListener m_listener;
};

}  // namespace tvx
