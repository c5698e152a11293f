#pragma once
// The points of the trend view: a bounded history of time-stamped rows of one value per
// trace. The newest rows are kept as they are, up to a fixed number (the recent rows);
// older rows are kept reduced, each interval of kBlock rows as the minimum and maximum of
// its valid values per trace, which is what a pixel column spanning those rows shows
// anyway. When the whole history is full the oldest interval is dropped for each new
// one, so the memory held is fixed when the history is sized, and it grows with the
// rows covered eight times more slowly than it would with every row kept.
//
// Rows are read back decimated to at most two points per pixel column (the column's
// minimum and maximum), so drawing costs about the same however long the view has been
// open; summaries of every block of recent rows and of every block of intervals keep
// that reading short when a column spans many rows. A reduced interval stands at the
// middle of its first and last keys: it falls in the column that holds that time.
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
    // Rows per reduced interval, and per summary block of the recent rows; intervals per
    // summary block of the reduced ones.
    static constexpr std::size_t kBlock = 16;
    // Recent rows kept as they are unless told otherwise: a day at one row a second.
    static constexpr std::size_t kRecentRows = 86400;

    TrendHistory() = default;
    TrendHistory(int traceCount, std::size_t capacity, std::size_t recentRows = kRecentRows) {
        reset(traceCount, capacity, recentRows);
    }

    // Empties the history and sizes it for `traceCount` traces and at least `capacity`
    // rows, of which at least the newest min(capacity, recentRows) are kept as they are.
    void reset(int traceCount, std::size_t capacity, std::size_t recentRows = kRecentRows);
    // Changes the number of rows covered, keeping the newest ones and the same limit of
    // recent rows.
    void setCapacity(std::size_t capacity);

    // Adds one row. `key` must not be below the last key (a smaller one is raised to it);
    // `wallSeconds` is the clock time of the row in seconds (whole seconds are enough).
    // Missing values (fewer than traceCount) are stored as NaN, extra ones are ignored.
    void append(double key, double wallSeconds, std::span<const float> values);

    [[nodiscard]] int traceCount() const { return m_traces; }
    // Rows covered when full, and now: the recent rows and those of the reduced intervals.
    [[nodiscard]] std::size_t capacity() const { return m_capacity + kBlock * m_reducedCapacity; }
    [[nodiscard]] std::size_t size() const { return m_size + kBlock * m_reducedSize; }
    [[nodiscard]] bool empty() const { return m_size == 0 && m_reducedSize == 0; }
    // Rows appended since the last reset, dropped ones included.
    [[nodiscard]] std::uint64_t appended() const { return m_next; }

    // The recent rows, kept as they are: between recentCapacity() - kBlock + 1 and
    // recentCapacity() once there are older ones.
    [[nodiscard]] std::size_t recentSize() const { return m_size; }
    [[nodiscard]] std::size_t recentCapacity() const { return m_capacity; }
    // Recent row i, 0 being the oldest recent row.
    [[nodiscard]] double key(std::size_t i) const { return m_keys[physical(i)]; }
    [[nodiscard]] float value(int trace, std::size_t i) const {
        return m_values[physical(i) * static_cast<std::size_t>(m_traces) +
                        static_cast<std::size_t>(trace)];
    }
    // The reduced intervals before them, each of kBlock rows.
    [[nodiscard]] std::size_t reducedSize() const { return m_reducedSize; }

    // The oldest and newest keys held.
    [[nodiscard]] double firstKey() const;
    [[nodiscard]] double lastKey() const { return key(m_size - 1); }

    // The wall-clock time (seconds) of a key, following the anchor in force at that key.
    [[nodiscard]] double wallAt(double key) const;

    // The points of every trace between keys `lo` and `hi` for a plot `columns` pixels
    // wide: the rows themselves when there are few (a reduced interval as its minimum and
    // maximum at its middle), else the minimum and maximum of each column at its centre.
    // One row or interval on each side beyond the range is included so the lines reach
    // the plot's edges. Marker values (-900 or less) and NaN are left out; a column
    // holding only such values gives a NaN point, a gap in the line. `out` gets one vector
    // per trace, each cleared first.
    void decimate(double lo, double hi, int columns,
                  std::vector<std::vector<TrendSample>>& out) const;

    // Bytes held by the rows, the intervals, their summaries and the anchors.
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
    [[nodiscard]] std::size_t reducedPhysical(std::size_t i) const {
        const std::size_t p = m_reducedHead + i;
        return p >= m_reducedCapacity ? p - m_reducedCapacity : p;
    }
    // Entries are the reduced intervals, oldest first, then the recent rows; an
    // interval's key is its middle.
    [[nodiscard]] std::size_t entryCount() const { return m_reducedSize + m_size; }
    [[nodiscard]] double entryKey(std::size_t e) const;
    // First entry whose key is at least (above, when `after`) `k`.
    [[nodiscard]] std::size_t lowerIndex(double k, bool after) const;
    // Folds the valid values of entries [a, b) of every trace into `mn` and `mx`.
    void rangeMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const;
    void recentMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const;
    void reducedMinMax(std::size_t a, std::size_t b, float* mn, float* mx) const;
    // Stores one row at the end of the recent rows, moving the oldest block of them to
    // the reduced intervals when they are full.
    void store(double key, std::span<const float> values);
    // Adds one interval after the newest one, dropping the oldest when they are full.
    void pushInterval(double firstKey, double lastKey, const float* mn, const float* mx);
    void pruneAnchors();

    int m_traces = 0;
    std::size_t m_recentLimit = kRecentRows;  // as asked for, before rounding
    // Recent rows: a ring of whole blocks; the oldest row always starts a block.
    std::size_t m_capacity = 0;
    std::size_t m_head = 0;  // physical place of the oldest row
    std::size_t m_size = 0;
    std::uint64_t m_next = 0;
    std::vector<double> m_keys;
    std::vector<float> m_values;    // row-major: row p at [p * traces, (p + 1) * traces)
    std::vector<float> m_blockMin;  // block-major likewise: valid values only, +inf when none
    std::vector<float> m_blockMax;  // -inf when none
    // Reduced intervals: a ring of one interval per place.
    std::size_t m_reducedCapacity = 0;
    std::size_t m_reducedHead = 0;
    std::size_t m_reducedSize = 0;
    std::vector<double> m_intervalFirst;  // first and last key of each interval
    std::vector<double> m_intervalLast;
    std::vector<float> m_intervalMin;  // interval-major, as the block summaries
    std::vector<float> m_intervalMax;
    std::vector<float> m_groupMin;  // summaries of each kBlock places of intervals
    std::vector<float> m_groupMax;
    std::vector<Anchor> m_anchors;
    // Scratch of decimate().
    mutable std::vector<float> m_columnMin;
    mutable std::vector<float> m_columnMax;
    mutable std::vector<double> m_previous;
};

}  // namespace tvx
