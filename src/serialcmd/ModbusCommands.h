#pragma once
// The Modbus configuration of an Instrument: a baud-rate code, a stop-bit code and the
// Modbus address, read and written with two text commands.
//
// The read command is "mb:x" and CR (a second CR for types 17 and above). The Instrument
// first sends at least 50 bytes that are skipped, then a text holding "is mb:" followed by
// the mode character, ',', the baud-rate code, ',', the stop-bit code, ',' and the address
// in decimal. The write command is "mb:0,<baud>,<stop>,<address>" and CR; the Instrument's
// answer contains "Modbus" when it took the values.
//
// Both functions run on an open port whose read time-out (0.2 s in normal use) bounds each
// read and hold no lock: the caller makes sure no
// other code uses the port meanwhile (user-interface thread, outside acquisition).

#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace tvx {

// Results of ReadMBConfig. The numbers are the ones the messages show (resultCode()).
enum class ModbusReadResult : int {
    Ok = 0,
    ShortPreamble = -1,  // fewer than 50 bytes came first
    NoMarker = -2,       // no "is mb:" in the reply
    BadLayout = -3,      // a comma missing, or the reply ends too early
    BadBaud = -4,        // baud-rate code outside '0'..'4'
    BadStop = -5,        // stop-bit code outside '0'..'2'
    BadAddress = -6,     // address outside 1..247
};
// Results of WriteMBConfig.
enum class ModbusWriteResult : int {
    Ok = 0,
    NotAccepted = -1,  // the answer holds no "Modbus"
};

[[nodiscard]] constexpr int resultCode(ModbusReadResult result) {
    return static_cast<int>(result);
}
[[nodiscard]] constexpr int resultCode(ModbusWriteResult result) {
    return static_cast<int>(result);
}

inline constexpr int kMBMinAddress = 1;
inline constexpr int kMBMaxAddress = 247;

// Reads the Modbus configuration. Discards the input queue, sends the read command, waits
// 0.2 s, reads up to 50 bytes (fewer: ShortPreamble, without a second read), waits
// 0.2 s, reads up to 74 bytes and looks for "is mb:" among the bytes that arrived. The
// commas must stand at 7, 9 and 11 from its 'i', and the address must begin at 12, all
// within the bytes that arrived; otherwise BadLayout and the outputs are untouched.
// Then `mode` becomes '0', `baudCode` the character at 8, `stopCode` the one at 10 and
// `address` the decimal digits from 12 (0 when there are none; a run of digits too long for
// an address gives a value above 247). The codes and the address are checked only after
// that, so BadBaud, BadStop or BadAddress leaves the outputs holding what was read. Returns
// Ok when all three are valid. Takes 0.4 s of fixed waits plus at most two read time-outs.
[[nodiscard]] ModbusReadResult ReadMBConfig(ComPort& port, Clock& clock, int typeCode, char& mode,
                                            char& baudCode, char& stopCode, int& address);

// Writes the Modbus configuration: discards the input queue, sends
// "mb:0,<baudCode>,<stopCode>,<address>" and CR one byte at a time (`mode` is not sent; the
// mode is always '0'), reads up to 40 bytes within one read time-out and returns 0 when
// they contain "Modbus", else NotAccepted.
[[nodiscard]] ModbusWriteResult WriteMBConfig(ComPort& port, char mode, char baudCode,
                                              char stopCode, int address);

}  // namespace tvx
