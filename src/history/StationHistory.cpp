/*
 * Queues readings and alarm transitions from the feed under one mutex and has a worker thread
 * write them to the store in batches. loadAndApply() creates the worker and its Shared block;
 * until then readings and alarms are ignored. Layouts, seconds, alarms and configuration share one
 * queue in the order handed over, so a layout reaches the writer ahead of the seconds it
 * describes. The worker swaps the queue out and does its disk work unlocked, so the acquisition
 * thread does not wait for the store. shutdown() takes the block away from the feed's callbacks,
 * then joins the worker or leaves it behind.
 */
#include "history/StationHistory.h"

#include <pthread.h>

#include <array>
#include <cstdio>

#include "history/HistoryWriter.h"
#include "model/ChannelRef.h"
#include "model/Records.h"
#include "model/Station.h"
#include "platform/Clock.h"

namespace tvx {

namespace {

using namespace std::chrono_literals;

constexpr auto kCommitEvery = 1s;
// The pause message in run() spells this out as "every 10 s"; change both together.
constexpr auto kRetryFullEvery = 10s;
constexpr auto kPruneEvery = std::chrono::hours(1);

}  // namespace

// What the feed's threads hand to the worker, under one lock. The worker owns a reference
// of its own, so a worker left behind at the end (a store that hangs) never touches freed
// memory.
struct StationHistory::Shared {
    // One struct serves four kinds, and `kind` says which fields count: feedIndexes and identities
    // for Layout, t and readings for Second, alarm for Alarm, config for Config. The others keep
    // their defaults.
    struct Item {
        enum class Kind { Layout, Second, Alarm, Config };
        explicit Item(Kind k) : kind(k) {}
        Kind kind;
        std::int64_t t = 0;
        std::array<float, 64> readings{};
        std::vector<int> feedIndexes;
        std::vector<ChannelIdentity> identities;
        AlarmMark alarm;
        HistoryConfig config;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Item> items;
    std::size_t seconds = 0;       // Second items in `items`
    std::uint64_t dropped = 0;     // seconds dropped for want of room
    // Running totals over items of every kind, not just seconds; flush() compares the two to learn
    // how far the worker has come.
    std::uint64_t handed = 0;      // items handed over
    std::uint64_t committed = 0;   // items taken by the worker and written (or given up)
    bool stop = false;
    bool flushNow = false;
    bool finished = false;
    std::size_t inFlight = 0;      // seconds the worker took and has not written yet

    // Set before the thread starts and not changed afterwards, so the worker reads it without the
    // lock.
    std::string path;
    // Neither pointer is owned. shutdown() clears both under the mutex when it gives up waiting,
    // so they are tested for null under the lock at each use.
    Clock* clock = nullptr;
    Station* station = nullptr;

    // The station's wall clock; the system's once the worker was left behind at the end.
    std::int64_t nowMs() {
        {
            // The clock is read with the lock held, so shutdown() cannot clear the pointer between
            // the test and the call.
            std::lock_guard lock(mutex);
            if (clock != nullptr) return clock->wallClockMs();
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Takes the mutex itself, as nowMs() does, and the mutex is not recursive: call neither with
    // it held. The writer's callbacks come through here too, so run() uses the writer only while
    // unlocked.
    void say(const std::string& text) {
        Station* s = nullptr;
        {
            std::lock_guard lock(mutex);
            s = station;
        }
        if (s != nullptr) s->eventLog.LogSystemEvent(text);
    }

    void run();
};

// The worker's loop: wait, swap the queue out, feed the items to the writer, commit, prune when
// due, then report progress to flush() and shutdown(). A failed commit starts a pause in which
// batches are discarded and counted until the next try.
void StationHistory::Shared::run() {
    // Named for the CPU accounting (top -H, bench/cpu_run.sh).
    pthread_setname_np(pthread_self(), "tvx-history");
    HistoryWriter writer(
        path, [this](const std::string& text) { say(text); },
        [this] { return nowMs(); });
    writer.open();
    HistoryConfig config;
    bool paused = false;
    std::uint64_t lostWhilePaused = 0;
    // Both times start at now, so neither the first try nor the first pruning is held back.
    auto nextTry = std::chrono::steady_clock::now();
    auto nextPrune = std::chrono::steady_clock::now();
    std::deque<Item> taken;
    std::uint64_t droppedSaid = 0;
    while (true) {
        std::uint64_t takenCount = 0;
        std::uint64_t droppedNow = 0;
        bool stopping = false;
        {
            std::unique_lock lock(mutex);
            // The predicate looks at stop and flushNow alone, so newly queued items do not end the
            // wait: an ordinary round gathers about one second of items.
            wake.wait_for(lock, kCommitEvery, [this] { return stop || flushNow; });
            flushNow = false;
            // `taken` was cleared at the end of the previous round, so the swap leaves an empty
            // queue and holds the lock only briefly, however long the batch is.
            taken.swap(items);
            // Kept apart so that shutdown() can also count the seconds that have left the queue
            // but are not yet written.
            inFlight = seconds;
            seconds = 0;
            takenCount = taken.size();
            droppedNow = dropped;
            stopping = stop;
        }
        // `dropped` is a running total, so only the growth is told: with 5 already said and 12
        // now, the line says 7.
        if (droppedNow > droppedSaid) {
            say("Station history: " + std::to_string(droppedNow - droppedSaid) +
                " s were dropped while writing was held up");
            droppedSaid = droppedNow;
        }
        std::size_t secondsTaken = 0;
        for (Item& item : taken) {
            switch (item.kind) {
                case Item::Kind::Layout:
                    writer.setLayout(std::move(item.feedIndexes), std::move(item.identities));
                    break;
                case Item::Kind::Second:
                    writer.addSecond(item.t, item.readings);
                    ++secondsTaken;
                    break;
                case Item::Kind::Alarm:
                    writer.addAlarm(item.alarm);
                    break;
                case Item::Kind::Config:
                    config = item.config;
                    // New limits apply at once: `now` is read after this loop, so pruning falls
                    // due in this same round unless writing is paused or the store is not open.
                    nextPrune = std::chrono::steady_clock::now();
                    break;
            }
        }
        taken.clear();
        const auto now = std::chrono::steady_clock::now();
        // Between two tries the batch is discarded, which keeps the writer's memory from growing.
        // A stop overrides the waiting time, so the last batch still gets one try.
        if (paused && now < nextTry && !stopping) {
            lostWhilePaused += writer.pending() > 0 ? secondsTaken : 0;
            writer.dropPending();
        } else if (writer.pending() > 0) {
            const HistoryWriter::Result r = writer.commit();
            if (r == HistoryWriter::Result::Ok) {
                if (paused) {
                    say("Station history resumed: " + std::to_string(lostWhilePaused) +
                        " s were not recorded");
                    paused = false;
                    lostWhilePaused = 0;
                }
            } else if (r == HistoryWriter::Result::Restarted) {
                // Said by the writer; the next seconds go to the new store.
            } else {
                // A full disk, a store another program holds, no store to write to: tried
                // again now and then, said once.
                if (!paused) {
                    // Said on entering the pause only; later failed tries stay silent until the
                    // resume line gives the total.
                    say(r == HistoryWriter::Result::Full
                            ? "Station history paused: the disk is full (" + path +
                                  "); Acquisition and the data log go on"
                            : "Station history paused: " +
                                  (writer.isOpen() ? writer.lastError()
                                                   : std::string("the store cannot be opened")) +
                                  "; it is tried again every 10 s");
                }
                paused = true;
                // The failed batch counts as lost too. One failed second followed by nine
                // discarded ones makes the resume line say 10 s.
                lostWhilePaused += secondsTaken;
                writer.dropPending();
                nextTry = now + kRetryFullEvery;
            }
        }
        if (!paused && writer.isOpen() && now >= nextPrune) {
            // The age of readings is judged by the wall clock in seconds, while the schedule runs
            // on the steady clock, so setting the time does not shift the hourly rhythm.
            writer.prune(nowMs() / 1000, config);
            nextPrune = now + kPruneEvery;
        }
        {
            std::lock_guard lock(mutex);
            // Counted whether the batch was written or given up; otherwise flush() would wait in
            // vain during a pause.
            committed += takenCount;
            inFlight = 0;
        }
        done.notify_all();
        if (stopping) {
            std::lock_guard lock(mutex);
            // Items queued during the last round get a round of their own. `stop` stays set, so
            // that round starts without waiting.
            if (items.empty()) break;
        }
    }
    // Runs before `finished` is set, so the time it takes counts against the limit shutdown()
    // waits.
    writer.checkpoint();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
}

StationHistory::StationHistory(Station& station, Clock& clock)
    : m_station(station), m_clock(clock) {
    m_station.feed.subscribe(this);
}

StationHistory::~StationHistory() {
    // Keeps shutdown() from subscribing this object again while it is being destroyed.
    m_destroying = true;
    m_station.feed.unsubscribe(this);
    shutdown(std::chrono::milliseconds(1500));
}

std::string StationHistory::storePath() const {
    const std::string& folder = m_station.settings.DataFolder;
    // Plain joining with no separator added, so the folder has to bring its own trailing slash.
    return folder.empty() ? std::string() : folder + kHistoryStoreFileName;
}

// May be called again at any later time: it stops a running worker, starts a missing one, or just
// hands a running one the new configuration.
void StationHistory::loadAndApply() {
    std::vector<std::string> problems;
    m_config = HistoryConfig::load(m_station.settings.DataFolder, &problems);
    for (const std::string& p : problems) m_station.eventLog.LogSystemEvent(p);
    if (!m_config.enabled) {
        if (m_shared) m_station.eventLog.LogSystemEvent("Station history stopped (history.conf)");
        m_recording = false;
        shutdown(std::chrono::milliseconds(1500));
        return;
    }
    if (storePath().empty()) {
        m_station.eventLog.LogSystemEvent("Station history not started: there is no data folder");
        return;
    }
    // Noted before startWorker() fills m_shared, because the layout below is needed only for a new
    // worker; a running one got its layout when Acquisition started.
    const bool starting = !m_shared;
    if (starting) startWorker();
    Shared::Item item(Shared::Item::Kind::Config);
    item.config = m_config;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->items.push_back(std::move(item));
        ++m_shared->handed;
    }
    m_shared->wake.notify_one();
    // Turned on again while Acquisition runs: it records from now on.
    if (starting && m_acquiring) handLayout();
}

// Needs m_worker to be not joinable, since assigning over a joinable std::thread ends the program.
// That holds because shutdown() joins or detaches it whenever it takes m_shared away.
void StationHistory::startWorker() {
    m_shared = std::make_shared<Shared>();
    m_shared->path = storePath();
    m_shared->clock = &m_clock;
    m_shared->station = &m_station;
    // The lambda holds its own shared_ptr, which keeps the block alive even after this object is
    // gone.
    m_worker = std::thread([shared = m_shared] { shared->run(); });
}

std::size_t StationHistory::shutdown(std::chrono::milliseconds limit) {
    if (!m_shared) return 0;
    m_recording = false;
    if (!m_destroying) {
        // No tick is being handed to the worker once this returns.
        m_station.feed.unsubscribe(this);
        // Subscribed again so that a later loadAndApply() can resume recording.
        m_station.feed.subscribe(this);
    }
    // Leaves m_shared null: the feed's callbacks now return early, and a second shutdown() returns
    // 0.
    std::shared_ptr<Shared> shared = std::move(m_shared);
    std::size_t left = 0;
    bool finished = false;
    {
        std::unique_lock lock(shared->mutex);
        shared->stop = true;
        shared->wake.notify_all();
        // wait_for() releases the mutex while waiting, which the worker needs to finish its rounds
        // and set `finished`.
        finished = shared->done.wait_for(lock, limit, [&] { return shared->finished; });
        if (!finished) {
            // Held up (a store on a device that does not answer): what waits is dropped,
            // the worker is left to end by itself and tells the event log no more.
            left = shared->seconds + shared->inFlight;
            // With the queue empty and `stop` still set, a worker that comes back from a held-up
            // call leaves its loop after that round.
            shared->items.clear();
            shared->seconds = 0;
            shared->station = nullptr;
            shared->clock = nullptr;
        }
    }
    if (finished) {
        // `finished` is set while the writer still exists, so the join also waits for the writer's
        // destruction.
        m_worker.join();
    } else {
        m_worker.detach();
    }
    if (!finished) {
        const std::string text = "Station history: " + std::to_string(left) +
                                 " s not written at the end (the store did not answer)";
        std::fprintf(stderr, "termivox: %s\n", text.c_str());
        m_station.eventLog.LogSystemEvent(text);
    }
    return left;
}

bool StationHistory::flush(std::chrono::milliseconds limit) {
    if (!m_shared) return true;
    std::unique_lock lock(m_shared->mutex);
    // Fixed under the lock, so items handed over later do not lengthen the wait.
    const std::uint64_t target = m_shared->handed;
    m_shared->flushNow = true;
    m_shared->wake.notify_all();
    return m_shared->done.wait_for(lock, limit, [&] {
        return m_shared->committed >= target || m_shared->finished;
    });
}

ChannelIdentity StationHistory::identityOf(int slot, int channel) const {
    const InstrumentRecords& r = m_station.records;
    const ChannelRef ref = channelRef(r, slot, channel);
    ChannelIdentity c;
    c.globalChannel = ref.globalChannel;
    c.instrument = ref.instrument;
    c.channel = ref.channel;
    c.name = ref.name;
    c.unit = ref.unit;
    // `slot` counts from 0. Outside the table, for example -1 from an alarm with instrument number
    // 0, model and serial stay empty.
    if (slot >= 0 && slot < kMaxInstruments) {
        const DeviceEEprom& e = r.eeprom[slot];
        c.model = std::string(TypeName(e.TypeCode));
        c.serial = fixedText(e.SerialNumber, sizeof e.SerialNumber);
    }
    return c;
}

void StationHistory::acquisitionStarting() {
    m_acquiring = true;
    handLayout();
}

void StationHistory::handLayout() {
    if (!m_shared) return;
    Shared::Item item(Shared::Item::Kind::Layout);
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            if (!channelInUse(m_station.records, slot, ch)) continue;
            // feedIndexes and identities run in parallel: entry i of both describes the same
            // channel, and the index is its place in the readings of a Second item.
            item.feedIndexes.push_back(slot * kChannelsPerInstrument + ch);
            item.identities.push_back(identityOf(slot, ch));
        }
    }
    const bool any = !item.feedIndexes.empty();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->items.push_back(std::move(item));
        ++m_shared->handed;
    }
    // Reset before m_recording is set: recordTaken() loads that flag with acquire, so once it sees
    // true it also sees this reset, and the layout is already queued.
    m_lastSecond = -1;
    m_recording = any;
}

void StationHistory::acquisitionStopped() {
    // The worker keeps running, so alarms are still written and the next start needs no new
    // thread.
    m_acquiring = false;
    m_recording = false;
    if (m_shared) m_shared->wake.notify_one();
}

void StationHistory::recordTaken(const FeedRecord& record) {
    if (!m_recording.load(std::memory_order_acquire) || !m_shared) return;
    // The first record of each whole second stands for that second.
    const std::int64_t ms = record.wallClockMs;
    // Rounds down for negative times as well, where plain division would round towards zero: 1999
    // gives 1, -1 gives -1 and -1001 gives -2.
    const std::int64_t second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    // Tests for a different second, not a later one, so recording goes on after the wall clock is
    // set back.
    if (second == m_lastSecond) return;
    m_lastSecond = second;
    Shared::Item item(Shared::Item::Kind::Second);
    item.t = second;
    std::copy(std::begin(record.display.readings.values), std::end(record.display.readings.values),
              item.readings.begin());
    std::lock_guard lock(m_shared->mutex);
    // Only seconds count towards the limit and are thrown out. Layouts must stay, because the
    // seconds behind them are read by their indexes.
    if (m_shared->seconds >= kMaxPending) {
        // Oldest second out; the order of the others stays.
        for (auto it = m_shared->items.begin(); it != m_shared->items.end(); ++it) {
            if (it->kind == Shared::Item::Kind::Second) {
                m_shared->items.erase(it);
                --m_shared->seconds;
                ++m_shared->dropped;
                break;
            }
        }
    }
    m_shared->items.push_back(std::move(item));
    ++m_shared->seconds;
    ++m_shared->handed;
}

void StationHistory::alarmNews(const AlarmNews& news) {
    if (!m_shared) return;
    Shared::Item item(Shared::Item::Kind::Alarm);
    AlarmMark& a = item.alarm;
    a.timeMs = news.timeMs;
    a.type = static_cast<int>(news.type);
    // The news counts instruments and channels from 1, identityOf() from 0. Model and serial come
    // from the records; name, number and unit are then replaced by those the news carries.
    a.channel = identityOf(news.channel.instrument - 1, news.channel.channel - 1);
    a.channel.name = news.channel.name;
    a.channel.globalChannel = news.channel.globalChannel;
    a.channel.unit = news.channel.unit;
    a.kind = static_cast<int>(news.kind);
    a.value = news.value;
    a.threshold = news.threshold;
    a.alarmId = news.alarmId;
    a.by = news.by;
    {
        std::lock_guard lock(m_shared->mutex);
        // Alarms are not counted in `seconds`, so a full queue does not push them out. They are
        // also taken while m_recording is false.
        m_shared->items.push_back(std::move(item));
        ++m_shared->handed;
    }
}

}  // namespace tvx
