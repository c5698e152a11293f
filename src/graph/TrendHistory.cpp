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

void TrendHistory::reset(int traceCount, std::size_t capacity) {
    m_traces = std::max(traceCount, 0);
    capacity = std::max<std::size_t>(capacity, kBlock);
    m_capacity = (capacity + kBlock - 1) / kBlock * kBlock;
    m_head = 0;
    m_size = 0;
    m_next = 0;
    const auto traces = static_cast<std::size_t>(m_traces);
    const std::size_t blocks = m_capacity / kBlock;
    m_keys.assign(m_capacity, 0.0);
    m_values.assign(traces * m_capacity, 0.0f);
    m_blockMin.assign(traces * blocks, kInf);
    m_blockMax.assign(traces * blocks, -kInf);
    m_anchors.clear();
    m_keys.shrink_to_fit();
    m_values.shrink_to_fit();
    m_blockMin.shrink_to_fit();
    m_blockMax.shrink_to_fit();
}

void TrendHistory::setCapacity(std::size_t capacity) {
    TrendHistory resized(m_traces, capacity);
    if (resized.capacity() == m_capacity) return;
    const std::size_t keep = std::min(m_size, resized.capacity());
    std::vector<float> row(static_cast<std::size_t>(m_traces));
    for (std::size_t i = m_size - keep; i < m_size; ++i) {
        for (int t = 0; t < m_traces; ++t) row[static_cast<std::size_t>(t)] = value(t, i);
        resized.append(key(i), wallAt(key(i)), row);
    }
    resized.m_next = m_next;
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

    std::size_t p;
    if (m_size < m_capacity) {
        p = physical(m_size);
        ++m_size;
    } else {
        p = m_head;
        m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
    }
    m_keys[p] = key;
    const auto traces = static_cast<std::size_t>(m_traces);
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
    ++m_next;
    pruneAnchors();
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

std::size_t TrendHistory::lowerIndex(double k, bool after) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const double km = key(mid);
        if (after ? km <= k : km < k) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void TrendHistory::rangeMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const {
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

void TrendHistory::decimate(double lo, double hi, int columns,
                            std::vector<std::vector<TrendSample>>& out) const {
    const auto traces = static_cast<std::size_t>(m_traces);
    out.resize(traces);
    for (auto& samples : out) samples.clear();
    if (m_size == 0 || !(hi > lo)) return;
    columns = std::max(columns, 1);
    // One row beyond each end of the range, when there is one.
    std::size_t first = lowerIndex(lo, false);
    std::size_t last = lowerIndex(hi, true);
    if (first > 0) --first;
    if (last < m_size) ++last;
    if (first >= last) return;

    const auto raw = [&](std::size_t i) {
        const double k = key(i);
        for (std::size_t t = 0; t < traces; ++t) {
            const float v = value(static_cast<int>(t), i);
            out[t].push_back({k, isValid(v) ? double(v) : kNaN});
        }
    };
    if (last - first <= 2 * static_cast<std::size_t>(columns)) {
        for (auto& samples : out) samples.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) raw(i);
        return;
    }

    for (auto& samples : out) samples.reserve(2 * static_cast<std::size_t>(columns) + 2);
    m_columnMin.resize(traces);
    m_columnMax.resize(traces);
    m_previous.assign(traces, kNaN);
    std::size_t i = first;
    if (key(i) < lo) {
        raw(i++);
        for (std::size_t t = 0; t < traces; ++t) m_previous[t] = out[t].back().value;
    }
    const double width = (hi - lo) / columns;
    for (int c = 0; c < columns && i < last; ++c) {
        const double end = c + 1 == columns ? hi : lo + (c + 1) * width;
        const std::size_t j = std::min(lowerIndex(end, c + 1 == columns), last);
        if (j == i) continue;  // no row falls in this column
        std::fill(m_columnMin.begin(), m_columnMin.end(), kInf);
        std::fill(m_columnMax.begin(), m_columnMax.end(), -kInf);
        rangeMinMax(i, j, m_columnMin.data(), m_columnMax.data());
        const double centre = lo + (c + 0.5) * width;
        for (std::size_t t = 0; t < traces; ++t) {
            const float mn = m_columnMin[t];
            const float mx = m_columnMax[t];
            double& previous = m_previous[t];
            if (mn > mx) {
                out[t].push_back({centre, kNaN});
                previous = kNaN;
            } else if (mn == mx) {
                out[t].push_back({centre, double(mn)});
                previous = mn;
            } else {
                // Start on the side nearer the line so far: fewer long vertical strokes.
                const bool minFirst =
                    std::isnan(previous) || std::abs(previous - mn) <= std::abs(previous - mx);
                out[t].push_back({centre, double(minFirst ? mn : mx)});
                out[t].push_back({centre, double(minFirst ? mx : mn)});
                previous = minFirst ? mx : mn;
            }
        }
        i = j;
    }
    if (i < last) raw(last - 1);
}

std::size_t TrendHistory::bytesHeld() const {
    return m_keys.capacity() * sizeof(double) + m_values.capacity() * sizeof(float) +
           (m_blockMin.capacity() + m_blockMax.capacity()) * sizeof(float) +
           m_anchors.capacity() * sizeof(Anchor) +
           (m_columnMin.capacity() + m_columnMax.capacity()) * sizeof(float) +
           m_previous.capacity() * sizeof(double);
}

}  // namespace tvx
