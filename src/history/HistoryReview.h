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
#include <functional>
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

    // Loads `tier` for keys [lower, upper] (clipped to the range).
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
    bool viewChanged(double lower, double upper, int columns) override;
    [[nodiscard]] std::string loadedText() const override;
    [[nodiscard]] std::vector<ReviewMark> marks() const override { return m_marks; }

  private:
    HistoryReview() = default;
    // One row's min, max and mean per channel (a second: its value thrice).
    bool rowValues(std::size_t row, std::vector<MinuteValue>& out) const;
    void addBlockStats(std::size_t row, const std::vector<MinuteValue>& values, std::int64_t t);
    [[nodiscard]] double wallOf(std::int64_t t) const;
    static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    // The column of each id of a layout (kNoColumn: not reviewed).
    [[nodiscard]] const std::vector<std::size_t>& columnsOf(std::span<const std::int64_t> ids) const;

    mutable HistoryReader m_reader;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    bool m_haveSeconds = false;
    std::int64_t m_firstSecond = 0;
    std::map<std::int64_t, std::size_t> m_columnOf;  // channel id -> column
    HistoryTier m_tier = HistoryTier::Minute;
    double m_loadedLower = 0;
    double m_loadedUpper = -1;
    std::vector<ReviewMark> m_marks;
    // Per kBlock rows and channel, from the loading.
    static constexpr std::size_t kBlock = 256;
    std::vector<float> m_blockMin;
    std::vector<float> m_blockMax;
    std::vector<double> m_blockSum;
    std::vector<std::uint32_t> m_blockCount;
    std::vector<std::int64_t> m_blockMaxT;
    mutable std::int64_t m_offsetQuarter = std::numeric_limits<std::int64_t>::min();
    mutable long m_offset = 0;
    mutable const std::int64_t* m_mappedIds = nullptr;
    mutable std::vector<std::size_t> m_mapped;
    // Scratch of the reads.
    mutable std::vector<std::int64_t> m_ids;
    mutable std::vector<SecondValue> m_seconds;
    mutable std::vector<MinuteValue> m_minutes;
};

}  // namespace tvx
