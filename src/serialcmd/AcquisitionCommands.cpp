/*
 * Sends the commands that start and stop a temperature stream and turns the streamed bytes into
 * channel readings. ReadTempDevice() empties the port in chunks into consumeTemperatureBytes(),
 * which filters them, gathers a frame and has completeRecord() store the reading. Frame, count and
 * filter stage belong to the caller and must persist between calls. TemperatureStreamRecognizer
 * stands apart: it only counts well-formed records, for hearsTemperatureStream(), which listens
 * without sending.
 */
#include "serialcmd/AcquisitionCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tvx {

namespace {

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kAck = '*';
// The byte filter's four tests, applied once each and in this order.
constexpr std::uint8_t kFilter[4] = {kCR, kAck, kCR, kLF};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer at `p` (blanks and a sign first), as strtol would read it; 0 when
// there is none. Never reads at or past `end`.
long readInt(const char* p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 1000000) break;  // far outside any channel number
    }
    return negative ? -v : v;
}

// A decimal number at `p` (blanks and a sign first), as strtod would read it regardless
// of the locale; 0.0 when there is none. Never reads at or past `end`.
double readNumber(const char* p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    // from_chars takes no leading '+', so the sign is consumed here and applied at the return.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end) return 0.0;
    double v = 0.0;
    auto [stop, ec] = std::from_chars(p, end, v, std::chars_format::general);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return 0.0;
    if (ec == std::errc::result_out_of_range) v = HUGE_VAL;
    return negative ? -v : v;
}

void completeRecord(SlotReadings& s) {
    if (s.rxCount > 10) {
        const char* frame = s.rxFrame;
        const char* end = frame + s.rxCount;
        // The closing letter is not in the frame yet; index 0 normally holds the letter that ended
        // the previous record. In "C 5;  +23.4" the channel is at 2, ';' at 3 and the number at 6,
        // which stores 23.4 at index 4. A two-digit channel moves the number to 7.
        const long ch = readInt(frame + 2, end) - 1;
        if (ch >= 0 && ch < kStreamChannels) {
            const int at = frame[3] == ';' ? 6 : 7;
            const auto t = static_cast<float>(readNumber(frame + at, end));
            const auto i = static_cast<std::size_t>(ch);
            s.temperature[i] = t;
            s.channelAge[i] = 0;
            // Both limits are exclusive: a reading equal to either one gives 0.
            s.alarmState[i] = t > s.alarmHigh[i] ? 1 : (t < s.alarmLow[i] ? -1 : 0);
        }
    }
    s.rxCount = 0;
}

}  // namespace

int StartStopAcqui(ComPort& port, int typeCode, int start) {
    port.flushInput();
    const std::uint8_t cmd[] = {'t', 'a', static_cast<std::uint8_t>(start != 0 ? '+' : '-'), kCR};
    port.write(cmd);
    if (typeCode == 18) {
        port.writeByte(kLF);
        return 0;
    }
    const int reads = typeCode >= 17 ? 4 : 2;
    // Other bytes use up reads too: a '*' that comes third is found for type 17 but not for type
    // 16.
    for (int i = 0; i < reads; ++i) {
        if (port.readByte() == kAck) return 0;
    }
    return 1;
}

int StopAcquiHD(ComPort& port, Clock& clock) {
    const std::uint8_t cmd[] = {'t', 'a', '-', kCR};
    for (int attempt = 0; attempt < 10; ++attempt) {
        port.flushInput();
        port.write(cmd);
        std::uint8_t reply[4] = {};
        const int n = port.read(reply);
        // The '*' may stand anywhere in the reply. A count of zero or below skips this loop, so
        // the attempt counts as failed.
        for (int i = 0; i < n; ++i) {
            if (reply[i] == kAck) return 0;
        }
        clock.delay(seconds(0.1));
    }
    return -1;
}

void consumeTemperatureBytes(std::span<const std::uint8_t> bytes, SlotReadings& s) {
    for (const std::uint8_t b : bytes) {
        // The filter drops a byte that passes one of its remaining tests; the byte after
        // it meets the tests that follow.
        bool dropped = false;
        // A match may skip tests: LF at stage 0 goes straight to stage 4. There no test is left,
        // so the next byte is kept whatever it is and resets the stage.
        for (int t = s.filterStage; t < 4; ++t) {
            if (b == kFilter[t]) {
                s.filterStage = static_cast<std::uint8_t>(t + 1);
                dropped = true;
                break;
            }
        }
        if (dropped) continue;
        s.filterStage = 0;

        // Must run before the letter is stored: completeRecord() empties the frame, and the letter
        // then becomes index 0, which the parsed positions count on.
        if (b == 'C' || b == 'F') completeRecord(s);
        if (s.rxCount < 0 || s.rxCount >= kRxFrameSize) s.rxCount = 0;  // endless record: drop it
        s.rxFrame[s.rxCount++] = static_cast<char>(b);
    }
}

int ReadTempDevice(ComPort& port, SlotReadings& slot) {
    const int waiting = port.inputQueueLength();
    if (waiting < 0) return waiting;
    if (waiting <= 8) return 0;
    std::uint8_t buffer[1024];
    // Fixed at the start, so a steady stream cannot hold the loop; bytes that arrive meanwhile
    // wait for the next call.
    int remaining = waiting;
    while (remaining > 0) {
        const int n = port.readAvailable(std::span<std::uint8_t>(
            buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(remaining))));
        if (n < 0) return n;
        if (n == 0) break;
        consumeTemperatureBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                                slot);
        remaining -= n;
    }
    return 0;
}

}  // namespace tvx

namespace tvx {

bool TemperatureStreamRecognizer::isRecord(std::string_view line) {
    // filler, channel, ';', two fillers, number, unit
    if (line.size() < 7) return false;
    const char unit = line.back();
    if (unit != 'C' && unit != 'F') return false;
    std::size_t i = 1;
    int channel = 0;
    const std::size_t digitsFrom = i;
    while (i < line.size() && i - digitsFrom < 3 && line[i] >= '0' && line[i] <= '9')
        channel = channel * 10 + (line[i++] - '0');
    const std::size_t digits = i - digitsFrom;
    if (digits < 1 || digits > 2 || channel < 1 || channel > kStreamChannels) return false;
    if (i >= line.size() || line[i] != ';') return false;
    i += 3;  // ';' and the two fillers
    // The minimum length of 7 and the limit of two digits keep i inside the line: its largest
    // value, 6, is at worst the unit letter. The missing digits then refuse the line.
    const std::string_view value = line.substr(std::min(i, line.size() - 1));
    std::size_t v = 0;
    const std::size_t end = value.size() - 1;  // the unit letter
    while (v < end && value[v] == ' ') ++v;
    if (v < end && (value[v] == '+' || value[v] == '-')) ++v;
    std::size_t whole = 0;
    while (v < end && value[v] >= '0' && value[v] <= '9') {
        ++v;
        ++whole;
    }
    if (whole == 0) return false;
    if (v < end && value[v] == '.') {
        ++v;
        while (v < end && value[v] >= '0' && value[v] <= '9') ++v;
    }
    return v == end;
}

void TemperatureStreamRecognizer::consume(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        ++m_bytes;
        if (b == kCR || b == kLF) {
            m_length = 0;
            m_overlong = false;
            continue;
        }
        if (m_overlong) continue;
        // A line longer than 40 bytes is ignored up to its next CR or LF, so its tail cannot count
        // as a record.
        if (m_length == kMaxLine) {
            m_overlong = true;
            continue;
        }
        m_line[m_length++] = static_cast<char>(b);
        if ((b == 'C' || b == 'F') && isRecord(std::string_view(m_line, m_length))) {
            ++m_records;
            m_length = 0;
        }
    }
}

bool hearsTemperatureStream(ComPort& port, Clock& clock, Clock::Duration firstByte,
                            Clock::Duration longest) {
    constexpr Clock::Duration kStep = std::chrono::milliseconds(20);
    TemperatureStreamRecognizer recognizer;
    Clock::Duration waited{0};
    std::uint8_t buffer[256];
    for (;;) {
        const int n = port.readAvailable(buffer);
        if (n < 0) return false;
        recognizer.consume(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        if (recognizer.records() > 0) return true;
        // Both limits count from the start, and any byte, even a line end, switches to `longest`.
        // Reading comes before this test, so bytes from the last wait still count.
        const Clock::Duration limit = recognizer.bytes() > 0 ? longest : firstByte;
        if (waited >= limit) return false;
        // The last step is cut to fit the limit: 50 ms passes as 20, 20 and 10.
        const Clock::Duration step = std::min(kStep, limit - waited);
        clock.delay(step);
        waited += step;
    }
}

}  // namespace tvx
