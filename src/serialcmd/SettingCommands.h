#pragma once
// The setting commands: one short text command per Instrument-wide setting or channel
// parameter, confirmed by an acknowledgement byte. These functions only send and confirm;
// the caller updates its records when one returns 0 and shows the old values again when it
// returns 1.
//
// Two protocol generations exist, told apart by the type code: below 17 the older one,
// 17 and above the newer one, which sends more bytes before its acknowledgement and wants
// an extra LF after some commands. Types 17 and 25, and type 1 with a single channel, have
// forms of their own (see each function).
//
// Common to every function:
// - it first discards the port's input queue, then sends, then reads single bytes, each
//   read waiting at most the port's time-out (0.2 s in normal use);
// - it returns 0 as soon as an examined byte is the expected acknowledgement, 1 when the
//   last byte its rule allows is not (a wrong byte, a time-out or a device error alike);
//   bytes before the acknowledgement (an echo, a line end) are read and ignored, and what
//   is left over is dropped by the next command's flush; nothing is retried;
// - the fixed waits go through `clock`;
// - numbers go out with '.' as the decimal separator whatever the process's locale.
// Not thread-safe: the caller makes sure no other code uses the port meanwhile (the
// commands run on the user-interface thread, outside acquisition).

#include <string>

#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace tvx {

// 'u', 'f' (fahrenheit non-zero) or 'c', CR. Below type 17: '*' within 2 bytes. From 17 on
// the Instrument wants an LF: LF, '*' as the third byte; else LF again and '*' within 2
// more bytes. At most 2 reads (older) or 3 + 2 reads (newer), each bounded by the time-out.
int ChangeDeviceUnit(ComPort& port, Clock& clock, int typeCode, int fahrenheit);

// 'q', '+' (setting non-zero) or '-', CR. Acknowledged as every Standard command: '*' as
// the first byte or the one after it (older types); as the third or fourth byte (17+).
int ChangeDeviceSpeed(ComPort& port, Clock& clock, int typeCode, int setting);

// 'l', '+' (setting non-zero) or '-', CR. Standard acknowledgement.
int ChangeDevicekbd(ComPort& port, Clock& clock, int typeCode, int setting);

// 'n', '+', 'o' (calibration mode on) or 'e' (off), CR. Standard acknowledgement.
int ChangeDeviceCalib(ComPort& port, Clock& clock, int typeCode, int on);

// 'o', then '0' for mode 0, '1' for mode 1 and '2' for any other mode, CR. Standard
// acknowledgement.
int ChangeDeviceAout(ComPort& port, Clock& clock, int typeCode, int mode);

// "wtune", '+' (on non-zero) or '-', CR. Acknowledged by 'O' as the third byte or the one
// after it, for both generations.
int ChangeDeviceWtune(ComPort& port, Clock& clock, int typeCode, int on);

// "gskip", the digit '0' + n (n is 0 to 9; the caller keeps it there), CR. Acknowledged by
// 'S' within 2 bytes, for both generations.
int ChangeDeviceGskip(ComPort& port, Clock& clock, int typeCode, int n);

// Channel `channel` (0-based) on or off: 'e', '-' when enable is 0, the channel number
// counted from 1 in decimal, CR. Standard acknowledgement.
int ChangeChEn(ComPort& port, Clock& clock, int typeCode, int channel, int enable);

// Channel zero in degrees, `channel` 0-based.
// Below type 17: 'z', then the "%.2f" value alone for a type 1 with one channel, else the
// channel number, ';' and the value; CR; '*' within 2 bytes.
// From 17 on: "z<n>;<%f value>" with a whole number shortened to two decimals
// (5.0 -> "5.00", 5.25 -> "5.250000"), CR, CR, LF; then the Paced acknowledgement: up to
// six times one byte is tested for '*' and, when it is not, one more is skipped
// (at most 12 reads).
int ChangeChZero(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                 float value);

// Channel span in degrees, `channel` 0-based.
// Below type 17: as ChangeChZero with 's'.
// From 17 on: "s<n>;<%.2f value>" and CR sent one byte at a time with a 0.01 s wait after
// each byte (so 0.01 s per byte of fixed waits), then the Paced acknowledgement.
int ChangeChSpan(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                 float value);

// Channel offset, `channel` counted from 1. 'f'; the channel number when the Instrument has
// more than one channel; unless omitValue, the "%.2f" value (after ';' when the channel
// number went before it); CR; LF for types 17 and 25. Acknowledged by '*' within 2 bytes
// (older types) or 5 bytes (17 and above).
int ChangeChOffset(ComPort& port, Clock& clock, int typeCode, int channelCount, int channel,
                   int omitValue, float value);

// `value` as printf's "%.<decimals>f" gives it in the "C" locale, whatever the process's
// locale is. `decimals` is 0 to 17. Pure; any thread.
[[nodiscard]] std::string fixedDecimal(double value, int decimals);

}  // namespace tvx
