#pragma once
// Reads the station history back (the review, the command-line export), read-only, also
// while a station writes it (WAL lets a reader see the last commit). Rows come in
// ascending time; a row the store cannot decode is skipped. Not thread-safe: one reader
// per thread.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "history/HistoryCodec.h"
#include "history/HistoryTypes.h"
#include "history/Sqlite.h"

namespace tvx {

enum class HistoryTier { Second, Minute };

struct StoredChannel {
    std::int64_t id = 0;
    ChannelIdentity identity;
};

struct StoredAlarm {
    std::int64_t timeMs = 0;
    int type = 0;  // 0 entered, 1 left, 2 acknowledged
    std::int64_t channel = 0;  // a StoredChannel id
    int kind = 0;
    float value = 0;
    float threshold = 0;
};

class HistoryReader {
  public:
    // Opens `path` read-only; false with errorText() when it cannot be read.
    bool open(const std::string& path);
    [[nodiscard]] const std::string& errorText() const { return m_error; }

    // The channels with rows of `tier` in [from, to] (Unix seconds), by global channel,
    // then by when each was first seen.
    [[nodiscard]] std::vector<StoredChannel> channels(HistoryTier tier, std::int64_t from,
                                                      std::int64_t to);
    // The first and last second (or minute) held; false when there is none.
    bool span(HistoryTier tier, std::int64_t& first, std::int64_t& last);

    // Every second of [from, to]: its time, its layout's channel ids and its values.
    using SecondRow = std::function<bool(std::int64_t t, std::span<const std::int64_t> ids,
                                         std::span<const SecondValue> values)>;
    bool forEachSecond(std::int64_t from, std::int64_t to, const SecondRow& row);
    // Every minute starting in [from, to].
    using MinuteRow = std::function<bool(std::int64_t t, std::span<const std::int64_t> ids,
                                         std::span<const MinuteValue> values)>;
    bool forEachMinute(std::int64_t from, std::int64_t to, const MinuteRow& row);

    [[nodiscard]] std::vector<StoredAlarm> alarms(std::int64_t fromMs, std::int64_t toMs);
    [[nodiscard]] std::vector<StoredChannel> channelsById(const std::vector<std::int64_t>& ids);

    // One second, or one minute (its layouts merged); false when the store has none. Reading
    // seconds in ascending order steps on through the store instead of starting again.
    bool readSecond(std::int64_t t, std::vector<std::int64_t>& ids,
                    std::vector<SecondValue>& values);
    bool readMinute(std::int64_t t, std::vector<std::int64_t>& ids,
                    std::vector<MinuteValue>& values);

  private:
    const std::vector<std::int64_t>* layout(std::int64_t id);

    SqlDb m_db;
    std::string m_error;
    // readSecond()'s place in the store.
    SqlStatement m_cursor;
    SecondDecoder m_cursorDecoder;
    std::int64_t m_cursorT = 0;
    bool m_cursorRow = false;  // the statement stands on a decoded row at m_cursorT
    std::vector<std::int64_t> m_cursorIds;
    std::vector<SecondValue> m_cursorValues;
    std::map<std::int64_t, std::vector<std::int64_t>> m_layouts;
};

}  // namespace tvx
