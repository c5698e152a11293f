/*
 * Turns received bytes into commands and answers: consumeByte() gathers a line up to its CR,
 * dispatch() hands it to the handler whose leading bytes match, and handlers append to m_output,
 * which takeOutput() empties. tick() moves the simulated time and adds the output that falls due,
 * such as temperature records. Handlers and streaming share m_memory, so a written configuration
 * affects the records that follow. Nothing here locks: calls must come one at a time, which
 * PtyInstrument ensures with its engine mutex.
 */
#include "instrument-sim/SimInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tvx {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::size_t kDebugSize = 32;
constexpr std::size_t kSpectrumSize = 512;

// Undoes the CR escape of a written block: '^' '%' '_' 'a' stands for 0x0D; any other byte,
// '^' included, stands for itself.
std::vector<std::uint8_t> unescapeCr(std::span<const std::uint8_t> bytes) {
    // A bare CR in a block would end the line in consumeByte(), hence the escape. The result is
    // never longer than the input, so one reservation is enough.
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // The length test comes before the look ahead; an escape cut short at the end, such as '^'
        // '%' '_', is copied as it stands.
        if (bytes[i] == '^' && i + 3 < bytes.size() && bytes[i + 1] == '%' && bytes[i + 2] == '_' &&
            bytes[i + 3] == 'a') {
            out.push_back(kCr);
            i += 4;
        } else {
            out.push_back(bytes[i]);
            ++i;
        }
    }
    return out;
}

// The span refers to the text without copying it, so the text must outlive it.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// A sweep period of zero or less becomes 1000 ms, and a seed of 0 is replaced by a hash of the
// serial number.
SimInstrument::SimInstrument(const InstrumentProfile& profile)
    : m_memory(profile),
      m_faults(profile.faults),
      m_modbus(profile.modbus),
      m_localInfo(profile.localInfo),
      m_temperatures(profile.temperatures),
      m_sweepPeriod(profile.sweepPeriod.count() > 0 ? profile.sweepPeriod
                                                    : std::chrono::milliseconds{1000}),
      m_random(profile.seed != 0
                   ? profile.seed
                   : static_cast<std::uint32_t>(std::hash<std::string>{}(profile.serialNumber))) {
    registerBuiltInCommands();
    registerSettingCommands();
    registerConsoleCommands();
    registerTransferCommands();
}

void SimInstrument::registerBuiltInCommands() {
    addCommand("^}", 0, [this](auto) { readConfig(); });
    addCommand("^{", 0, [this](auto args) { writeConfig(args); });
    // The 1 announces a channel byte that is taken unexamined: channel 13 is 0x0D and would
    // otherwise end the line.
    addCommand("^~", 1, [this](auto args) { readChannel(args); });
    addCommand("^|", 1, [this](auto args) { writeChannel(args); });
    addCommand("^z", 1, [this](auto args) { readLocalInfo(args); });
    addCommand(std::string_view("^\x7F", 2), 1, [this](auto args) { requestDebug(args); });
    addCommand("ta+", 0, [this](auto) { startAcquisition(); });
    addCommand("ta-", 0, [this](auto) { stopAcquisition(); });
}

void SimInstrument::addCommand(std::string_view leading, std::size_t rawParamBytes,
                               CommandHandler handler) {
    // An empty leading sequence would match any line in dispatch().
    if (leading.empty()) return;
    const auto bytes = asBytes(leading);
    std::vector<std::uint8_t> key(bytes.begin(), bytes.end());
    // Registering the same leading bytes again replaces the earlier handler.
    std::erase_if(m_commands, [&](const Command& c) { return c.leading == key; });
    m_commands.push_back(Command{std::move(key), rawParamBytes, std::move(handler)});
    // Longest first, because dispatch() takes the first match: with "ab" and "a" registered, the
    // line "abc" must reach "ab".
    std::stable_sort(m_commands.begin(), m_commands.end(), [](const Command& a, const Command& b) {
        return a.leading.size() > b.leading.size();
    });
}

void SimInstrument::consume(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        // Tested for each byte, since a sink may come or go in the middle of a chunk.
        if (m_inputSink) {
            ByteSink sink = m_inputSink;  // the sink may release the input while it runs
            sink(b);
        } else {
            consumeByte(b);
        }
    }
}

void SimInstrument::consumeByte(std::uint8_t b) {
    // Comes before the CR test, so that a parameter byte may have any value. For "^~", 0x0D, CR:
    // the '~' completes the command and sets one raw byte, the first 0x0D is stored as the
    // channel, and the second ends the line.
    if (m_rawPending > 0) {
        --m_rawPending;
        if (!m_lineOverflow) m_line.push_back(b);
        return;
    }
    if (b == kCr) {
        // A line that grew too long is dropped whole and gets no answer; its CR makes the input
        // ready for the next one.
        if (!m_lineOverflow) dispatch();
        m_line.clear();
        m_lineOverflow = false;
        return;
    }
    if (b == kLf && m_line.empty()) {  // the LF some generations send after the CR
        if (m_lineFeed) {
            // Emptied before the call, so the handler runs once and may install a successor.
            auto handler = std::move(m_lineFeed);
            m_lineFeed = nullptr;
            handler();
        }
        return;
    }
    if (m_lineOverflow) return;
    // From here on bytes are discarded until the CR, which bounds the memory a line can take.
    if (m_line.size() >= kMaxLine) {
        m_lineOverflow = true;
        m_line.clear();
        return;
    }
    m_line.push_back(b);
    if (const Command* command = exactCommand()) m_rawPending = command->rawParamBytes;
}

// Compares the whole line, so the raw count is set just at the byte that completes the leading
// sequence. The pointer is good until the command list changes.
const SimInstrument::Command* SimInstrument::exactCommand() const {
    for (const Command& c : m_commands)
        if (c.rawParamBytes > 0 && c.leading == m_line) return &c;
    return nullptr;
}

void SimInstrument::dispatch() {
    std::vector<std::uint8_t> line;
    // Leaves m_line empty before a handler runs. The handler's arguments point into this local
    // copy and end with the call.
    line.swap(m_line);
    // A handler still waiting for an LF belonged to an earlier command.
    m_lineFeed = nullptr;
    m_endless = false;  // any command ends an endless answer
    if (line.empty()) {
        reply(kPrompt);
        return;
    }
    // Arguments are what follows the leading bytes, while the fallback below gets the whole line.
    for (const Command& c : m_commands) {
        if (line.size() >= c.leading.size() &&
            std::equal(c.leading.begin(), c.leading.end(), line.begin())) {
            CommandHandler handler = c.handler;  // a handler may register commands
            handler(std::span<const std::uint8_t>(line).subspan(c.leading.size()));
            return;
        }
    }
    if (m_fallback) m_fallback(line);
}

void SimInstrument::reply(std::span<const std::uint8_t> bytes) {
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
}

void SimInstrument::reply(std::string_view text) {
    reply(asBytes(text));
}

void SimInstrument::reply(std::uint8_t byte) {
    m_output.push_back(byte);
}

std::vector<std::uint8_t> SimInstrument::takeOutput() {
    std::vector<std::uint8_t> out;
    out.swap(m_output);
    return out;
}

// ---- block transfer ------------------------------------------------------------------

void SimInstrument::readConfig() {
    // The fault swallows the first request without a sign; the flag is set before the return, so
    // the second one is answered.
    const bool first = !m_configReadSeen;
    m_configReadSeen = true;
    if (first && m_faults.noFirstEcho) return;
    reply(std::uint8_t{'}'});
    reply(m_memory.config());
}

void SimInstrument::writeConfig(std::span<const std::uint8_t> escaped) {
    const auto block = unescapeCr(escaped);
    // Checked after unescaping, as each escaped CR takes three more bytes on the line. A wrong
    // size changes nothing in memory.
    if (block.size() != InstrumentMemory::kConfigSize) {
        reply(kRefused);
        return;
    }
    std::copy(block.begin(), block.end(), m_memory.config().begin());
    reply(std::uint8_t{'{'});
}

void SimInstrument::readChannel(std::span<const std::uint8_t> args) {
    const int ch = args.empty() ? -1 : args[0];
    // A bad or dead channel gets silence, not a refusal. The range is tested first, so test()
    // never sees a number outside it.
    if (ch < 0 || ch >= kSimMaxChannels || m_faults.dead.test(static_cast<std::size_t>(ch))) return;
    reply(std::uint8_t{'~'});
    reply(m_memory.channel(ch));
}

void SimInstrument::writeChannel(std::span<const std::uint8_t> args) {
    const int ch = args.empty() ? -1 : args[0];
    // The channel byte came in raw and is not unescaped; the block after it is.
    const auto block = unescapeCr(args.empty() ? args : args.subspan(1));
    // The size test must come before the CRC test, because a span of fixed size may not be made
    // from a block of another length.
    if (ch < 0 || ch >= kSimMaxChannels || block.size() != InstrumentMemory::kChannelSize ||
        !InstrumentMemory::channelCrcValid(
            std::span<const std::uint8_t, InstrumentMemory::kChannelSize>(block.data(),
                                                                          block.size()))) {
        reply(kRefused);
        return;
    }
    std::copy(block.begin(), block.end(), m_memory.channel(ch).begin());
    reply(std::uint8_t{'|'});
}

// All and None decide alone; ByType leaves it to the model list at the end.
bool SimInstrument::answersLocalInfo() const {
    switch (m_localInfo) {
        case LocalInfoMode::All:
            return true;
        case LocalInfoMode::None:
            return false;
        case LocalInfoMode::ByType:
            break;
    }
    const int type = m_memory.typeCode();
    return type == 6 || type == 7 || type == 10 || type == 13;
}

void SimInstrument::readLocalInfo(std::span<const std::uint8_t> args) {
    const int ch = args.empty() ? -1 : args[0];
    if (ch < 0 || ch >= kSimMaxChannels || !answersLocalInfo()) return;
    // Three values fill bytes 0 to 11, and the last four stay zero.
    std::array<std::uint8_t, 16> info{};
    InstrumentMemory::writeInt32(info, 0, m_memory.channelInt32(ch, InstrumentMemory::kOffset));
    InstrumentMemory::writeInt32(info, 4, m_memory.channelInt32(ch, InstrumentMemory::kSpan));
    InstrumentMemory::writeInt32(info, 8, m_memory.channelInt32(ch, InstrumentMemory::kZero));
    reply(std::uint8_t{'z'});
    reply(info);
}

// Sends three parts in a row, 5 + 32 + 512 = 549 bytes. A missing selector counts as 0.
void SimInstrument::requestDebug(std::span<const std::uint8_t> args) {
    const std::uint8_t selector = args.empty() ? 0 : args[0];
    const std::uint8_t header[] = {'*', kDel, selector, kDel, 0};
    reply(header);

    std::array<std::uint8_t, kDebugSize> debug{};
    debug[0] = selector;
    debug[1] = static_cast<std::uint8_t>(m_memory.typeCode());
    debug[2] = static_cast<std::uint8_t>(m_memory.channelCount());
    debug[3] = m_streaming ? 1 : 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_now).count();
    InstrumentMemory::writeInt32(debug, 4, static_cast<std::int32_t>(seconds));
    // Filler that shows its own position: bytes 8 to 31 hold 0xA8 to 0xBF.
    for (std::size_t i = 8; i < kDebugSize; ++i) debug[i] = static_cast<std::uint8_t>(0xA0 + i);
    reply(debug);

    // The spectrum: 256 little-endian 16-bit samples, one peak over a flat floor.
    std::array<std::uint8_t, kSpectrumSize> spectrum{};
    // The selector moves the peak: 18 gives 18 % 16 = 2 and a centre of 104. The highest centre is
    // 156, well inside the 256 samples.
    const double centre = 96.0 + 4.0 * (selector % 16);
    for (std::size_t i = 0; i < kSpectrumSize / 2; ++i) {
        const double x = (static_cast<double>(i) - centre) / 11.0;
        // At the centre this is 30800, which fits 16 bits and goes out as 0x50, 0x78.
        const auto sample = static_cast<std::uint16_t>(800.0 + 30000.0 * std::exp(-x * x));
        spectrum[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        spectrum[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    reply(spectrum);
}

// ---- acquisition -----------------------------------------------------------------------

void SimInstrument::acknowledgeAcquisition() {
    const int type = m_memory.typeCode();
    if (type == 18) return;  // this model acknowledges nothing
    if (type >= 17)
        reply("\r\n*");  // newer models: '*' within the first four bytes
    else
        reply(std::uint8_t{'*'});  // older models: '*' within the first two bytes
}

void SimInstrument::startAcquisition() {
    // A repeated start is acknowledged too, but leaves the running sweep as it is.
    acknowledgeAcquisition();
    if (m_streaming) return;
    m_streaming = true;
    m_sweepClock = Duration{0};
    // The first record comes one interval after the start, not at once.
    m_nextRecordAt = recordInterval();
    m_nextChannel = 0;
}

void SimInstrument::stopAcquisition() {
    m_streaming = false;
    acknowledgeAcquisition();
}

// A sweep of 1000 ms over 8 channels gives a record each 125 ms. The minimum of 1 keeps the loop
// in streamDueRecords() moving forward.
SimInstrument::Duration SimInstrument::recordInterval() const {
    const auto interval =
        std::chrono::duration_cast<Duration>(m_sweepPeriod) / m_memory.channelCount();
    return std::max(interval, Duration{1});
}

void SimInstrument::tick(Duration elapsed) {
    if (elapsed.count() <= 0) return;
    // Moved first, so records streamed in this tick use the new time.
    m_now += elapsed;
    if (m_endless) streamEndlessAnswer(elapsed);
    m_xmodem.tick(elapsed);
    afterTransferStep();
    if (!m_streaming) return;
    streamDueRecords(elapsed);
    // Counts streaming time alone, and starting or stopping does not reset it: with a limit of 5
    // s, 3 s before a stop and 2 s after the next start reach it.
    m_streamedFor += elapsed;
    if (m_faults.unplugAfter && m_streamedFor >= *m_faults.unplugAfter) m_unplugDue = true;
}

void SimInstrument::streamDueRecords(Duration elapsed) {
    m_sweepClock += elapsed;
    // Catches up after a long tick: 300 ms after a start with 125 ms intervals sends the records
    // due at 125 and 250, and the next is due at 375.
    while (m_sweepClock >= m_nextRecordAt) {
        // The channel count may have shrunk through a written configuration since the last record.
        m_nextChannel %= m_memory.channelCount();
        streamRecord(m_nextChannel);
        m_nextChannel = (m_nextChannel + 1) % m_memory.channelCount();
        // Added to the due time and not to the clock, so late ticks do not make the rate drift.
        m_nextRecordAt += recordInterval();
    }
}

void SimInstrument::streamRecord(int channel) {
    // A silent channel still uses up its turn in the sweep, as the caller moves on regardless.
    if (m_faults.silent.test(static_cast<std::size_t>(channel))) return;
    // Puts 1 to 6 random bytes before the record, which itself stays whole.
    if (m_faults.garbageRate > 0.0 &&
        std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_faults.garbageRate) {
        const int count = std::uniform_int_distribution<int>(1, 6)(m_random);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < count; ++i) reply(static_cast<std::uint8_t>(byte(m_random)));
    }
    reply(formatRecord(channel, reportedTemperature(channel), m_memory.fahrenheit() ? 'F' : 'C'));
}

void SimInstrument::setTemperature(int channel, const TemperatureSource& source) {
    if (channel < 0 || channel >= kSimMaxChannels) return;
    m_temperatures[static_cast<std::size_t>(channel)] = source;
}

// Sources give Celsius, converted here when the memory says Fahrenheit: 100 becomes 212.
double SimInstrument::reportedTemperature(int channel) const {
    const double celsius =
        m_temperatures[static_cast<std::size_t>(std::clamp(channel, 0, kSimMaxChannels - 1))]
            .valueAt(m_now);
    return m_memory.fahrenheit() ? celsius * 9.0 / 5.0 + 32.0 : celsius;
}

std::string SimInstrument::formatRecord(int channel, double value, char unit) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "\r\n %d;  %6.2f%c", channel + 1, value, unit);
    // snprintf() returns the length it wanted, which a huge value can push past the buffer, or a
    // negative number on error; the clamp keeps the count between 0 and 63.
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof text) - 1)));
}

}  // namespace tvx
