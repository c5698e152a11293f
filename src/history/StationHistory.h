#pragma once
// The station history as an outlet of the acquisition feed: while Acquisition runs (with or
// without a data log), each whole second's readings of the channels in use and every alarm
// transition go to <DataFolder>/history.sqlite, written by a worker thread of its own in
// one transaction a second, so a crash loses at most the last two seconds.
//
// A full disk pauses the history with one event line (Acquisition and the data log go
// on); it is tried again every few seconds and resumes, with a line saying how many
// seconds were not kept. Old readings are pruned as history.conf says, once an hour and
// at the start. The end never blocks the quit for long: shutdown() waits a bounded time,
// then drops what is left and says how much.
//
// User-interface thread, except recordTaken() (the acquisition thread, never waits).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryConfig.h"
#include "history/HistoryTypes.h"
#include "model/FeedSubscriber.h"

namespace tvx {

class Clock;
class Station;

class StationHistory final : public FeedSubscriber {
  public:
    StationHistory(Station& station, Clock& clock);
    ~StationHistory() override;
    StationHistory(const StationHistory&) = delete;
    StationHistory& operator=(const StationHistory&) = delete;

    // Reads history.conf (its repairs become event lines) and starts or stops recording.
    void loadAndApply();
    [[nodiscard]] const HistoryConfig& config() const { return m_config; }
    // The store's path, empty before the data folder is known.
    [[nodiscard]] std::string storePath() const;
    // Ends the worker: what is pending is written within `limit`, or dropped and counted
    // on standard error and in the event log. Returns the seconds dropped.
    std::size_t shutdown(std::chrono::milliseconds limit);

    // Waits (at most `limit`) until what was handed over so far is committed; false on
    // time-out. For tests and the review of the last moments.
    bool flush(std::chrono::milliseconds limit);

    // FeedSubscriber.
    void acquisitionStarting() override;
    void acquisitionStopped() override;
    void recordTaken(const FeedRecord& record) override;
    void alarmNews(const AlarmNews& news) override;

    // Seconds kept in memory at most while the worker is held up (ten minutes).
    static constexpr std::size_t kMaxPending = 600;

  private:
    struct Shared;
    void startWorker();
    // Hands the channels in use now (their feed indexes and identities) to the worker.
    void handLayout();
    [[nodiscard]] ChannelIdentity identityOf(int slot, int channel) const;

    Station& m_station;
    Clock& m_clock;
    HistoryConfig m_config;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    // Acquisition thread only: the last second handed over.
    std::int64_t m_lastSecond = -1;
    std::atomic<bool> m_recording{false};
    bool m_destroying = false;
    bool m_acquiring = false;
};

}  // namespace tvx
