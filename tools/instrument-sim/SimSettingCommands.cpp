// The setting commands of a simulated Instrument: what each one changes in the memory, and
// how each generation acknowledges it.
//
// Answers, older generation (types below 17) / newer generation (17 and above):
//   unit           '*'                        / echo "u?" CR, then '*' on the next LF
//   speed, keypad, calibration mode, analog output, channel enable
//                  '*'                        / CR LF '*'
//   W-tune         CR LF "OK" (both)
//   gskip          'S' (both)
//   zero, span     '*'                        / CR LF '*'
//   offset         '*'                        / CR LF '*'
// With the refuse fault every acknowledgement byte ('*', 'O', 'S') is replaced by '?' and
// nothing changes. A command whose parameters make no sense (a channel the Instrument does
// not have, a value that is not a number) goes to the fallback handler like an unknown line.
//
// Values are stored as a real Instrument would take the text: hundredths of a degree,
// rounded to the nearest. An offset command without a value clears the offset of every
// channel (what the Instrument does with it is its own business; this one starts afresh).
// Writing bytes 0 to 19 of a channel block leaves its checksum valid (it covers bytes 20 to
// 115 only); the block is sealed again all the same.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument-sim/SimInstrument.h"

namespace tvx {
namespace {

constexpr int kNewerGeneration = 17;
constexpr std::uint8_t kRefusal = '?';
constexpr std::uint8_t kModeWtune = 0x02;
constexpr std::uint8_t kModeCalib = 0x08;
constexpr std::size_t kAoutMode = 5;
constexpr std::size_t kKbdMode = 7;
constexpr std::size_t kGskip = 9;

std::string_view text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A channel number counted from 1 in decimal, within the Instrument's channels; 0-based.
std::optional<int> parseChannel(std::string_view digits, int channelCount) {
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() ||
        digits.front() == '+' || digits.front() == '-')
        return std::nullopt;
    if (n < 1 || n > channelCount) return std::nullopt;
    return n - 1;
}

// A value in degrees as hundredths, rounded to the nearest.
std::optional<std::int32_t> parseHundredths(std::string_view value) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec != std::errc{} || end != value.data() + value.size() || value.empty() ||
        !std::isfinite(v))
        return std::nullopt;
    const double hundredths = std::round(v * 100.0);
    if (hundredths < std::numeric_limits<std::int32_t>::min() ||
        hundredths > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(hundredths);
}

// "<n>;<value>" (channel and value) or, for the single-channel form, "<value>".
struct ChannelValue {
    int channel = 0;
    std::int32_t hundredths = 0;
};

std::optional<ChannelValue> parseChannelValue(std::string_view args, int channelCount,
                                              bool singleChannelForm) {
    if (singleChannelForm) {
        const auto v = parseHundredths(args);
        if (!v) return std::nullopt;
        return ChannelValue{0, *v};
    }
    const std::size_t semicolon = args.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    const auto ch = parseChannel(args.substr(0, semicolon), channelCount);
    const auto v = parseHundredths(args.substr(semicolon + 1));
    if (!ch || !v) return std::nullopt;
    return ChannelValue{*ch, *v};
}

// The acknowledgements of one Instrument, by rule.
class Answers {
  public:
    explicit Answers(SimInstrument& sim) : m_sim(sim) {}

    [[nodiscard]] bool newer() const { return m_sim.memory().typeCode() >= kNewerGeneration; }
    [[nodiscard]] bool refusing() { return m_sim.faults().refuseSettings; }

    // '*' alone (older) or after CR LF (newer).
    void star() {
        if (newer()) m_sim.reply(std::string_view("\r\n"));
        m_sim.reply(ack('*'));
    }
    void olderStar() { m_sim.reply(ack('*')); }
    void wtune() {
        m_sim.reply(std::string_view("\r\n"));
        m_sim.reply(ack('O'));
        if (!refusing()) m_sim.reply(std::uint8_t{'K'});
    }
    void gskip() { m_sim.reply(ack('S')); }
    // The newer unit answer: the echo now, the acknowledgement when the LF comes.
    void unitEcho(std::uint8_t letter) {
        const std::uint8_t echo[] = {'u', letter, '\r'};
        m_sim.reply(echo);
        m_sim.onNextLineFeed([&sim = m_sim, answer = ack('*')] { sim.reply(answer); });
    }

  private:
    std::uint8_t ack(std::uint8_t byte) { return refusing() ? kRefusal : byte; }

    SimInstrument& m_sim;
};

}  // namespace

void SimInstrument::registerSettingCommands() {
    // One Answers for the Instrument's lifetime; the handlers share it.
    auto answers = std::make_shared<Answers>(*this);

    // The whole line of a command whose parameters make no sense.
    const auto malformed = [this](std::string_view leading, std::span<const std::uint8_t> args) {
        std::vector<std::uint8_t> line(leading.begin(), leading.end());
        line.insert(line.end(), args.begin(), args.end());
        unhandled(line);
    };

    // A configuration byte set from a '+' / '-' switch.
    const auto switchCommand = [this, answers, malformed](std::string_view leading,
                                                          std::size_t offset) {
        addCommand(leading, 0, [this, answers, malformed, leading, offset](auto args) {
            const std::string_view a = text(args);
            if (a != "+" && a != "-") return malformed(leading, args);
            if (!answers->refusing()) m_memory.config()[offset] = a == "+" ? 1 : 0;
            answers->star();
        });
    };
    // A bit of ModeFlags set from a flag.
    const auto setModeBit = [this](std::uint8_t bit, bool on) {
        auto& flags = m_memory.config()[InstrumentMemory::kModeFlags];
        flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
    };

    addCommand("u", 0, [this, answers, malformed](auto args) {
        const std::string_view a = text(args);
        if (a != "f" && a != "c") return malformed("u", args);
        if (!answers->refusing()) m_memory.config()[InstrumentMemory::kUnit] = a == "f" ? 1 : 0;
        if (answers->newer())
            answers->unitEcho(args[0]);
        else
            answers->olderStar();
    });
    switchCommand("q", InstrumentMemory::kSpeed);
    switchCommand("l", kKbdMode);

    addCommand("n+", 0, [this, answers, malformed, setModeBit](auto args) {
        const std::string_view a = text(args);
        if (a != "o" && a != "e") return malformed("n+", args);
        if (!answers->refusing()) setModeBit(kModeCalib, a == "o");
        answers->star();
    });
    addCommand("o", 0, [this, answers, malformed](auto args) {
        const std::string_view a = text(args);
        if (a != "0" && a != "1" && a != "2") return malformed("o", args);
        if (!answers->refusing())
            m_memory.config()[kAoutMode] = static_cast<std::uint8_t>(a[0] - '0');
        answers->star();
    });
    addCommand("wtune", 0, [answers, malformed, setModeBit](auto args) {
        const std::string_view a = text(args);
        if (a != "+" && a != "-") return malformed("wtune", args);
        if (!answers->refusing()) setModeBit(kModeWtune, a == "+");
        answers->wtune();
    });
    addCommand("gskip", 0, [this, answers, malformed](auto args) {
        const std::string_view a = text(args);
        if (a.size() != 1 || a[0] < '0' || a[0] > '9') return malformed("gskip", args);
        if (!answers->refusing()) m_memory.config()[kGskip] = static_cast<std::uint8_t>(a[0] - '0');
        answers->gskip();
    });

    addCommand("e", 0, [this, answers, malformed](auto args) {
        std::string_view a = text(args);
        const bool enable = !a.starts_with('-');
        if (!enable) a.remove_prefix(1);
        const auto ch = parseChannel(a, m_memory.channelCount());
        if (!ch) return malformed("e", args);
        if (!answers->refusing()) {
            auto& block = m_memory.channel(*ch);
            block[InstrumentMemory::kEnable] =
                static_cast<std::uint8_t>(enable ? (block[InstrumentMemory::kEnable] | 1)
                                                 : (block[InstrumentMemory::kEnable] & ~1));
            m_memory.sealChannel(*ch);
        }
        answers->star();
    });

    // Zero and span: "<n>;<value>", or the value alone on a single-channel type 1.
    const auto channelValue = [this, answers, malformed](std::string_view leading,
                                                         std::size_t offset) {
        addCommand(leading, 0, [this, answers, malformed, leading, offset](auto args) {
            const bool single = m_memory.typeCode() == 1 && m_memory.channelCount() == 1;
            const auto cv = parseChannelValue(text(args), m_memory.channelCount(), single);
            if (!cv) return malformed(leading, args);
            if (!answers->refusing()) {
                m_memory.setChannelInt32(cv->channel, offset, cv->hundredths);
                m_memory.sealChannel(cv->channel);
            }
            answers->star();
        });
    };
    channelValue("z", InstrumentMemory::kZero);
    channelValue("s", InstrumentMemory::kSpan);

    // Offset: "<n>[;<value>]" on a multi-channel Instrument, "[<value>]" on a single one.
    addCommand("f", 0, [this, answers, malformed](auto args) {
        const std::string_view a = text(args);
        const int count = m_memory.channelCount();
        std::optional<int> channel = 0;
        std::string_view value = a;
        if (count > 1) {
            const std::size_t semicolon = a.find(';');
            channel = parseChannel(a.substr(0, semicolon), count);
            value =
                semicolon == std::string_view::npos ? std::string_view{} : a.substr(semicolon + 1);
            if (semicolon != std::string_view::npos && value.empty()) channel.reset();
        }
        const auto hundredths =
            value.empty() ? std::optional<std::int32_t>{0} : parseHundredths(value);
        if (!channel || !hundredths) return malformed("f", args);
        if (!answers->refusing()) {
            const int first = value.empty() ? 0 : *channel;
            const int last = value.empty() ? kSimMaxChannels - 1 : *channel;
            for (int ch = first; ch <= last; ++ch) {
                m_memory.setChannelInt32(ch, InstrumentMemory::kOffset, *hundredths);
                m_memory.sealChannel(ch);
            }
        }
        answers->star();
    });
}

}  // namespace tvx
