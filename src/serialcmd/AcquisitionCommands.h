#pragma once
// Starting and stopping an Instrument's temperature stream, and cutting the streamed
// bytes into per-channel temperatures and alarm states.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace tvx {

inline constexpr int kRxFrameSize = 256;
inline constexpr int kStreamChannels = 16;

// Switches the stream on (`start` non-zero) or off. Returns 0 when the Instrument
// acknowledged with '*' (type 18 acknowledges nothing and is not awaited), 1 otherwise.
// Each read waits at most the port time-out: up to 2 reads for older types, 4 for 17+.
int StartStopAcqui(ComPort& port, int typeCode, int start);

// Switches the stream off insistently: up to 10 attempts of "ta-", each waiting for up
// to 4 bytes and 0.1 s after a failure. Returns 0 once a '*' came, -1 after 10 attempts.
int StopAcquiHD(ComPort& port, Clock& clock);

// Where the records of one Instrument go: its frame being collected and its channels.
struct SlotReadings {
    std::int32_t& rxCount;
    char (&rxFrame)[kRxFrameSize];
    std::uint8_t& filterStage;  // the byte filter's place between calls
    std::span<float, kStreamChannels> temperature;
    std::span<std::int32_t, kStreamChannels> channelAge;
    std::span<std::int32_t, kStreamChannels> alarmState;
    std::span<const float, kStreamChannels> alarmLow;
    std::span<const float, kStreamChannels> alarmHigh;
};

// Takes the bytes that have already arrived on `port` (none when 8 or fewer wait) and
// feeds them to consumeTemperatureBytes. Never waits. Returns 0, or the port's negative
// code when the device reported an error or is gone.
int ReadTempDevice(ComPort& port, SlotReadings& slot);

// The record cutter: drops the line ends and acknowledgements (CR, '*', CR, LF after a
// byte), collects bytes in the frame and, at each unit letter 'C' or 'F', stores the
// channel's temperature, resets its age and sets its alarm state. Incremental: a record
// split over several calls comes out as if it had arrived at once. A record that does
// not end within the frame's 256 bytes is dropped and collection starts again.
void consumeTemperatureBytes(std::span<const std::uint8_t> bytes, SlotReadings& slot);

// Tells a temperature stream apart from other talk on a line. Fed with bytes nobody asked
// for, it counts the whole records among them: a line (after CR or LF) of one filler byte,
// a channel number 1 to 16 in one or two digits, ';', two filler bytes, a decimal number
// (blanks and a sign first) and the unit letter 'C' or 'F'. Anything else, a prompt, a
// foreign device's text, binary noise, counts nothing. Incremental: a record split over
// several calls counts once it is whole.
class TemperatureStreamRecognizer {
  public:
    void consume(std::span<const std::uint8_t> bytes);
    // Whole records seen so far.
    [[nodiscard]] int records() const { return m_records; }
    // Bytes seen so far.
    [[nodiscard]] std::size_t bytes() const { return m_bytes; }

    // True when `line` (without its line end, the unit letter last) is one record.
    [[nodiscard]] static bool isRecord(std::string_view line);

  private:
    static constexpr std::size_t kMaxLine = 40;  // far longer than any record
    char m_line[kMaxLine] = {};
    std::size_t m_length = 0;
    bool m_overlong = false;
    int m_records = 0;
    std::size_t m_bytes = 0;
};

// Listens on `port` without sending anything and tells whether the Instrument on it is
// streaming temperatures (an Instrument that a program started and never stopped, because
// it was killed, streams on). Waits at most `firstByte` for anything to arrive; once bytes
// come, listens up to `longest` in all for a whole record. A quiet line therefore costs
// `firstByte`; a talking one at most `longest`. Takes its waits from `clock`, in steps of
// 20 ms. True once a record came; false for silence, other talk, or a port error.
[[nodiscard]] bool hearsTemperatureStream(ComPort& port, Clock& clock, Clock::Duration firstByte,
                                          Clock::Duration longest);

}  // namespace tvx
