#pragma once
// One simulated Instrument, without any transport: the bytes the program sends go in through
// consume(), the Instrument's answers and its temperature stream come out of takeOutput(),
// and time moves only through tick(). The pseudo-terminal front (PtyInstrument) and the unit
// tests drive it the same way.
//
// Input is cut into commands at each raw CR (written blocks escape their CR bytes, so a raw
// CR always ends a command). A command is dispatched to the registered handler with the
// longest matching leading bytes; a handler may claim a number of raw parameter bytes that
// follow its leading bytes (the channel byte of '^' '~', which can itself be 0x0D).
// New commands are added with addCommand(); a handler that needs the raw byte stream
// (a file transfer) takes it over with takeOverInput().
//
// Besides the block transfers and the stream commands it answers the setting commands (unit,
// speed, keypad, calibration mode, analog output, W-tune, gskip, channel enable, zero, span
// and offset) with each generation's acknowledgement, and keeps what they set in its memory
// so that a block read shows it (SimSettingCommands.cpp), the Modbus configuration commands
// "mb:x" and "mb:0,b,s,a", and free console lines such as "help" (SimConsoleCommands.cpp).
//
// Not thread-safe: one thread drives an instance at a time.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument-sim/InstrumentMemory.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/SimXModem.h"

namespace tvx {

class SimInstrument {
  public:
    using Duration = std::chrono::microseconds;
    // Receives the bytes of a command after its leading bytes (raw parameter bytes first),
    // without the final CR. The bytes are valid only during the call.
    using CommandHandler = std::function<void(std::span<const std::uint8_t> args)>;
    // Receives every input byte while it holds the input (see takeOverInput).
    using ByteSink = std::function<void(std::uint8_t byte)>;

    explicit SimInstrument(const InstrumentProfile& profile);

    // Feeds bytes that the program sent, in order. Answers are queued for takeOutput().
    void consume(std::span<const std::uint8_t> bytes);

    // Lets `elapsed` of Instrument time pass: streams the records that fall due while
    // acquisition runs and counts the streaming time towards an unplug fault. Records
    // come one channel at a time, evenly spread: every sweepPeriod / ChannelCount, the
    // first one that long after "ta+". Values are the channel's TemperatureSource (degrees
    // Celsius), converted to Fahrenheit when the Unit byte of the configuration is 1.
    void tick(Duration elapsed);

    // Hands over every byte queued since the last call (answers and stream, in order).
    [[nodiscard]] std::vector<std::uint8_t> takeOutput();

    // True once the unplug fault has fallen due; the transport should then cut the line.
    [[nodiscard]] bool unplugDue() const { return m_unplugDue; }
    // The transport has put the line back: the unplug fault falls due again after another
    // unplugAfter of streaming. The Instrument keeps its state (a stream that ran still runs,
    // as when only the cable or the adapter was away).
    void pluggedBack() {
        m_unplugDue = false;
        m_streamedFor = Duration{0};
    }
    // True while acquisition runs ("ta+" received, no "ta-" since).
    [[nodiscard]] bool streaming() const { return m_streaming; }
    // Instrument time since it was created.
    [[nodiscard]] Duration now() const { return m_now; }

    // Registers `handler` for commands that begin with `leading` (non-empty). The
    // `rawParamBytes` bytes after the leading bytes are taken as they come, CR included.
    // A later registration with the same leading bytes replaces the earlier one.
    void addCommand(std::string_view leading, std::size_t rawParamBytes, CommandHandler handler);

    // Handler for a command that no registered leading bytes match (it receives the whole
    // command). By default such lines are ignored.
    void setFallbackHandler(CommandHandler handler) { m_fallback = std::move(handler); }
    // Hands a whole command to the fallback handler, as if no leading bytes had matched it.
    // For handlers that find their command malformed.
    void unhandled(std::span<const std::uint8_t> line) {
        if (m_fallback) m_fallback(line);
    }

    // Routes the next LF that arrives outside a command (the LF some commands of the newer
    // generation want after their CR) to `handler`, once. The next command cancels it.
    void onNextLineFeed(std::function<void()> handler) { m_lineFeed = std::move(handler); }

    // Routes every following input byte to `sink`, bypassing command framing, until
    // releaseInput(). Meant for binary transfers started by a command.
    void takeOverInput(ByteSink sink) { m_inputSink = std::move(sink); }
    void releaseInput() { m_inputSink = nullptr; }

    // Queues answer bytes.
    void reply(std::span<const std::uint8_t> bytes);
    void reply(std::string_view text);
    void reply(std::uint8_t byte);

    [[nodiscard]] InstrumentMemory& memory() { return m_memory; }
    [[nodiscard]] const InstrumentMemory& memory() const { return m_memory; }
    [[nodiscard]] SimFaults& faults() { return m_faults; }
    [[nodiscard]] SimModbus& modbus() { return m_modbus; }
    // The relay-condition file that "relaydown" sends and "relayup" replaces; a built-in
    // sample at first (SimTransferCommands.cpp).
    [[nodiscard]] const std::vector<std::uint8_t>& relayConditions() const {
        return m_relayConditions;
    }
    void setRelayConditions(std::vector<std::uint8_t> file) { m_relayConditions = std::move(file); }
    [[nodiscard]] static std::vector<std::uint8_t> sampleRelayConditions();
    // The XMODEM side of the file transfers.
    [[nodiscard]] const SimXModem& fileTransfer() const { return m_xmodem; }
    // True while an endless console answer streams (the endless fault).
    [[nodiscard]] bool endlessAnswer() const { return m_endless; }

    // What channel `channel` (0 to 15) measures from now on, in degrees Celsius.
    void setTemperature(int channel, const TemperatureSource& source);
    // Temperature that channel `channel` reports now, in the Instrument's unit.
    [[nodiscard]] double reportedTemperature(int channel) const;

    // The text of one streamed record for channel `channel` (0-based) with `value` and
    // `unit` ('C' or 'F'): line end, one filler, channel number from 1, ';', two fillers,
    // the value with two decimals in at least six characters, the unit letter.
    [[nodiscard]] static std::string formatRecord(int channel, double value, char unit);

    // Answer to the wake-up CR.
    static constexpr std::string_view kPrompt = "\r\n>";
    // Answer to a write that is refused (bad length, bad checksum, bad channel).
    static constexpr std::uint8_t kRefused = '!';

  private:
    struct Command {
        std::vector<std::uint8_t> leading;
        std::size_t rawParamBytes = 0;
        CommandHandler handler;
    };

    void consumeByte(std::uint8_t byte);
    void dispatch();
    [[nodiscard]] const Command* exactCommand() const;
    void registerBuiltInCommands();
    void registerSettingCommands();  // SimSettingCommands.cpp
    void registerConsoleCommands();  // SimConsoleCommands.cpp
    void registerTransferCommands();  // SimTransferCommands.cpp
    void startTransfer(bool receive);
    void transferByte(std::uint8_t byte);
    void afterTransferStep();
    void answerConsoleLine(std::span<const std::uint8_t> line);
    void modbusCommand(std::span<const std::uint8_t> args);
    void streamEndlessAnswer(Duration elapsed);

    void readConfig();
    void writeConfig(std::span<const std::uint8_t> escaped);
    void readChannel(std::span<const std::uint8_t> args);
    void writeChannel(std::span<const std::uint8_t> args);
    void readLocalInfo(std::span<const std::uint8_t> args);
    void requestDebug(std::span<const std::uint8_t> args);
    void startAcquisition();
    void stopAcquisition();
    void acknowledgeAcquisition();

    void streamDueRecords(Duration elapsed);
    void streamRecord(int channel);
    [[nodiscard]] bool answersLocalInfo() const;
    [[nodiscard]] Duration recordInterval() const;

    static constexpr std::size_t kMaxLine = 2048;  // longer input without a CR is dropped

    InstrumentMemory m_memory;
    SimFaults m_faults;
    SimModbus m_modbus;
    LocalInfoMode m_localInfo;
    std::array<TemperatureSource, kSimMaxChannels> m_temperatures;
    std::chrono::milliseconds m_sweepPeriod;
    std::mt19937 m_random;

    std::vector<Command> m_commands;  // longest leading bytes first
    CommandHandler m_fallback;
    std::function<void()> m_lineFeed;
    ByteSink m_inputSink;
    std::vector<std::uint8_t> m_line;
    std::size_t m_rawPending = 0;
    bool m_lineOverflow = false;

    std::vector<std::uint8_t> m_output;
    bool m_configReadSeen = false;

    Duration m_now{0};
    bool m_streaming = false;
    Duration m_streamedFor{0};  // total streaming time, for the unplug fault
    Duration m_sweepClock{0};   // time since streaming started
    Duration m_nextRecordAt{0};
    int m_nextChannel = 0;
    bool m_unplugDue = false;

    bool m_endless = false;     // an endless console answer streams
    double m_endlessOwed = 0.0;  // bytes of it due but not yet sent
    std::uint32_t m_endlessLine = 0;

    std::vector<std::uint8_t> m_relayConditions = sampleRelayConditions();
    SimXModem m_xmodem{[this](std::span<const std::uint8_t> bytes) { reply(bytes); }};
    bool m_transferStored = false;  // the received file is the relay-condition file now
};

}  // namespace tvx
