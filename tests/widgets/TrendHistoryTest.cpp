// The trend view's history: the bound, the decimation to pixel columns, the clock
// anchors and the clock-time labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "graph/TrendClockTicker.h"
#include "graph/TrendHistory.h"

namespace tvx {
namespace {

constexpr float kSilent = -999.22f;
constexpr double kWall = 1.0e9;

void appendRow(TrendHistory& h, double key, std::initializer_list<float> values) {
    const std::vector<float> row(values);
    h.append(key, kWall + key, row);
}

TEST(TrendHistoryTest, aFullHistoryDropsItsOldestRowsAndHoldsAFixedMemory) {
    TrendHistory h(3, 1000);
    const int cap = static_cast<int>(h.capacity());
    EXPECT_TRUE(cap >= 1000 && cap < 1000 + int(TrendHistory::kBlock) &&
                cap % TrendHistory::kBlock == 0)
        << "rounded up to whole blocks: " << cap;
    for (int i = 0; i < cap; ++i) appendRow(h, i, {float(i), float(-i), float(2 * i)});
    const std::size_t bytesWhenFull = h.bytesHeld();
    for (int i = cap; i < 5000; ++i) appendRow(h, i, {float(i), float(-i), float(2 * i)});

    EXPECT_EQ(h.size(), std::size_t(cap));
    EXPECT_EQ(h.appended(), 5000u);
    EXPECT_EQ(h.firstKey(), 5000.0 - cap);
    EXPECT_EQ(h.lastKey(), 4999.0);
    EXPECT_EQ(h.value(0, 0), float(5000 - cap));
    EXPECT_EQ(h.value(1, std::size_t(cap - 1)), -4999.0f);
    EXPECT_EQ(h.value(2, 500), 2.0f * (5000 - cap + 500));
    EXPECT_EQ(h.bytesHeld(), bytesWhenFull);
}

TEST(TrendHistoryTest, resizingKeepsTheNewestRows) {
    TrendHistory h(2, 640);
    for (int i = 0; i < 700; ++i) appendRow(h, i, {float(i), 1.0f});
    h.setCapacity(128);
    EXPECT_EQ(h.size(), 128u);
    EXPECT_EQ(h.firstKey(), 700.0 - 128);
    EXPECT_EQ(h.value(0, 127), 699.0f);
    EXPECT_EQ(h.wallAt(650.0), kWall + 650.0);
    h.setCapacity(4096);
    appendRow(h, 700, {700.0f, 1.0f});
    EXPECT_EQ(h.size(), 129u);
    EXPECT_EQ(h.value(0, 128), 700.0f);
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

// Brute force: the valid minimum and maximum of each column.
struct Column {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    bool rows = false;
};

TEST(TrendHistoryTest, decimationKeepsTheExtremesOfEveryColumnAfterWrapping) {
    // 20000 rows through a history of 8192, with markers sprinkled and one silent stretch.
    TrendHistory h(2, 8192);
    std::mt19937 random(7);
    std::normal_distribution<float> step(0.0f, 0.8f);
    std::uniform_int_distribution<int> markerChance(0, 99);
    std::vector<std::vector<float>> all(2);
    float walk[2] = {50.0f, 80.0f};
    for (int i = 0; i < 20000; ++i) {
        for (int t = 0; t < 2; ++t) {
            walk[t] += step(random);
            float v = walk[t];
            if (markerChance(random) == 0 || (t == 1 && i >= 15000 && i < 15400)) v = kSilent;
            all[t].push_back(v);
        }
        h.append(0.5 * i, kWall + 0.5 * i, std::vector<float>{all[0].back(), all[1].back()});
    }
    const double lo = 0.5 * 12000 + 0.25;
    const double hi = 0.5 * 19500;
    const int columns = 97;
    const double width = (hi - lo) / columns;

    std::vector<std::vector<TrendSample>> decimated;
    h.decimate(lo, hi, columns, decimated);
    ASSERT_EQ(decimated.size(), 2u);
    for (int t = 0; t < 2; ++t) {
        std::vector<Column> expected(columns);
        for (int i = 11808; i < 20000; ++i) {
            const double k = 0.5 * i;
            if (k < lo || k > hi) continue;
            const int c = std::min(columns - 1, static_cast<int>((k - lo) / width));
            Column& col = expected[static_cast<std::size_t>(c)];
            col.rows = true;
            const float v = all[t][static_cast<std::size_t>(i)];
            if (v > -900.0f) {
                col.min = std::min(col.min, v);
                col.max = std::max(col.max, v);
            }
        }
        const std::vector<TrendSample>& out = decimated[static_cast<std::size_t>(t)];
        EXPECT_LE(out.size(), 2u * columns + 2);
        EXPECT_TRUE(std::is_sorted(
            out.begin(), out.end(),
            [](const TrendSample& a, const TrendSample& b) { return a.key < b.key; }));
        int gaps = 0;
        for (int c = 0; c < columns; ++c) {
            const Column& col = expected[static_cast<std::size_t>(c)];
            const double centre = lo + (c + 0.5) * width;
            std::vector<double> got;
            for (const TrendSample& s : out) {
                if (std::abs(s.key - centre) < 1e-9) got.push_back(s.value);
            }
            ASSERT_TRUE(col.rows);
            if (col.min > col.max) {
                ASSERT_EQ(got.size(), 1u) << "column " << c;
                EXPECT_TRUE(std::isnan(got[0]));
                ++gaps;
                continue;
            }
            ASSERT_FALSE(got.empty()) << "column " << c;
            EXPECT_EQ(*std::min_element(got.begin(), got.end()), col.min)
                << "trace " << t << " column " << c;
            EXPECT_EQ(*std::max_element(got.begin(), got.end()), col.max)
                << "trace " << t << " column " << c;
        }
        EXPECT_EQ(gaps > 0, t == 1) << "only the silent stretch leaves whole columns empty";
        for (const TrendSample& s : out) EXPECT_TRUE(std::isnan(s.value) || s.value > -900.0);
    }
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
