/*
 * Answers questions about a log that has been read: which row lies near a time, what a row holds,
 * how a range of rows sums up. Keys and places run in parallel, one entry per row, so a key leads
 * to a row number, that to a file offset, and the line there is parsed again from disk. Summaries
 * of 256 rows, filled while the rows are added in order, spare a long range most of that reading.
 */
#include "review/ReviewLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "review/LogLine.h"

namespace tvx {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// The longest line a data log holds: 64 channels of the widest values, with room to spare.
constexpr std::size_t kLongestLine = 65536;
// A place packs a file index above a 48-bit byte offset: offset 4096 in file 2 is
// 0x0002000000001000. The reader that fills m_places must use the same shift.
constexpr int kPlaceShift = 48;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kPlaceShift) - 1;

bool isReading(float v) {
    return v > -900.0f;  // false for NaN and the markers
}

}  // namespace

// The markers are matched within 0.005 because a float does not hold -999.66 exactly; they lie
// 0.44 apart, so neither passes for the other. NaN is tested first, as it fails both comparisons
// and would end up as Reading.
ValueState valueState(float value) {
    if (std::isnan(value)) return ValueState::NotLogged;
    if (std::abs(value - (-999.66f)) < 0.005f) return ValueState::NoReading;
    if (std::abs(value - (-999.22f)) < 0.005f) return ValueState::Silent;
    return ValueState::Reading;
}

ReviewLog::ReviewLog() = default;

ReviewLog::~ReviewLog() {
    // Names added through addShownFile have fd -1 and nothing to close.
    for (File& f : m_files) {
        if (f.fd >= 0) ::close(f.fd);
    }
    if (!m_tempFolder.empty()) {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_tempFolder, ec);
    }
}

std::vector<std::string> ReviewLog::files() const {
    std::vector<std::string> names;
    for (const File& f : m_files) names.push_back(f.shownName);
    return names;
}

std::pair<double, double> ReviewLog::extent() const {
    if (m_keys.empty()) return {0.0, 60.0};
    return {m_keys.front(), m_keys.back()};
}

// A binary search, so the keys must ascend. A key past the last row gives rowCount(), which is not
// a row.
std::size_t ReviewLog::rowAtOrAfter(double key) const {
    return static_cast<std::size_t>(std::lower_bound(m_keys.begin(), m_keys.end(), key) -
                                    m_keys.begin());
}

std::size_t ReviewLog::rowNear(double key) const {
    const std::size_t after = rowAtOrAfter(key);
    if (after == 0) return 0;
    if (after >= m_keys.size()) return m_keys.size() - 1;
    // A tie goes to the earlier row: with keys 0, 10 and 20, key 15 gives row 1.
    return key - m_keys[after - 1] <= m_keys[after] - key ? after - 1 : after;
}

// Finds the last block that starts at or before the row: with blocks at 0 and 300, row 299 is in
// the first and row 300 in the second. There must be a block, which readRow checks beforehand.
const ReviewLog::Block& ReviewLog::blockOf(std::size_t row) const {
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                               [](std::size_t r, const Block& b) { return r < b.firstRow; });
    return it == m_blocks.begin() ? m_blocks.front() : *(it - 1);
}

bool ReviewLog::readRow(std::size_t row, ReviewRow& out) const {
    if (row >= m_keys.size() || m_blocks.empty()) return false;
    const std::uint64_t place = m_places[row];
    const auto file = static_cast<std::size_t>(place >> kPlaceShift);
    const auto offset = static_cast<off_t>(place & kOffsetMask);
    if (file >= m_files.size() || m_files[file].fd < 0) return false;
    std::size_t length = kLongestLine;
    // The next row's start bounds the read when it lies in the same file. Header or empty lines
    // may stand between the two, so the line is still cut at its first line feed.
    if (row + 1 < m_places.size() && (m_places[row + 1] >> kPlaceShift) == file) {
        length = std::min<std::size_t>(length, (m_places[row + 1] & kOffsetMask) - offset);
    }
    std::string buffer(length, '\0');
    const ssize_t n = ::pread(m_files[file].fd, buffer.data(), length, offset);
    if (n <= 0) return false;
    buffer.resize(static_cast<std::size_t>(n));
    std::string_view line(buffer);
    const std::size_t end = line.find('\n');
    if (end == std::string_view::npos) return false;
    line = line.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const Block& block = blockOf(row);
    DataLine parsed;
    if (!parseDataLine(line, block.columns.size(), parsed).empty()) return false;
    // Nothing is written to `out` before the line has parsed, so a failed call leaves the caller's
    // previous row intact; summary relies on that.
    out.wallSeconds = parsed.wallSeconds;
    out.values.assign(m_channels.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
        out.values[static_cast<std::size_t>(block.columns[i])] = parsed.values[i];
    }
    return true;
}

// Rows must come in order from 0, because the arrays grow just when a row starts a new block. With
// 3 channels, row 600 belongs to block 2, whose entries are 6 to 8.
void ReviewLog::addStats(std::size_t row, const std::vector<float>& values) {
    const std::size_t channels = m_channels.size();
    const std::size_t base = row / kStatRows * channels;
    if (row % kStatRows == 0) {
        m_statMin.resize(base + channels, kInf);
        m_statMax.resize(base + channels, -kInf);
        m_statSum.resize(base + channels, 0.0);
        m_statCount.resize(base + channels, 0);
        m_statMaxRow.resize(base + channels, 0);
    }
    for (std::size_t c = 0; c < channels; ++c) {
        const float v = values[c];
        if (!isReading(v)) continue;
        const std::size_t i = base + c;
        m_statMin[i] = std::min(m_statMin[i], v);
        // Strictly greater, so the first of several equal maxima gives the row.
        if (v > m_statMax[i]) {
            m_statMax[i] = v;
            m_statMaxRow[i] = static_cast<std::uint32_t>(row);
        }
        m_statSum[i] += v;
        ++m_statCount[i];
    }
}

std::vector<ChannelSummary> ReviewLog::summary(std::size_t first, std::size_t last) const {
    const std::size_t channels = m_channels.size();
    std::vector<ChannelSummary> out(channels);
    std::vector<double> sums(channels, 0.0);
    std::vector<std::size_t> maxRow(channels, 0);
    last = std::min(last, m_keys.size());
    ReviewRow row;
    // Callers raise the count after folding, so a count of 0 here still means that the channel has
    // no reading yet.
    const auto fold = [&](std::size_t r, float v, std::size_t c) {
        ChannelSummary& s = out[c];
        if (s.count == 0 || v < s.min) s.min = v;
        if (s.count == 0 || v > s.max) {
            s.max = v;
            maxRow[c] = r;
        }
    };
    const auto oneRow = [&](std::size_t r) {
        if (!readRow(r, row)) return;
        for (std::size_t c = 0; c < channels; ++c) {
            const float v = row.values[c];
            if (!isReading(v)) continue;
            fold(r, v, c);
            sums[c] += v;
            ++out[c].count;
        }
    };
    // For rows 100 to 999, rows 100 to 255 are read singly, blocks 1 and 2 cover 256 to 767, and
    // 768 to 999 are read singly again.
    std::size_t r = first;
    // Rows before the first whole block, the whole blocks from their summaries, the rest.
    for (; r < last && r % kStatRows != 0; ++r) oneRow(r);
    for (; r + kStatRows <= last; r += kStatRows) {
        const std::size_t base = r / kStatRows * channels;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t i = base + c;
            if (m_statCount[i] == 0) continue;
            const std::size_t before = out[c].count;
            // Folding the block's max may also set min to that max; the lines below bring it down
            // to the block's own min.
            fold(m_statMaxRow[i], m_statMax[i], c);
            if (before > 0)
                out[c].min = std::min(out[c].min, m_statMin[i]);
            else
                out[c].min = m_statMin[i];
            sums[c] += m_statSum[i];
            out[c].count += m_statCount[i];
        }
    }
    for (; r < last; ++r) oneRow(r);
    // The time of each max, reading each row once.
    std::size_t readAt = SIZE_MAX;
    for (std::size_t c = 0; c < channels; ++c) {
        if (out[c].count == 0) continue;
        out[c].mean = sums[c] / double(out[c].count);
        // Channels next to each other often peak in the same row, which then need not be read
        // again.
        if (maxRow[c] != readAt) {
            if (!readRow(maxRow[c], row)) continue;
            readAt = maxRow[c];
        }
        out[c].maxWallSeconds = row.wallSeconds;
    }
    return out;
}

std::size_t ReviewLog::indexBytes() const {
    return m_keys.capacity() * sizeof(double) + m_places.capacity() * sizeof(std::uint64_t) +
           (m_statMin.capacity() + m_statMax.capacity()) * sizeof(float) +
           m_statSum.capacity() * sizeof(double) +
           (m_statCount.capacity() + m_statMaxRow.capacity()) * sizeof(std::uint32_t);
}

}  // namespace tvx
