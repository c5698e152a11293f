/*
 * Turns the comma-separated text form of a simulated Instrument into an InstrumentProfile, and a
 * profile back into a one-line summary. Parsing starts from the defaults and walks the items from
 * left to right, with small converters that return nullopt unless the whole text is valid. The
 * first bad item ends it with a reason in the caller's error string. Fault items go through a
 * helper of their own that writes straight into the profile, while temperature sources are
 * collected during the walk and merged after it.
 */
#include "instrument-sim/InstrumentProfile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tvx {
namespace {

// The error text for a bad type spells this limit out as "1 to 26", so the two have to change
// together; the same holds for kMaxTextLength and for the channel limit.
constexpr int kMaxTypeCode = 26;
constexpr std::size_t kMaxTextLength = 15;       // the 16-byte text fields keep a NUL
constexpr double kSerialBytesPerSecond = 960.0;  // 9600 baud, 10 bits a byte

// Returns a view into the caller's characters, so the text must outlive the result. A carriage
// return is dropped at the end only, which lets a line with a CR LF ending through.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The result has at least one part, even for empty text, so callers may read parts[0] unchecked.
// Empty parts are kept: "5::9" gives "5", "" and "9", and a trailing separator adds an empty last
// part.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = s.find(sep, start);
        // For the last part the count is npos, which substr takes as "up to the end". After a
        // trailing separator start equals the size, which substr still accepts and answers with an
        // empty view.
        parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Takes a decimal number only when it fills the whole text: "12" passes, while "12x", " 12",
// "+12", an empty text and a value too large for int give nullopt. A leading minus is accepted, so
// callers check the lower bound themselves.
std::optional<int> toInt(std::string_view s) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

std::optional<double> toDouble(std::string_view s) {
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars also reads "inf" and "nan"; refusing them here means that the range checks of the
    // callers see ordinary numbers only.
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads seconds, fractions included, and rounds to whole milliseconds: "1.5" gives 1500 ms. The
// upper limit is one day.
std::optional<std::chrono::milliseconds> toSeconds(std::string_view s) {
    const auto seconds = toDouble(s);
    if (!seconds || *seconds <= 0.0 || *seconds > 86'400.0) return std::nullopt;
    return std::chrono::milliseconds{static_cast<long long>(std::llround(*seconds * 1000.0))};
}

// The result keeps the 1-based number of the text form; code that indexes an array or bitset with
// it subtracts 1.
std::optional<int> toChannel(std::string_view s) {
    const auto ch = toInt(s);
    if (!ch || *ch < 1 || *ch > kSimMaxChannels) return std::nullopt;
    return *ch;
}

bool isCalibDate(std::string_view s) {
    // The size is tested first because the index reads after it rely on eight characters being
    // there. Only the shape is checked, two digits between slashes, not whether the month and day
    // exist.
    if (s.size() != 8 || s[2] != '/' || s[5] != '/') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "A:B:PERIOD_S" as the source `make` gives for the two numbers and the period.
std::optional<TemperatureSource> toSource(
    std::string_view s, TemperatureSource (*make)(double, double, std::chrono::milliseconds)) {
    const auto parts = split(s, ':');
    if (parts.size() != 3) return std::nullopt;
    const auto a = toDouble(parts[0]);
    const auto b = toDouble(parts[1]);
    const auto period = toSeconds(parts[2]);
    if (!a || !b || !period) return std::nullopt;
    return make(*a, *b, *period);
}

// Channel number that follows a key stem ("temp3" -> 3); nullopt when the key is the stem.
std::optional<int> channelSuffix(std::string_view key, std::string_view stem) {
    // A suffix that is no channel number also gives nullopt, so "temp17" matches no key in parse()
    // and ends as an unknown key.
    if (key.size() <= stem.size()) return std::nullopt;
    return toChannel(key.substr(stem.size()));
}

// The channels that swing: "wave" and "square", for every channel or (waveK, squareK) one.
struct PeriodicShape {
    std::string_view stem;
    const char* format;
    TemperatureSource (*make)(double, double, std::chrono::milliseconds);
};

constexpr PeriodicShape kPeriodicShapes[] = {
    {"wave", "BASE:AMPLITUDE:PERIOD_S", &TemperatureSource::wave},
    {"square", "LOW:HIGH:PERIOD_S", &TemperatureSource::square},
};

// Matches the bare stem or the stem with a valid channel: "wave" and "wave3" give the wave entry,
// "wave0" gives nothing. The caller asks channelSuffix() again to tell the two forms apart.
std::optional<PeriodicShape> periodicShape(std::string_view key) {
    for (const PeriodicShape& shape : kPeriodicShapes) {
        if (key == shape.stem || (key.starts_with(shape.stem) && channelSuffix(key, shape.stem)))
            return shape;
    }
    return std::nullopt;
}

// Handles the value of one fault= item. Each fault has its own fields, so repeated items add up:
// "fault=silent:2,fault=silent:5" silences both channels. On failure it fills error and returns
// false.
bool applyFault(InstrumentProfile& profile, std::string_view value, std::string& error) {
    const std::size_t colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    const std::string_view arg =
        colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    // Tells "garbage" from "garbage:". The first takes the default rate, the second has an empty
    // argument that fails to convert. Faults without an argument test it too, so "refuse:1" falls
    // through to the unknown-fault error.
    const bool hasArg = colon != std::string_view::npos;
    if (name == "no-first-echo" && !hasArg) {
        profile.faults.noFirstEcho = true;
        return true;
    }
    if (name == "refuse" && !hasArg) {
        profile.faults.refuseSettings = true;
        return true;
    }
    if (name == "short-mb" && !hasArg) {
        profile.faults.shortModbusReply = true;
        return true;
    }
    if (name == "endless") {
        // Without an argument the text flows at the 960 bytes per second of a 9600 baud line.
        const auto rate = hasArg ? toDouble(arg) : std::optional<double>{kSerialBytesPerSecond};
        if (!rate || *rate < 1.0 || *rate > 1e7) {
            error = "fault=endless takes bytes per second, 1 to 10000000, got '" +
                    std::string(arg) + "'";
            return false;
        }
        profile.faults.endlessRate = *rate;
        return true;
    }
    if (name == "silent" || name == "dead-channel") {
        // A missing argument leaves arg empty, which is no channel number, so the error below
        // covers that case as well.
        const auto ch = toChannel(arg);
        if (!ch) {
            error = "fault=" + std::string(name) + " needs a channel number 1 to 16, got '" +
                    std::string(arg) + "'";
            return false;
        }
        (name == "silent" ? profile.faults.silent : profile.faults.dead).set(*ch - 1);
        return true;
    }
    if (name == "garbage") {
        // The default of 0.2 means a burst before one record in five on average.
        const auto rate = hasArg ? toDouble(arg) : std::optional<double>{0.2};
        if (!rate || *rate <= 0.0 || *rate > 1.0) {
            error =
                "fault=garbage takes a rate above 0 and at most 1, got '" + std::string(arg) + "'";
            return false;
        }
        profile.faults.garbageRate = *rate;
        return true;
    }
    if (name == "transfer-cut") {
        const auto packets = toInt(arg);
        // 0 is a valid count and differs from no fault, because the field is an optional.
        if (!packets || *packets < 0) {
            error = "fault=transfer-cut needs a number of packets, got '" + std::string(arg) + "'";
            return false;
        }
        profile.faults.cutTransferAfter = *packets;
        return true;
    }
    if (name == "unplug") {
        // SECONDS of streaming, then optionally the seconds after which the line comes back.
        const auto parts = split(arg, ':');
        const auto after = toSeconds(parts[0]);
        const auto back = parts.size() == 2 ? toSeconds(parts[1]) : std::nullopt;
        // back is empty both when no return time was given and when it was bad; the number of
        // parts separates the two. "30" is fine, "30:x" and "30:5:1" are refused.
        if (!after || parts.size() > 2 || (parts.size() == 2 && !back)) {
            error = "fault=unplug needs SECONDS or SECONDS:BACK_AFTER_SECONDS, got '" +
                    std::string(arg) + "'";
            return false;
        }
        profile.faults.unplugAfter = *after;
        // Assigned even when empty, so a later "unplug:30" also clears the return time of an
        // earlier "unplug:30:5".
        profile.faults.plugBackAfter = back;
        return true;
    }
    error = "unknown fault '" + std::string(value) +
            "' (known: no-first-echo, silent:K, garbage[:RATE], dead-channel:K, unplug:S[:B], "
            "refuse, short-mb, endless[:BYTES_PER_S], transfer-cut:PACKETS)";
    return false;
}

}  // namespace

std::array<TemperatureSource, kSimMaxChannels> InstrumentProfile::defaultTemperatures() {
    // Base, amplitude and period all grow with the channel index: index 0 gets 22.0, 0.8 and 90 s,
    // index 15 gets 44.5, 2.3 and 195 s.
    std::array<TemperatureSource, kSimMaxChannels> sources{};
    for (int ch = 0; ch < kSimMaxChannels; ++ch)
        sources[ch] = TemperatureSource::wave(22.0 + 1.5 * ch, 0.8 + 0.1 * ch,
                                              std::chrono::milliseconds{90'000 + 7'000 * ch});
    return sources;
}

std::optional<InstrumentProfile> InstrumentProfile::parse(std::string_view text,
                                                          std::string& error) {
    InstrumentProfile profile;
    // Sources wait here until all items are read, which makes a channel's own setting win in
    // either order: "temp3=50,temp=20" leaves channel 3 at 50. Among items for the same target the
    // last one counts.
    std::optional<TemperatureSource> allChannels;
    std::array<std::optional<TemperatureSource>, kSimMaxChannels> perChannel{};

    for (std::string_view item : split(trim(text), ',')) {
        item = trim(item);
        // Skipping empty items allows doubled and trailing commas, and makes an empty text give
        // the default profile.
        if (item.empty()) continue;
        // Only the first '=' separates, so a value may contain more of them. A comma cannot be
        // part of a value, since the items were split at commas before.
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            error = "'" + std::string(item) + "' is not key=value";
            return std::nullopt;
        }
        const std::string_view key = trim(item.substr(0, eq));
        const std::string_view value = trim(item.substr(eq + 1));
        // Fills error and hands back nullopt, so that a branch can report and leave with a single
        // return.
        const auto bad = [&](std::string_view expected) {
            error = "bad value '" + std::string(value) + "' for " + std::string(key) +
                    " (expected " + std::string(expected) + ")";
            return std::nullopt;
        };

        if (key == "type") {
            const auto type = toInt(value);
            if (!type || *type < 1 || *type > kMaxTypeCode) return bad("1 to 26");
            profile.typeCode = *type;
        } else if (key == "channels") {
            const auto count = toChannel(value);
            if (!count) return bad("1 to 16");
            profile.channelCount = *count;
        } else if (key == "serial") {
            if (value.empty() || value.size() > kMaxTextLength) return bad("1 to 15 characters");
            profile.serialNumber = std::string(value);
        } else if (key == "calib") {
            if (!isCalibDate(value)) return bad("YY/MM/DD");
            profile.calibDate = std::string(value);
        } else if (key == "unit") {
            if (value != "C" && value != "F") return bad("C or F");
            profile.fahrenheit = value == "F";
        } else if (key == "period") {
            const auto period = toSeconds(value);
            if (!period) return bad("seconds above 0");
            profile.sweepPeriod = *period;
        } else if (key == "baud") {
            const auto baud = toInt(value);
            // At 10 bits a byte the lower limit is one byte per second. The unpaced default of 0
            // cannot be written out; it is had by leaving the key away.
            if (!baud || *baud < 10 || *baud > 4000000)
                return bad("bits per second, 10 to 4000000");
            profile.baud = *baud;
        } else if (key == "local-info") {
            if (value == "type")
                profile.localInfo = LocalInfoMode::ByType;
            else if (value == "all")
                profile.localInfo = LocalInfoMode::All;
            else if (value == "none")
                profile.localInfo = LocalInfoMode::None;
            else
                return bad("type, all or none");
        } else if (key == "seed") {
            const auto seed = toInt(value);
            if (!seed || *seed < 0) return bad("a number 0 or above");
            profile.seed = static_cast<std::uint32_t>(*seed);
        } else if (key == "mb") {
            const auto parts = split(value, ':');
            // The address is converted only when there are exactly three parts, and the test below
            // checks it first, so parts[1] is not read when it is missing.
            const auto address = parts.size() == 3 ? toInt(parts[2]) : std::nullopt;
            if (!address || parts[0].size() != 1 || parts[1].size() != 1)
                return bad("BAUD:STOP:ADDRESS, one character each and a number");
            profile.modbus.baudCode = parts[0][0];
            profile.modbus.stopCode = parts[1][0];
            profile.modbus.address = *address;
        } else if (key == "fault") {
            // applyFault() has already written the reason, so error is passed on as it is.
            if (!applyFault(profile, value, error)) return std::nullopt;
        } else if (key == "temp") {
            const auto celsius = toDouble(value);
            if (!celsius) return bad("degrees");
            allChannels = TemperatureSource::constant(*celsius);
        } else if (key.starts_with("temp") && channelSuffix(key, "temp")) {
            const auto celsius = toDouble(value);
            if (!celsius) return bad("degrees");
            // The branch condition has already found a valid channel, so the optional can be
            // dereferenced here.
            perChannel[*channelSuffix(key, "temp") - 1] = TemperatureSource::constant(*celsius);
        } else if (key == "ramp" || (key.starts_with("ramp") && channelSuffix(key, "ramp"))) {
            const auto parts = split(value, ':');
            // Both numbers stay empty unless there are exactly two parts, so one test catches a
            // wrong count and a bad number. The rate may be negative, for a falling temperature.
            const auto start = parts.size() == 2 ? toDouble(parts[0]) : std::nullopt;
            const auto rate = parts.size() == 2 ? toDouble(parts[1]) : std::nullopt;
            if (!start || !rate) return bad("START:DEG_PER_MIN");
            const TemperatureSource source = TemperatureSource::ramp(*start, *rate);
            if (const auto ch = channelSuffix(key, "ramp"))
                perChannel[*ch - 1] = source;
            else
                allChannels = source;
        } else if (const auto shape = periodicShape(key)) {
            const auto source = toSource(value, shape->make);
            if (!source) return bad(shape->format);
            // The key matched as a bare stem or with a valid channel, so no suffix here means
            // every channel.
            if (const auto ch = channelSuffix(key, shape->stem))
                perChannel[*ch - 1] = *source;
            else
                allChannels = *source;
        } else {
            error = "unknown key '" + std::string(key) + "'";
            return std::nullopt;
        }
    }

    // Runs over all 16 channels, not just channelCount, so the place of the channels item in the
    // text does not matter. A channel with neither kind of source keeps its default wave.
    for (int ch = 0; ch < kSimMaxChannels; ++ch) {
        if (perChannel[ch])
            profile.temperatures[ch] = *perChannel[ch];
        else if (allChannels)
            profile.temperatures[ch] = *allChannels;
    }
    return profile;
}

// The default profile reads "type 17, 8 channels, serial No SN, calibrated 24/01/15". Faults
// follow only when set; temperatures, sweep period, line speed and the Modbus values are left out.
std::string InstrumentProfile::describe() const {
    std::string text = "type " + std::to_string(typeCode) + ", " + std::to_string(channelCount) +
                       (channelCount == 1 ? " channel" : " channels") + ", serial " +
                       (serialNumber.empty() ? std::string("No SN") : serialNumber) +
                       ", calibrated " + calibDate + (fahrenheit ? ", Fahrenheit" : "");
    if (faults.noFirstEcho) text += ", fault no-first-echo";
    // Covers all 16 channels, so a fault on a channel above channelCount is named too. Adding 1
    // turns the index back into the number used in the text form.
    for (int ch = 0; ch < kSimMaxChannels; ++ch) {
        if (faults.silent.test(ch)) text += ", channel " + std::to_string(ch + 1) + " silent";
        if (faults.dead.test(ch)) text += ", channel " + std::to_string(ch + 1) + " block dead";
    }
    if (faults.garbageRate > 0.0) text += ", garbage in the stream";
    if (faults.refuseSettings) text += ", refuses setting commands";
    if (faults.shortModbusReply) text += ", short Modbus reply";
    if (faults.endlessRate > 0.0) text += ", endless console answers";
    if (faults.cutTransferAfter) {
        text += ", cuts the line after " + std::to_string(*faults.cutTransferAfter) +
                " packets of a file transfer";
    }
    if (faults.unplugAfter) {
        char seconds[32];
        // %g drops trailing zeros, so 2500 ms reads "2.5" and 30000 ms reads "30".
        std::snprintf(seconds, sizeof seconds, "%g",
                      std::chrono::duration<double>(*faults.unplugAfter).count());
        text += ", unplugs after " + std::string(seconds) + " s of streaming";
        // Looked at only inside the unplug case, since a time to come back has no meaning without
        // a cut.
        if (faults.plugBackAfter) {
            std::snprintf(seconds, sizeof seconds, "%g",
                          std::chrono::duration<double>(*faults.plugBackAfter).count());
            text += " and comes back " + std::string(seconds) + " s later, again and again";
        }
    }
    return text;
}

}  // namespace tvx
