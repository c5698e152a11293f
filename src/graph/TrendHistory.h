#pragma once
// The points of the trend view: a bounded history of time-stamped rows of one value per
// trace. When it is full the oldest row is dropped for each new one, so the memory held
// is fixed when the history is sized. Rows are read back decimated to at most two points
// per pixel column (the column's minimum and maximum), so drawing costs about the same
// however long the view has been open; summaries of every block of rows keep that
// reading short when a column spans many rows.
//
// Keys are seconds on a steady clock and never decrease. The wall-clock time of a key
// comes from clock anchors kept with the rows: a new anchor is taken whenever the wall
// clock departs from the steady clock (a clock set, a change of summer time), so labels
// read the clock time at which each point was drawn.
//
// Not thread-safe; the user-interface thread owns it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tvx {

// One point to draw. A NaN value breaks the line.
struct TrendSample {
    double key;
    double value;
};

class TrendHistory {
  public:
    // Rows per summary block: a column that spans whole blocks reads their summaries.
    static constexpr std::size_t kBlock = 16;

    TrendHistory() = default;
    TrendHistory(int traceCount, std::size_t capacity) { reset(traceCount, capacity); }

    // Empties the history and sizes it for `traceCount` traces and at least `capacity`
    // rows (rounded up to a whole number of blocks).
    void reset(int traceCount, std::size_t capacity);
    // Changes the number of rows held, keeping the newest ones.
    void setCapacity(std::size_t capacity);

    // Adds one row. `key` must not be below the last key (a smaller one is raised to it);
    // `wallSeconds` is the clock time of the row in seconds (whole seconds are enough).
    // Missing values (fewer than traceCount) are stored as NaN, extra ones are ignored.
    void append(double key, double wallSeconds, std::span<const float> values);

    [[nodiscard]] int traceCount() const { return m_traces; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    // Rows appended since the last reset, dropped ones included.
    [[nodiscard]] std::uint64_t appended() const { return m_next; }

    // Row i, 0 being the oldest row held.
    [[nodiscard]] double key(std::size_t i) const { return m_keys[physical(i)]; }
    [[nodiscard]] float value(int trace, std::size_t i) const {
        return m_values[physical(i) * static_cast<std::size_t>(m_traces) +
                        static_cast<std::size_t>(trace)];
    }
    [[nodiscard]] double firstKey() const { return key(0); }
    [[nodiscard]] double lastKey() const { return key(m_size - 1); }

    // The wall-clock time (seconds) of a key, following the anchor in force at that key.
    [[nodiscard]] double wallAt(double key) const;

    // The points of every trace between keys `lo` and `hi` for a plot `columns` pixels
    // wide: the rows themselves when there are few, else the minimum and maximum of each
    // column at its centre. One row on each side beyond the range is included so the
    // lines reach the plot's edges. Marker values (-900 or less) and NaN are left out; a
    // column holding only such values gives a NaN point, a gap in the line. `out` gets
    // one vector per trace, each cleared first.
    void decimate(double lo, double hi, int columns,
                  std::vector<std::vector<TrendSample>>& out) const;

    // Bytes held by the rows, their summaries and the anchors.
    [[nodiscard]] std::size_t bytesHeld() const;

  private:
    struct Anchor {
        double key;
        double wall;
    };

    [[nodiscard]] std::size_t physical(std::size_t i) const {
        const std::size_t p = m_head + i;
        return p >= m_capacity ? p - m_capacity : p;
    }
    // First row index whose key is at least (above, when `after`) `k`.
    [[nodiscard]] std::size_t lowerIndex(double k, bool after) const;
    // Folds the valid values of rows [a, b) of every trace into `mn` and `mx`.
    void rangeMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const;
    void pruneAnchors();

    int m_traces = 0;
    std::size_t m_capacity = 0;
    std::size_t m_head = 0;  // physical place of the oldest row
    std::size_t m_size = 0;
    std::uint64_t m_next = 0;
    std::vector<double> m_keys;
    std::vector<float> m_values;    // row-major: row p at [p * traces, (p + 1) * traces)
    std::vector<float> m_blockMin;  // block-major likewise: valid values only, +inf when none
    std::vector<float> m_blockMax;  // -inf when none
    std::vector<Anchor> m_anchors;
    // Scratch of decimate().
    mutable std::vector<float> m_columnMin;
    mutable std::vector<float> m_columnMax;
    mutable std::vector<double> m_previous;
};

}  // namespace tvx
