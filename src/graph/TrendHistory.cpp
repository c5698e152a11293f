#include "graph/TrendHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The wall clock may read up to a second behind a key (it has whole seconds only); a
// larger difference means the clock itself moved.
constexpr double kAnchorTolerance = 1.5;
// Readings at or below this are the "no reading" markers, not temperatures.
constexpr float kMarkerLimit = -900.0f;

bool isValid(float v) {
    return v > kMarkerLimit;
}  // false for NaN too

// mn[t] = min(mn[t], row[t]) and mx[t] = max(mx[t], row[t]) over the valid values of a
// row of n values.
void foldRow(const float* row, float* mn, float* mx, int n) {
    int t = 0;
#if defined(__SSE2__)
    const __m128 limit = _mm_set1_ps(kMarkerLimit);
    const __m128 inf = _mm_set1_ps(kInf);
    const __m128 minusInf = _mm_set1_ps(-kInf);
    for (; t + 4 <= n; t += 4) {
        const __m128 v = _mm_loadu_ps(row + t);
        const __m128 ok = _mm_cmpgt_ps(v, limit);  // false for NaN
        const __m128 low = _mm_or_ps(_mm_and_ps(ok, v), _mm_andnot_ps(ok, inf));
        const __m128 high = _mm_or_ps(_mm_and_ps(ok, v), _mm_andnot_ps(ok, minusInf));
        _mm_storeu_ps(mn + t, _mm_min_ps(low, _mm_loadu_ps(mn + t)));
        _mm_storeu_ps(mx + t, _mm_max_ps(high, _mm_loadu_ps(mx + t)));
    }
#endif
    for (; t < n; ++t) {
        const float v = row[t];
        if (!isValid(v)) continue;
        mn[t] = std::min(mn[t], v);
        mx[t] = std::max(mx[t], v);
    }
}

// The same with a block's summary rows (valid values only; +inf / -inf when empty).
void foldBlock(const float* blockMin, const float* blockMax, float* mn, float* mx, int n) {
    int t = 0;
#if defined(__SSE2__)
    for (; t + 4 <= n; t += 4) {
        _mm_storeu_ps(mn + t, _mm_min_ps(_mm_loadu_ps(blockMin + t), _mm_loadu_ps(mn + t)));
        _mm_storeu_ps(mx + t, _mm_max_ps(_mm_loadu_ps(blockMax + t), _mm_loadu_ps(mx + t)));
    }
#endif
    for (; t < n; ++t) {
        mn[t] = std::min(mn[t], blockMin[t]);
        mx[t] = std::max(mx[t], blockMax[t]);
    }
}

}  // namespace

void TrendHistory::reset(int traceCount, std::size_t capacity, std::size_t recentRows) {
    m_traces = std::max(traceCount, 0);
    m_recentLimit = std::max<std::size_t>(recentRows, kBlock);
    capacity = std::max<std::size_t>(capacity, kBlock);
    // The recent rows drop a whole block at a time: one block more than asked for keeps
    // at least `capacity` rows covered once the history is full.
    const std::size_t recent = (std::min(capacity, m_recentLimit) + kBlock - 1) / kBlock * kBlock;
    m_capacity = recent + kBlock;
    m_reducedCapacity = capacity > recent ? (capacity - recent + kBlock - 1) / kBlock : 0;
    m_head = 0;
    m_size = 0;
    m_next = 0;
    m_reducedHead = 0;
    m_reducedSize = 0;
    const auto traces = static_cast<std::size_t>(m_traces);
    const std::size_t blocks = m_capacity / kBlock;
    const std::size_t groups = (m_reducedCapacity + kBlock - 1) / kBlock;
    const auto sized = [](auto& v, std::size_t n, auto fill) {
        v.assign(n, fill);
        v.shrink_to_fit();
    };
    sized(m_keys, m_capacity, 0.0);
    sized(m_values, traces * m_capacity, 0.0f);
    sized(m_blockMin, traces * blocks, kInf);
    sized(m_blockMax, traces * blocks, -kInf);
    sized(m_intervalFirst, m_reducedCapacity, 0.0);
    sized(m_intervalLast, m_reducedCapacity, 0.0);
    sized(m_intervalMin, traces * m_reducedCapacity, kInf);
    sized(m_intervalMax, traces * m_reducedCapacity, -kInf);
    sized(m_groupMin, traces * groups, kInf);
    sized(m_groupMax, traces * groups, -kInf);
    m_anchors.clear();
}

void TrendHistory::setCapacity(std::size_t capacity) {
    TrendHistory resized(m_traces, capacity, m_recentLimit);
    if (resized.m_capacity == m_capacity && resized.m_reducedCapacity == m_reducedCapacity) return;
    // Oldest first, so the newest are the ones kept.
    const auto traces = static_cast<std::size_t>(m_traces);
    for (std::size_t i = 0; i < m_reducedSize; ++i) {
        const std::size_t q = reducedPhysical(i);
        resized.pushInterval(m_intervalFirst[q], m_intervalLast[q],
                             m_intervalMin.data() + q * traces, m_intervalMax.data() + q * traces);
    }
    for (std::size_t i = 0; i < m_size; ++i) {
        resized.store(key(i),
                      std::span<const float>(m_values.data() + physical(i) * traces, traces));
    }
    resized.m_next = m_next;
    resized.m_anchors = m_anchors;
    resized.pruneAnchors();
    *this = std::move(resized);
}

void TrendHistory::append(double key, double wallSeconds, std::span<const float> values) {
    if (m_capacity == 0) return;
    if (m_size > 0) key = std::max(key, lastKey());
    if (m_anchors.empty() ||
        std::abs(wallSeconds - (m_anchors.back().wall + (key - m_anchors.back().key))) >
            kAnchorTolerance) {
        m_anchors.push_back({key, wallSeconds});
    }
    store(key, values);
    ++m_next;
    pruneAnchors();
}

void TrendHistory::store(double key, std::span<const float> values) {
    const auto traces = static_cast<std::size_t>(m_traces);
    if (m_size == m_capacity) {
        // The oldest block of rows becomes one reduced interval; its summary is the
        // interval's minimum and maximum.
        const std::size_t block = m_head / kBlock * traces;
        pushInterval(m_keys[m_head], m_keys[m_head + kBlock - 1], m_blockMin.data() + block,
                     m_blockMax.data() + block);
        m_head = m_head + kBlock == m_capacity ? 0 : m_head + kBlock;
        m_size -= kBlock;
    }
    const std::size_t p = physical(m_size);
    ++m_size;
    m_keys[p] = key;
    float* row = m_values.data() + p * traces;
    float* mn = m_blockMin.data() + p / kBlock * traces;
    float* mx = m_blockMax.data() + p / kBlock * traces;
    if (p % kBlock == 0) {  // the block starts over
        std::fill(mn, mn + traces, kInf);
        std::fill(mx, mx + traces, -kInf);
    }
    for (std::size_t t = 0; t < traces; ++t) {
        row[t] = t < values.size() ? values[t] : std::numeric_limits<float>::quiet_NaN();
    }
    foldRow(row, mn, mx, m_traces);
}

void TrendHistory::pushInterval(double firstKey, double lastKey, const float* mn, const float* mx) {
    if (m_reducedCapacity == 0) return;
    std::size_t q;
    if (m_reducedSize < m_reducedCapacity) {
        q = reducedPhysical(m_reducedSize);
        ++m_reducedSize;
    } else {
        q = m_reducedHead;
        m_reducedHead = m_reducedHead + 1 == m_reducedCapacity ? 0 : m_reducedHead + 1;
    }
    const auto traces = static_cast<std::size_t>(m_traces);
    m_intervalFirst[q] = firstKey;
    m_intervalLast[q] = lastKey;
    std::copy(mn, mn + traces, m_intervalMin.data() + q * traces);
    std::copy(mx, mx + traces, m_intervalMax.data() + q * traces);
    float* groupMin = m_groupMin.data() + q / kBlock * traces;
    float* groupMax = m_groupMax.data() + q / kBlock * traces;
    if (q % kBlock == 0) {  // the group starts over
        std::fill(groupMin, groupMin + traces, kInf);
        std::fill(groupMax, groupMax + traces, -kInf);
    }
    foldBlock(mn, mx, groupMin, groupMax, m_traces);
}

double TrendHistory::firstKey() const {
    return m_reducedSize > 0 ? m_intervalFirst[m_reducedHead] : key(0);
}

void TrendHistory::pruneAnchors() {
    // An anchor is needed while it or a later row is held: drop those whose successor
    // already starts at or before the oldest row.
    if (m_anchors.size() < 2 || m_size == 0) return;
    const double oldest = firstKey();
    std::size_t drop = 0;
    while (drop + 1 < m_anchors.size() && m_anchors[drop + 1].key <= oldest) ++drop;
    if (drop > 0)
        m_anchors.erase(m_anchors.begin(), m_anchors.begin() + static_cast<std::ptrdiff_t>(drop));
}

double TrendHistory::wallAt(double k) const {
    if (m_anchors.empty()) return k;
    auto it = std::upper_bound(m_anchors.begin(), m_anchors.end(), k,
                               [](double v, const Anchor& a) { return v < a.key; });
    const Anchor& a = it == m_anchors.begin() ? m_anchors.front() : *(it - 1);
    return a.wall + (k - a.key);
}

double TrendHistory::entryKey(std::size_t e) const {
    if (e >= m_reducedSize) return key(e - m_reducedSize);
    const std::size_t q = reducedPhysical(e);
    return 0.5 * (m_intervalFirst[q] + m_intervalLast[q]);
}

std::size_t TrendHistory::lowerIndex(double k, bool after) const {
    std::size_t lo = 0;
    std::size_t hi = entryCount();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const double km = entryKey(mid);
        if (after ? km <= k : km < k) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void TrendHistory::rangeMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const {
    if (a < m_reducedSize) reducedMinMax(a, std::min(b, m_reducedSize), mn, mx);
    if (b > m_reducedSize) {
        recentMinMax(std::max(a, m_reducedSize) - m_reducedSize, b - m_reducedSize, mn, mx);
    }
}

void TrendHistory::recentMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const {
    const auto traces = static_cast<std::size_t>(m_traces);
    // Rows [a, b) lie in at most two runs of physical places.
    std::size_t p = physical(a);
    std::size_t left = b - a;
    while (left > 0) {
        const std::size_t end = std::min(m_capacity, p + left);
        left -= end - p;
        while (p < end) {
            if (p % kBlock == 0 && p + kBlock <= end) {
                const std::size_t block = p / kBlock * traces;
                foldBlock(m_blockMin.data() + block, m_blockMax.data() + block, mn, mx, m_traces);
                p += kBlock;
            } else {
                foldRow(m_values.data() + p * traces, mn, mx, m_traces);
                ++p;
            }
        }
        p = 0;
    }
}

void TrendHistory::reducedMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const {
    const auto traces = static_cast<std::size_t>(m_traces);
    // As above: a group's summary serves when all its places lie in one run, which then
    // holds only intervals stored since the group started over.
    std::size_t q = reducedPhysical(a);
    std::size_t left = b - a;
    while (left > 0) {
        const std::size_t end = std::min(m_reducedCapacity, q + left);
        left -= end - q;
        while (q < end) {
            if (q % kBlock == 0 && q + kBlock <= end) {
                const std::size_t group = q / kBlock * traces;
                foldBlock(m_groupMin.data() + group, m_groupMax.data() + group, mn, mx, m_traces);
                q += kBlock;
            } else {
                foldBlock(m_intervalMin.data() + q * traces, m_intervalMax.data() + q * traces, mn,
                          mx, m_traces);
                ++q;
            }
        }
        q = 0;
    }
}

void TrendHistory::decimate(double lo, double hi, int columns,
                            std::vector<std::vector<TrendSample>>& out) const {
    const auto traces = static_cast<std::size_t>(m_traces);
    out.resize(traces);
    for (auto& samples : out) samples.clear();
    if (empty() || !(hi > lo)) return;
    columns = std::max(columns, 1);
    // One entry beyond each end of the range, when there is one.
    std::size_t first = lowerIndex(lo, false);
    std::size_t last = lowerIndex(hi, true);
    if (first > 0) --first;
    if (last < entryCount()) ++last;
    if (first >= last) return;

    m_previous.assign(traces, kNaN);
    // The minimum and maximum of every trace at `k`: one point when they are equal, a gap
    // when there is no valid value.
    const auto extremes = [&](double k, const float* mn, const float* mx) {
        for (std::size_t t = 0; t < traces; ++t) {
            double& previous = m_previous[t];
            if (mn[t] > mx[t]) {
                out[t].push_back({k, kNaN});
                previous = kNaN;
            } else if (mn[t] == mx[t]) {
                out[t].push_back({k, double(mn[t])});
                previous = mn[t];
            } else {
                // Start on the side nearer the line so far: fewer long vertical strokes.
                const bool minFirst = std::isnan(previous) ||
                                      std::abs(previous - mn[t]) <= std::abs(previous - mx[t]);
                out[t].push_back({k, double(minFirst ? mn[t] : mx[t])});
                out[t].push_back({k, double(minFirst ? mx[t] : mn[t])});
                previous = minFirst ? mx[t] : mn[t];
            }
        }
    };
    // An entry as it is: a recent row's values, or an interval's extremes at its middle.
    const auto entry = [&](std::size_t e) {
        if (e < m_reducedSize) {
            const std::size_t q = reducedPhysical(e) * traces;
            extremes(entryKey(e), m_intervalMin.data() + q, m_intervalMax.data() + q);
            return;
        }
        const std::size_t i = e - m_reducedSize;
        const double k = key(i);
        for (std::size_t t = 0; t < traces; ++t) {
            const float v = value(static_cast<int>(t), i);
            out[t].push_back({k, isValid(v) ? double(v) : kNaN});
            m_previous[t] = out[t].back().value;
        }
    };
    const std::size_t intervals = first < m_reducedSize ? std::min(last, m_reducedSize) - first : 0;
    if (last - first + intervals <= 2 * static_cast<std::size_t>(columns)) {
        for (auto& samples : out) samples.reserve(last - first + intervals);
        for (std::size_t e = first; e < last; ++e) entry(e);
        return;
    }

    for (auto& samples : out) samples.reserve(2 * static_cast<std::size_t>(columns) + 4);
    m_columnMin.resize(traces);
    m_columnMax.resize(traces);
    std::size_t i = first;
    if (entryKey(i) < lo) entry(i++);
    const double width = (hi - lo) / columns;
    for (int c = 0; c < columns && i < last; ++c) {
        const double end = c + 1 == columns ? hi : lo + (c + 1) * width;
        const std::size_t j = std::min(lowerIndex(end, c + 1 == columns), last);
        if (j == i) continue;  // nothing falls in this column
        std::fill(m_columnMin.begin(), m_columnMin.end(), kInf);
        std::fill(m_columnMax.begin(), m_columnMax.end(), -kInf);
        rangeMinMax(i, j, m_columnMin.data(), m_columnMax.data());
        extremes(lo + (c + 0.5) * width, m_columnMin.data(), m_columnMax.data());
        i = j;
    }
    if (i < last) entry(last - 1);
}

std::size_t TrendHistory::bytesHeld() const {
    return (m_keys.capacity() + m_intervalFirst.capacity() + m_intervalLast.capacity()) *
               sizeof(double) +
           (m_values.capacity() + m_blockMin.capacity() + m_blockMax.capacity() +
            m_intervalMin.capacity() + m_intervalMax.capacity() + m_groupMin.capacity() +
            m_groupMax.capacity()) *
               sizeof(float) +
           m_anchors.capacity() * sizeof(Anchor) +
           (m_columnMin.capacity() + m_columnMax.capacity()) * sizeof(float) +
           m_previous.capacity() * sizeof(double);
}

}  // namespace tvx
