// The trend view's history: the bound, the reduction of the older rows, the decimation to
// pixel columns, the clock anchors and the clock-time labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "graph/widgets/TrendClockTicker.h"
#include "graph/TrendHistory.h"
#include "graph/widgets/TrendView.h"

namespace tvx {
namespace {

constexpr float kSilent = -999.22f;
constexpr double kWall = 1.0e9;

void appendRow(TrendHistory& h, double key, std::initializer_list<float> values) {
    const std::vector<float> row(values);
    h.append(key, kWall + key, row);
}

TEST(TrendHistoryTest, aFullHistoryDropsItsOldestRowsAndHoldsAFixedMemory) {
    const struct {
        std::size_t capacity;
        std::size_t recentRows;
    } cases[] = {
        {1000, TrendHistory::kRecentRows},  // every row kept as it is
        {5000, 1000},                       // the older ones reduced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        TrendHistory h(3, c.capacity, c.recentRows);
        EXPECT_GE(h.capacity(), c.capacity);
        EXPECT_LT(h.capacity(), c.capacity + 2 * TrendHistory::kBlock);
        std::size_t bytesHeld = 0;
        for (int i = 0; i < 20000; ++i) {
            if (i == 1) bytesHeld = h.bytesHeld();
            appendRow(h, i, {float(i), float(-i), float(2 * i)});
            ASSERT_GE(h.size(), std::min<std::size_t>(i + 1, c.capacity)) << i;
            ASSERT_LE(h.size(), h.capacity());
            ASSERT_GE(h.recentSize(),
                      std::min<std::size_t>({std::size_t(i) + 1, c.capacity, c.recentRows}));
        }
        EXPECT_EQ(h.appended(), 20000u);
        EXPECT_EQ(h.firstKey(), double(20000 - h.size())) << "the oldest rows went first";
        EXPECT_EQ(h.lastKey(), 19999.0);
        const std::size_t n = h.recentSize();
        EXPECT_EQ(h.key(0), double(20000 - n));
        EXPECT_EQ(h.value(0, 0), float(20000 - n));
        EXPECT_EQ(h.value(1, n - 1), -19999.0f);
        EXPECT_EQ(h.value(2, n / 2), 2.0f * float(20000 - n + n / 2));
        EXPECT_EQ(h.bytesHeld(), bytesHeld);
    }
}

TEST(TrendHistoryTest, aDayAtTheFastestRateIsKeptWithinItsMemoryBound) {
    // 64 traces, a day at 0.1 s: the recent rows as they are, the rest reduced.
    const std::size_t day = TrendView::historyRowsFor(0.1);
    TrendHistory h(64, day);
    std::vector<float> row(64);
    const std::size_t rows = day + 5000;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (i == 1) bytes = h.bytesHeld();
        for (std::size_t t = 0; t < row.size(); ++t) row[t] = float(t) + float(i % 1000) * 0.01f;
        h.append(0.1 * double(i), kWall + std::floor(0.1 * double(i)), row);
    }
    EXPECT_EQ(h.bytesHeld(), bytes);
    EXPECT_LE(bytes, 64'000'000u);
    EXPECT_GE(h.size(), day);
    EXPECT_GE(h.lastKey() - h.firstKey(), 86400.0 - 0.1 - 1e-6) << "the whole day";
    EXPECT_GE(h.recentSize(), TrendHistory::kRecentRows) << "the newest rows as they are";
    EXPECT_GT(h.reducedSize(), 0u);

    // At 1 s the day is kept as it is.
    const TrendHistory slow(64, TrendView::historyRowsFor(1.0));
    EXPECT_EQ(slow.capacity(), slow.recentCapacity());
    EXPECT_GE(slow.capacity(), 86400u);
}

TEST(TrendHistoryTest, fewRowsAreDrawnAsTheyAreWithMarkersAsGaps) {
    TrendHistory h(1, 256);
    for (int i = 0; i < 50; ++i) appendRow(h, i, {i == 20 ? kSilent : float(i)});
    std::vector<std::vector<TrendSample>> all;
    h.decimate(10.5, 30.5, 300, all);
    ASSERT_EQ(all.size(), 1u);
    const std::vector<TrendSample>& out = all[0];
    ASSERT_EQ(out.size(), 22u) << "rows 11..30 and one beyond each end";
    EXPECT_EQ(out.front().key, 10.0);
    EXPECT_EQ(out.back().key, 31.0);
    EXPECT_TRUE(std::isnan(out[10].value)) << "the marker at key 20 breaks the line";
    EXPECT_EQ(out[11].value, 21.0);
}

// Every row appended, and what the history should hold of them: the recent rows as they
// are, each group of kBlock older rows as its minimum and maximum at its middle key.
struct AllRows {
    int traces;
    std::vector<double> keys;
    std::vector<std::vector<float>> values;  // per row

    struct Entry {
        double key;
        std::vector<float> min;  // valid values only: +inf / -inf when none
        std::vector<float> max;
    };

    void append(TrendHistory& h, double key, std::vector<float> row) {
        h.append(key, kWall + key, row);
        keys.push_back(key);
        values.push_back(std::move(row));
    }

    [[nodiscard]] std::vector<Entry> entries(const TrendHistory& h) const {
        const std::size_t n = keys.size();
        std::vector<Entry> out;
        const auto add = [&](std::size_t from, std::size_t to) {
            Entry e{0.5 * (keys[from] + keys[to - 1]),
                    std::vector<float>(traces, std::numeric_limits<float>::infinity()),
                    std::vector<float>(traces, -std::numeric_limits<float>::infinity())};
            for (std::size_t i = from; i < to; ++i) {
                for (int t = 0; t < traces; ++t) {
                    const float v = values[i][static_cast<std::size_t>(t)];
                    if (!(v > -900.0f)) continue;
                    e.min[t] = std::min(e.min[t], v);
                    e.max[t] = std::max(e.max[t], v);
                }
            }
            if (to - from == 1) e.key = keys[from];
            out.push_back(std::move(e));
        };
        const std::size_t recent = n - h.recentSize();
        for (std::size_t i = n - h.size(); i < recent; i += TrendHistory::kBlock)
            add(i, i + TrendHistory::kBlock);
        for (std::size_t i = recent; i < n; ++i) add(i, i + 1);
        return out;
    }
};

// Checks the decimation of [lo, hi] in `columns` columns against the entries: in every
// column, the extremes drawn are those of the entries whose key falls in it, a gap is drawn
// only where an entry has no valid value, and nothing is drawn in a column without
// entries; beyond the range, only the nearest entry on each side.
void expectDecimationMatches(const TrendHistory& h, const AllRows& all, double lo, double hi,
                             int columns) {
    const std::vector<AllRows::Entry> entries = all.entries(h);
    std::vector<std::vector<TrendSample>> out;
    h.decimate(lo, hi, columns, out);
    ASSERT_EQ(out.size(), std::size_t(all.traces));
    const double width = (hi - lo) / columns;
    // The column of a key in [lo, hi], as the columns' ends are computed.
    const auto columnOf = [&](double k) {
        int c = std::clamp(static_cast<int>((k - lo) / width), 0, columns - 1);
        while (c > 0 && k < lo + c * width) --c;
        while (c + 1 < columns && k >= lo + (c + 1) * width) ++c;
        return c;
    };
    std::size_t before = entries.size();  // the last entry below lo
    std::size_t after = entries.size();   // the first above hi
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (entries[e].key < lo) before = e;
        if (entries[e].key > hi && after == entries.size()) after = e;
    }
    for (int t = 0; t < all.traces; ++t) {
        SCOPED_TRACE(testing::Message() << "trace " << t);
        const std::vector<TrendSample>& samples = out[static_cast<std::size_t>(t)];
        ASSERT_LE(samples.size(), 2u * columns + 4);
        EXPECT_TRUE(std::is_sorted(
            samples.begin(), samples.end(),
            [](const TrendSample& a, const TrendSample& b) { return a.key < b.key; }));
        struct Expected {
            float min = std::numeric_limits<float>::infinity();
            float max = -std::numeric_limits<float>::infinity();
            bool entries = false;
            bool empty = false;  // an entry without a valid value
        };
        std::vector<Expected> expected(static_cast<std::size_t>(columns));
        for (const AllRows::Entry& e : entries) {
            if (e.key < lo || e.key > hi) continue;
            Expected& col = expected[static_cast<std::size_t>(columnOf(e.key))];
            col.entries = true;
            col.min = std::min(col.min, e.min[t]);
            col.max = std::max(col.max, e.max[t]);
            col.empty = col.empty || e.min[t] > e.max[t];
        }
        std::vector<Expected> got(static_cast<std::size_t>(columns));
        for (const TrendSample& s : samples) {
            if (s.key < lo || s.key > hi) {
                const std::size_t side = s.key < lo ? before : after;
                ASSERT_LT(side, entries.size()) << "a point beyond the range at " << s.key;
                EXPECT_EQ(s.key, entries[side].key) << "only the nearest entry beyond";
                continue;
            }
            Expected& col = got[static_cast<std::size_t>(columnOf(s.key))];
            col.entries = true;
            if (std::isnan(s.value)) {
                col.empty = true;
                continue;
            }
            EXPECT_GT(s.value, -900.0) << "no marker is drawn";
            col.min = std::min(col.min, float(s.value));
            col.max = std::max(col.max, float(s.value));
        }
        for (int c = 0; c < columns; ++c) {
            const Expected& want = expected[static_cast<std::size_t>(c)];
            const Expected& have = got[static_cast<std::size_t>(c)];
            ASSERT_EQ(have.entries, want.entries) << "column " << c;
            if (want.min <= want.max) {
                EXPECT_EQ(have.min, want.min) << "column " << c;
                EXPECT_EQ(have.max, want.max) << "column " << c;
            } else {
                EXPECT_FALSE(have.min <= have.max) << "column " << c;
            }
            if (have.empty) {
                EXPECT_TRUE(want.empty) << "a gap without cause in column " << c;
            }
            if (want.entries && want.min > want.max) {
                EXPECT_TRUE(have.empty) << "no gap where column " << c << " has no reading";
            }
        }
    }
}

// A random walk per trace with markers sprinkled, one trace silent for a stretch early on
// and another for a stretch late.
void fillRows(TrendHistory& h, AllRows& all, double step, int rows, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> walkStep(0.0f, 0.8f);
    std::uniform_int_distribution<int> markerChance(0, 99);
    std::vector<float> walk(static_cast<std::size_t>(all.traces));
    for (int t = 0; t < all.traces; ++t) walk[static_cast<std::size_t>(t)] = 20.0f + 15.0f * t;
    const int first = static_cast<int>(all.keys.size());
    for (int i = first; i < first + rows; ++i) {
        std::vector<float> row(static_cast<std::size_t>(all.traces));
        for (int t = 0; t < all.traces; ++t) {
            float& w = walk[static_cast<std::size_t>(t)];
            w += walkStep(random);
            float v = w;
            const int share = i * 10 / (first + rows);
            if (markerChance(random) == 0 || (t == 1 && share == 8) || (t == 2 && share == 3))
                v = markerChance(random) < 50 ? kSilent : std::numeric_limits<float>::quiet_NaN();
            row[static_cast<std::size_t>(t)] = v;
        }
        all.append(h, step * i, std::move(row));
    }
}

TEST(TrendHistoryTest, decimationShowsTheExtremesOfEveryColumnOverRecentAndReducedRows) {
    // Spans are fractions of the keys held: from, to.
    const struct {
        double step;
        std::size_t capacity;
        std::size_t recentRows;
        int rows;
    } histories[] = {
        {0.5, 8192, TrendHistory::kRecentRows, 20000},  // every row as it is, wrapped
        {0.1, 12000, 1000, 30000},                      // reduced, wrapped
        {1.0, 6000, 2000, 4000},                        // reduced, not yet full
        {0.3, 3020, 3000, 9000},                        // one reduced interval at most
    };
    const struct {
        double from;
        double to;
        int columns;
    } spans[] = {
        {-0.01, 1.01, 97},      // everything and beyond
        {-0.01, 1.01, 7},       // everything in a few wide columns
        {0.05, 0.7, 300},       // reduced and recent together
        {0.0137, 0.3, 41},      // reduced only, many intervals a column
        {0.4003, 0.4031, 300},  // zoomed in on the reduced part: intervals as they are
        {0.9933, 0.9988, 200},  // zoomed in on the recent part: rows as they are
        {0.62, 0.6251, 2},      // a few intervals in two columns
    };
    for (const auto& hc : histories) {
        TrendHistory h(5, hc.capacity, hc.recentRows);
        AllRows all{5, {}, {}};
        fillRows(h, all, hc.step, hc.rows, 11);
        const double first = h.firstKey();
        const double held = h.lastKey() - first;
        for (const auto& sc : spans) {
            SCOPED_TRACE(testing::Message() << "step " << hc.step << " capacity " << hc.capacity
                                            << " span " << sc.from << ".." << sc.to);
            expectDecimationMatches(h, all, first + sc.from * held + 0.0371,
                                    first + sc.to * held + 0.0371, sc.columns);
        }
    }
}

TEST(TrendHistoryTest, resizingKeepsTheNewestRowsAndTheirExtremes) {
    TrendHistory h(5, 4000, 640);
    AllRows all{5, {}, {}};
    fillRows(h, all, 0.1, 5000, 3);
    h.setCapacity(1000);
    EXPECT_GE(h.size(), 1000u);
    EXPECT_LT(h.size(), 1100u);
    EXPECT_EQ(h.appended(), 5000u);
    EXPECT_EQ(h.lastKey(), all.keys.back());
    EXPECT_EQ(h.firstKey(), all.keys[all.keys.size() - h.size()]);
    EXPECT_EQ(h.wallAt(450.0), kWall + 450.0);
    expectDecimationMatches(h, all, h.firstKey() - 1, h.lastKey() + 1, 50);

    h.setCapacity(20000);
    fillRows(h, all, 0.1, 3000, 4);
    EXPECT_EQ(h.appended(), 8000u);
    EXPECT_GE(h.size(), 4000u) << "nothing dropped since";
    expectDecimationMatches(h, all, h.firstKey() - 1, h.lastKey() + 1, 70);
    expectDecimationMatches(h, all, 600.0371, 610.0, 300);
}

TEST(TrendHistoryTest, clockTimesFollowTheWallClockAcrossAClockChange) {
    TrendHistory h(1, 1024);
    // Whole seconds only: the wall clock reads up to a second behind the keys.
    for (int i = 0; i < 100; ++i)
        h.append(0.3 + i, kWall + std::floor(0.3 + i), std::vector<float>{1.0f});
    // The clock goes back an hour (end of summer time).
    for (int i = 100; i < 200; ++i)
        h.append(0.3 + i, kWall - 3600 + std::floor(0.3 + i), std::vector<float>{1.0f});
    EXPECT_NEAR(h.wallAt(50.3), kWall + 50.0, 1.0);
    EXPECT_NEAR(h.wallAt(150.3), kWall - 3600 + 150.0, 1.0);
    EXPECT_NEAR(h.wallAt(99.3) - h.wallAt(0.3), 99.0, 1e-9)
        << "no anchor for the missing fractions";
}

TEST(TrendHistoryTest, clockTextShowsHoursMinutesAndSeconds) {
    const struct {
        double wall;
        bool tenths;
        const char* text;
    } cases[] = {
        {0.0, false, "00:00:00"},
        {13 * 3600 + 61.0, false, "13:01:01"},
        {86400.0 * 3 + 59.6, false, "00:01:00"},
        {86399.6, false, "00:00:00"},
        {3600 * 9 + 5.34, true, "09:00:05.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrendClockTicker::clockText(c.wall, c.tenths), c.text) << c.wall;
}

}  // namespace
}  // namespace tvx
