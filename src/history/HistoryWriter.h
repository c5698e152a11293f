#pragma once
// The writing side of the station history: one SQLite store in WAL mode
// (<DataFolder>/history.sqlite) with a one-second tier and a one-minute tier, the channels'
// identities, their layouts and the alarm transitions. What is added is kept in memory
// until commit() writes it in one transaction, the minute under way included, so a crash
// loses only what was added since the last commit.
//
// A store that cannot be opened or is damaged is moved aside (history.sqlite.bad-<date>)
// and a new one started; a full disk makes commit() fail with Full, dropping the batch.
// Everything it has to say goes to `say` as one event line. Not thread-safe: one thread
// (the history's worker, or a benchmark) owns it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "history/HistoryCodec.h"
#include "history/HistoryConfig.h"
#include "history/HistoryTypes.h"
#include "history/Sqlite.h"

namespace tvx {

class HistoryWriter {
  public:
    // Restarted: the store was damaged, moved aside and a new one opened (said); the batch
    // is lost.
    enum class Result { Ok, Full, Restarted, Failed };

    // `path` is the store; `say` gets the event lines; `now` gives the wall clock in ms (the
    // date of a store moved aside).
    HistoryWriter(std::string path, std::function<void(const std::string&)> say,
                  std::function<std::int64_t()> now);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Opens the store, or starts a new one (moving a bad one aside). False when no store
    // can be used at all (said).
    bool open();
    [[nodiscard]] bool isOpen() const { return m_db.isOpen(); }

    // The columns of the seconds added from now on: for each, its index in the feed's 64
    // readings and who it is.
    void setLayout(std::vector<int> feedIndexes, std::vector<ChannelIdentity> identities);
    // The readings (the feed's 64, slot-major) of second `t` (Unix time).
    void addSecond(std::int64_t t, std::span<const float, 64> readings);
    void addAlarm(const AlarmMark& mark);
    [[nodiscard]] std::size_t pending() const { return m_pending.size(); }
    // Drops what is pending (counted by the caller).
    void dropPending();

    // Writes what is pending in one transaction.
    [[nodiscard]] Result commit();
    // Removes seconds older than recent_days and minutes older than long_years before
    // `nowSeconds`, then the oldest until the store fits max_size_mb.
    void prune(std::int64_t nowSeconds, const HistoryConfig& config);
    // The bytes the store holds now (its pages in use).
    [[nodiscard]] std::int64_t sizeBytes() const;
    // Moves what the WAL holds into the store (the end of a run).
    void checkpoint();
    [[nodiscard]] const std::string& lastError() const { return m_lastError; }

  private:
    struct Pending {
        enum class Kind { Layout, Second, Alarm };
        explicit Pending(Kind k) : kind(k) {}
        Kind kind;
        std::int64_t t = 0;
        std::vector<float> values;           // Second: the layout's columns
        std::vector<ChannelIdentity> layout;  // Layout
        AlarmMark alarm;                     // Alarm
    };

    bool openExisting();
    bool createSchema();
    void moveAside(const std::string& why);
    bool prepareStatements();
    std::int64_t identityId(const ChannelIdentity& c, std::int64_t firstSeen);
    bool writeLayout(const std::vector<ChannelIdentity>& layout, std::int64_t firstSeen);
    bool writeMinute();
    bool resumeMinute(std::size_t columns);
    void handleFailure(int code);

    std::string m_path;
    std::function<void(const std::string&)> m_say;
    std::function<std::int64_t()> m_now;
    SqlDb m_db;
    SqlStatement m_insertSecond;
    SqlStatement m_insertMinute;
    SqlStatement m_insertAlarm;
    SqlStatement m_findChannel;
    SqlStatement m_insertChannel;
    SqlStatement m_findLayout;
    SqlStatement m_insertLayout;
    SqlStatement m_findMinute;

    std::vector<int> m_feedIndexes;
    std::vector<ChannelIdentity> m_identities;
    std::vector<Pending> m_pending;
    std::vector<float> m_scratch;

    // The state of what is written: the layout in force and its store id, the encoder, the
    // minute under way.
    std::vector<ChannelIdentity> m_writtenLayout;
    std::int64_t m_layoutId = 0;
    SecondEncoder m_encoder;
    MinuteAccumulator m_minute;
    std::int64_t m_minuteT = -1;
    std::int64_t m_minuteLayout = 0;
    std::string m_lastError;
    bool m_openFailureSaid = false;
};

}  // namespace tvx
