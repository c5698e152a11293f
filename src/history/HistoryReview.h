#pragma once
// The station history as the review window shows it: a range of time whose channels are
// every identity the store holds for it, and whose rows and traces are loaded for what the
// chart shows: the seconds around the view when it spans two days or less (and the seconds
// are still kept), else the minutes (each minute's minimum and maximum drawn, its mean at
// the cursor). The traces stay within the trend's memory bound; the summaries come from
// per-block sums made while loading. Alarm transitions are marks on the time axis.
//
// Keys are seconds from the start of the range; the rows' clock times are local times.
// Built on any thread, then used by the user-interface thread alone.

#include <cstdint>
#include <atomic>
#include <functional>
#include <thread>
#include <limits>
#include <span>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryReader.h"
#include "review/ReviewLog.h"

namespace tvx {

class HistoryReview final : public ReviewLog {
  public:
    using ColorOf = std::function<std::uint32_t(const std::string& serial, int channel)>;

    // Opens the store `path` read-only for [from, to) (Unix seconds). Null with `error`
    // when it cannot be read or holds nothing in that range.
    [[nodiscard]] static std::unique_ptr<HistoryReview> open(const std::string& path,
                                                             std::int64_t from, std::int64_t to,
                                                             const ColorOf& color,
                                                             std::string& error);

    // Loads `tier` for keys [lower, upper] (clipped to the range), at once.
    void load(HistoryTier tier, double lower, double upper);
    [[nodiscard]] HistoryTier loadedTier() const { return m_tier; }
    // The widest view drawn from the seconds.
    static constexpr double kSecondsSpan = 2 * 86400.0;

    bool readRow(std::size_t row, ReviewRow& out) const override;
    [[nodiscard]] std::vector<ChannelSummary> summary(std::size_t first,
                                                      std::size_t last) const override;
    [[nodiscard]] std::pair<double, double> extent() const override {
        return {0.0, double(m_to - m_from)};
    }
    // Another tier or range is loaded on a thread of its own: true once it is in place.
    bool viewChanged(double lower, double upper, int columns) override;
    [[nodiscard]] std::string loadedText() const override;
    [[nodiscard]] std::vector<ReviewMark> marks() const override { return m_marks; }

    [[nodiscard]] bool loading() const override { return m_loading != nullptr; }
    ~HistoryReview() override;

  private:
    static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    static constexpr std::size_t kBlock = 256;  // rows per block of the summaries

    // Local clock times with the offset from UTC of each quarter hour kept.
    struct LocalClock {
        std::int64_t quarter = std::numeric_limits<std::int64_t>::min();
        long offset = 0;
        double wall(std::int64_t t);
    };
    // The column of each id of a layout (kNoColumn: not reviewed).
    struct Mapper {
        const std::map<std::int64_t, std::size_t>* columnOf = nullptr;
        const std::int64_t* mappedIds = nullptr;
        std::vector<std::size_t> mapped;
        const std::vector<std::size_t>& of(std::span<const std::int64_t> ids);
    };
    // What one loading made: the rows' keys, the traces and, per kBlock rows and channel,
    // the readings' min, max, sum, count and time of max.
    struct Loaded {
        HistoryTier tier = HistoryTier::Minute;
        double lower = 0;
        double upper = 0;
        TrendHistory history;
        std::vector<double> keys;
        std::vector<float> blockMin;
        std::vector<float> blockMax;
        std::vector<double> blockSum;
        std::vector<std::uint32_t> blockCount;
        std::vector<std::int64_t> blockMaxT;
        void addBlockStats(std::size_t row, std::size_t channels,
                           const std::vector<MinuteValue>& values, std::int64_t t);
    };
    // A loading on a thread of its own, with a reader of its own.
    struct Loading {
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> cancel{false};
        bool ok = false;
        std::string error;      // the reader's, when not ok
        double lower = 0.0;     // the view it was started for
        double upper = 0.0;
        Loaded result;
    };

    HistoryReview() = default;
    // Fills `out` from `reader` (any thread: reads only what open() set).
    void fill(Loaded& out, HistoryReader& reader, HistoryTier tier, double lower, double upper,
              const std::atomic<bool>* cancel) const;
    void apply(Loaded&& loaded);
    [[nodiscard]] HistoryTier tierFor(double lower, double upper) const;
    // True when what is loaded serves a view of [lower, upper].
    [[nodiscard]] bool fits(double lower, double upper) const;
    void startLoading(double lower, double upper);
    // One row's min, max and mean per channel (a second: its value thrice).
    bool rowValues(std::size_t row, std::vector<MinuteValue>& out) const;
    [[nodiscard]] double wallOf(std::int64_t t) const;

    mutable HistoryReader m_reader;
    std::string m_path;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    bool m_haveSeconds = false;
    std::int64_t m_firstSecond = 0;
    std::map<std::int64_t, std::size_t> m_columnOf;  // channel id -> column
    HistoryTier m_tier = HistoryTier::Minute;
    double m_loadedLower = 0;
    double m_loadedUpper = -1;
    std::vector<ReviewMark> m_marks;
    std::vector<float> m_blockMin;
    std::vector<float> m_blockMax;
    std::vector<double> m_blockSum;
    std::vector<std::uint32_t> m_blockCount;
    std::vector<std::int64_t> m_blockMaxT;
    std::unique_ptr<Loading> m_loading;
    // The view whose loading failed last (its reader's error is in the notes).
    double m_failedLower = -1.0;
    double m_failedUpper = -1.0;
    mutable LocalClock m_clock;
    // Scratch of the reads.
    mutable std::vector<std::int64_t> m_ids;
    mutable std::vector<SecondValue> m_seconds;
    mutable std::vector<MinuteValue> m_minutes;
};

}  // namespace tvx
