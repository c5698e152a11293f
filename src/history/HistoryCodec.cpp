/*
 * Packs temperature readings into compact byte strings and unpacks them again, as whole hundredths
 * in variable-length integers. Second rows form a chain: SecondEncoder writes differences from the
 * row before, and SecondDecoder rebuilds them by keeping the same previous row and time, so both
 * must be fed in time order and reading can start only at a key row. Minute rows stand alone, with
 * the count, extremes and mean that MinuteAccumulator gathers. Decoders report bad input by their
 * return value, and their output may then be partly filled.
 */
#include "history/HistoryCodec.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/Readings.h"

namespace tvx {

namespace {

// Marks a column without a reading among the hundredths; it lies far outside ±kLargest, so no
// reading can equal it.
constexpr std::int64_t kState = std::numeric_limits<std::int64_t>::min();
// Values beyond this (hundredths) are not temperatures: kept as "no reading".
constexpr std::int64_t kLargest = std::int64_t{1} << 40;

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Takes the bytes it reads off the front of `in`, on failure too. Fails when the input ends
// mid-number or a tenth byte still announces another.
bool getVarint(std::string_view& in, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) return false;
        const auto b = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Folds the sign into the lowest bit so that small differences either way stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

std::int64_t unzigzag(std::uint64_t z) {
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

// Hundredths of `v`, or kState for a marker or a value no Instrument gives.
std::int64_t hundredths(float v) {
    if (historyStateOf(v) != HistoryState::Reading) return kState;
    const double h = std::round(double(v) * 100.0);
    if (!(std::abs(h) < double(kLargest))) return kState;
    return static_cast<std::int64_t>(h);
}

float fromHundredths(std::int64_t h) {
    return static_cast<float>(double(h) / 100.0);
}

}  // namespace

HistoryState historyStateOf(float value) {
    if (std::isnan(value) || std::isinf(value)) return HistoryState::NoReading;
    // Tested before the -900 limit, so the silent marker is recognised even if it lies below it.
    // The tolerance is half a hundredth.
    if (std::abs(value - kChannelSilent) < 0.005f) return HistoryState::Silent;
    if (value <= -900.0f) return HistoryState::NoReading;  // kNoReadingYet and its kin
    return HistoryState::Reading;
}

std::string SecondEncoder::encode(std::int64_t t, std::span<const float> values) {
    // A key row holds full values. It is written when the column count changes, when a second is
    // skipped or repeated, and at each full minute, so a reader waits at most a minute of rows for
    // a starting point.
    const bool key = m_previous.size() != values.size() || t != m_lastT + 1 || t % 60 == 0;
    if (key) m_previous.assign(values.size(), kState);
    m_lastT = t;
    std::string out;
    out.reserve(1 + values.size() * 2);
    out.push_back(key ? '\1' : '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        const std::int64_t h = hundredths(v);
        if (h == kState) {
            // Codes 0 and 1 are taken by the two markers, so readings start at 2. In a key row
            // 21.37 is 2137, folded to 4274 and stored as 4276; 21.40 a second later is a
            // difference of 3, stored as 8 in one byte.
            putVarint(out, historyStateOf(v) == HistoryState::Silent ? 1 : 0);
        } else {
            // After a marker there is nothing to subtract from, so the full value is written,
            // within a chain too; the decoder makes the same choice from its own previous row.
            const std::int64_t n = m_previous[i] == kState ? h : h - m_previous[i];
            putVarint(out, zigzag(n) + 2);
        }
        m_previous[i] = h;
    }
    return out;
}

bool SecondDecoder::decode(std::int64_t t, std::string_view blob, std::size_t columns,
                           std::vector<SecondValue>& out) {
    if (blob.empty()) {
        m_inChain = false;
        return false;
    }
    const bool key = (static_cast<std::uint8_t>(blob.front()) & 1) != 0;
    blob.remove_prefix(1);
    // A difference row is usable only straight after the second before it, with the same columns.
    // Once refused, rows keep failing until the next key row.
    if (!key && !(m_inChain && t == m_lastT + 1 && m_previous.size() == columns)) {
        m_inChain = false;
        return false;
    }
    if (key) m_previous.assign(columns, kState);
    out.assign(columns, SecondValue{});
    for (std::size_t i = 0; i < columns; ++i) {
        std::uint64_t code = 0;
        if (!getVarint(blob, code)) {
            // Earlier columns have already changed m_previous, so the chain must be broken here;
            // the next key row resets them.
            m_inChain = false;
            return false;
        }
        if (code < 2) {
            out[i].state = code == 1 ? HistoryState::Silent : HistoryState::NoReading;
            m_previous[i] = kState;
            continue;
        }
        const std::int64_t n = unzigzag(code - 2);
        const std::int64_t h = m_previous[i] == kState ? n : m_previous[i] + n;
        if (h >= kLargest || h <= -kLargest) {
            m_inChain = false;
            return false;
        }
        m_previous[i] = h;
        out[i].state = HistoryState::Reading;
        out[i].value = fromHundredths(h);
    }
    // Bytes left over mean the row was written for more columns than the caller expects.
    if (!blob.empty()) {
        m_inChain = false;
        return false;
    }
    m_inChain = true;
    m_lastT = t;
    return true;
}

void MinuteAccumulator::reset(std::size_t columns) {
    m_columns.assign(columns, Column{});
    m_seconds = 0;
}

// Values without a reading leave their column alone, so each column has its own count. Among equal
// maxima the first second is kept, as only a larger value replaces it.
void MinuteAccumulator::add(int secondInMinute, std::span<const float> values) {
    ++m_seconds;
    for (std::size_t i = 0; i < values.size() && i < m_columns.size(); ++i) {
        const std::int64_t h = hundredths(values[i]);
        if (h == kState) continue;
        Column& c = m_columns[i];
        if (c.count == 0 || h < c.min) c.min = h;
        if (c.count == 0 || h > c.max) {
            c.max = h;
            c.maxSecond = secondInMinute;
        }
        c.sum += h;
        ++c.count;
    }
}

// Adds an already stored minute to the running one; a different number of columns leaves
// everything unchanged.
void MinuteAccumulator::merge(const std::vector<MinuteValue>& stored) {
    if (stored.size() != m_columns.size()) return;
    ++m_seconds;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const MinuteValue& v = stored[i];
        if (v.count == 0) continue;
        Column& c = m_columns[i];
        const auto mn = static_cast<std::int64_t>(std::llround(double(v.min) * 100.0));
        const auto mx = static_cast<std::int64_t>(std::llround(double(v.max) * 100.0));
        if (c.count == 0 || mn < c.min) c.min = mn;
        if (c.count == 0 || mx > c.max) {
            c.max = mx;
            c.maxSecond = v.maxSecond;
        }
        // The mean is weighted by its count: 30 readings at 20.00 and 10 at 21.00 sum to 81000
        // hundredths, and over 40 that gives 20.25.
        c.sum += static_cast<std::int64_t>(std::llround(double(v.mean) * 100.0)) * v.count;
        c.count += v.count;
    }
}

// Maximum and mean are stored as distances from the minimum, which are never negative: 20.00,
// 21.00 and 20.25 give 2000, 100 and 25 before folding. A column without readings takes a single
// zero byte.
std::string MinuteAccumulator::encode() const {
    std::string out;
    out.reserve(m_columns.size() * 8);
    for (const Column& c : m_columns) {
        putVarint(out, c.count);
        if (c.count == 0) continue;
        const auto mean = static_cast<std::int64_t>(
            std::llround(double(c.sum) / double(c.count)));
        putVarint(out, zigzag(c.min));
        putVarint(out, zigzag(c.max - c.min));
        putVarint(out, zigzag(mean - c.min));
        putVarint(out, static_cast<std::uint64_t>(c.maxSecond));
    }
    return out;
}

bool decodeMinute(std::string_view blob, std::size_t columns, std::vector<MinuteValue>& out) {
    out.assign(columns, MinuteValue{});
    for (std::size_t i = 0; i < columns; ++i) {
        std::uint64_t count = 0;
        if (!getVarint(blob, count) || count > 60 * 600) return false;
        out[i].count = static_cast<std::uint32_t>(count);
        if (count == 0) continue;
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        if (!getVarint(blob, a) || !getVarint(blob, b) || !getVarint(blob, c) ||
            !getVarint(blob, d) || d > 59)
            return false;
        const std::int64_t min = unzigzag(a);
        const std::int64_t span = unzigzag(b);
        const std::int64_t mean = unzigzag(c);
        // Enforces what encode guarantees, minimum ≤ mean ≤ maximum, and the size limits keep the
        // sums below from overflowing.
        if (min >= kLargest || min <= -kLargest || span < 0 || span >= kLargest || mean < 0 ||
            mean > span)
            return false;
        out[i].min = fromHundredths(min);
        out[i].max = fromHundredths(min + span);
        out[i].mean = fromHundredths(min + mean);
        out[i].maxSecond = static_cast<int>(d);
    }
    return blob.empty();
}

std::string layoutText(std::span<const std::int64_t> ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(ids[i]);
    }
    return out;
}

// Reverses layoutText: "3,17" gives 3 and 17, and empty text an empty list. Ids must be positive
// and at most 64; spaces, a plus sign or a trailing comma make the whole text invalid.
std::optional<std::vector<std::int64_t>> parseLayoutText(std::string_view text) {
    std::vector<std::int64_t> ids;
    if (text.empty()) return ids;
    while (true) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || v <= 0 || ids.size() >= 64) return std::nullopt;
        ids.push_back(v);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty()) return ids;
        if (text.front() != ',') return std::nullopt;
        text.remove_prefix(1);
    }
}

}  // namespace tvx
