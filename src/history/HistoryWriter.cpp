/*
 * Queues layouts, seconds and alarms in memory and writes them to an SQLite store in batches.
 * setLayout(), addSecond() and addAlarm() append to m_pending, and commit() replays it in order
 * inside one transaction, since a second is stored under the layout queued before it. Opening
 * checks the store's id and condition, moves a foreign or damaged one aside, then builds the
 * schema and prepares the statements that commit() reuses. The layout id, encoder chain and
 * current minute belong to the open store, so opening one starts them afresh. prune() and
 * checkpoint() act on the store directly, outside the queue.
 */
#include "history/HistoryWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/SafeFile.h"

namespace tvx {

namespace {

// "TVXH": a store that is not one of ours is never written into.
constexpr std::int64_t kApplicationId = 0x54565848;
constexpr std::int64_t kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS channel(
  id INTEGER PRIMARY KEY,
  global_channel INTEGER NOT NULL, instrument INTEGER NOT NULL,
  model TEXT NOT NULL, serial TEXT NOT NULL, instrument_channel INTEGER NOT NULL,
  name TEXT NOT NULL, unit INTEGER NOT NULL, first_seen INTEGER NOT NULL,
  UNIQUE(global_channel, instrument, model, serial, instrument_channel, name, unit));
CREATE TABLE IF NOT EXISTS layout(id INTEGER PRIMARY KEY, channels TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS second(t INTEGER PRIMARY KEY, layout INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS minute(t INTEGER NOT NULL, layout INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(t, layout)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS alarm(id INTEGER PRIMARY KEY, t_ms INTEGER NOT NULL,
  type INTEGER NOT NULL, channel INTEGER NOT NULL, kind INTEGER NOT NULL,
  value REAL NOT NULL, threshold REAL NOT NULL, alarm_id INTEGER NOT NULL, by TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS alarm_time ON alarm(t_ms);
)sql";

// Local time, with the milliseconds cut off by the division: 1999 ms counts as second 1.
std::string dateForName(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

// The part after the last slash, so event lines name the store without its folder:
// "/data/history.sqlite" gives "history.sqlite". A path without a slash comes back whole.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HistoryWriter::HistoryWriter(std::string path, std::function<void(const std::string&)> say,
                             std::function<std::int64_t()> now)
    : m_path(std::move(path)), m_say(std::move(say)), m_now(std::move(now)) {}

HistoryWriter::~HistoryWriter() = default;

// The first attempt may fail because it has just moved a bad file aside; the second then finds the
// path free and creates a store. If the file could not be moved, or the failure was not damage,
// the second attempt meets the same file again.
bool HistoryWriter::open() {
    if (openExisting()) return true;
    // Moved aside (or never there): a new store.
    if (openExisting()) return true;
    // Said once until a store opens again.
    if (!m_openFailureSaid) m_say("Station history cannot be started: " + m_lastError);
    m_openFailureSaid = true;
    return false;
}

// One attempt at the store: open, identify, check, build the schema, prepare. On false m_db is
// closed and m_lastError holds the reason; the file has been handed to moveAside() only if it
// existed and could not be opened, is foreign, or is damaged.
bool HistoryWriter::openExisting() {
    // Statements are finalized before the connection closes: sqlite3_close_v2 keeps a connection
    // alive as long as one of its statements exists.
    m_insertSecond = {};
    m_insertMinute = {};
    m_insertAlarm = {};
    m_findChannel = {};
    m_insertChannel = {};
    m_findLayout = {};
    m_insertLayout = {};
    m_findMinute = {};
    m_db.close();
    // Asked before opening, because SQLITE_OPEN_CREATE would make the file and hide whether there
    // was one to move aside.
    const bool existed = ::access(m_path.c_str(), F_OK) == 0;
    int rc = m_db.open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK) {
        m_lastError = std::string(sqlite3_errstr(rc));
        if (existed) {
            moveAside("cannot be opened (" + m_lastError + ")");
            return false;
        }
        m_lastError = m_path + " cannot be created (" + m_lastError + ")";
        return false;
    }
    // Another connection's lock is waited out for up to half a second before a call gives up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db.handle(), 500);
    // What a damaged or foreign file shows first: its header, its check, its id.
    SqlStatement app = m_db.prepare("PRAGMA application_id");
    rc = app.step();
    const std::int64_t appId = rc == SQLITE_ROW ? app.integer(0) : -1;
    app = {};
    // Counting the schema's objects forces a real read of the database and also tells a new store
    // from a used one. Zero objects is accepted whatever the id, as a file just created has none
    // yet; with 3 objects and an id of 0 the file is foreign and is moved aside.
    SqlStatement tables = m_db.prepare("SELECT count(*) FROM sqlite_master");
    rc = tables.step();
    const std::int64_t objects = rc == SQLITE_ROW ? tables.integer(0) : -1;
    tables = {};
    if (rc != SQLITE_ROW || (objects > 0 && appId != kApplicationId)) {
        // The error text is taken while the connection is open; after close() errorText() could
        // only answer "not open".
        const std::string why = rc != SQLITE_ROW ? "is damaged (" + m_db.errorText() + ")"
                                                 : "is not a station history";
        m_lastError = why;
        m_db.close();
        moveAside(why);
        return false;
    }
    // An empty store has nothing to check. quick_check answers with the single row "ok", or with
    // rows of problems, of which the first is enough for the event line.
    if (objects > 0) {
        SqlStatement check = m_db.prepare("PRAGMA quick_check");
        rc = check.step();
        const std::string verdict = rc == SQLITE_ROW ? check.text(0) : m_db.errorText();
        check = {};
        if (verdict != "ok") {
            m_lastError = "is damaged (" + cutForEventLine(verdict, 120) + ")";
            m_db.close();
            moveAside(m_lastError);
            return false;
        }
    }
    if (!createSchema() || !prepareStatements()) {
        // Code and text are read before close(), which loses both. Only damage justifies moving
        // the file: a lock or a full disk leaves a good history in place for a later attempt.
        const int code = m_db.extendedError();
        m_lastError = m_db.errorText();
        m_db.close();
        if (isDamage(code))
            moveAside("is damaged (" + m_lastError + ")");
        else
            m_lastError = m_path + " cannot be used (" + m_lastError + ")";
        return false;
    }
    // Ids and encoder state from an earlier connection mean nothing in this store. With m_layoutId
    // at 0, seconds are skipped until a Layout entry has been written, and m_minuteT at -1 makes
    // the first second begin a minute.
    m_writtenLayout.clear();
    m_layoutId = 0;
    m_encoder.restart();
    m_minuteT = -1;
    m_openFailureSaid = false;
    return true;
}

bool HistoryWriter::createSchema() {
    // The page use decided before the first table: freed pages can be given back.
    if (m_db.exec("PRAGMA auto_vacuum=INCREMENTAL") != SQLITE_OK) return false;
    SqlStatement wal = m_db.prepare("PRAGMA journal_mode=WAL");
    if (wal.step() != SQLITE_ROW || wal.text(0) != "wal") return false;
    wal = {};
    // Each commit is on the device before it returns: a power cut loses at most the last.
    if (m_db.exec("PRAGMA synchronous=FULL") != SQLITE_OK) return false;
    // Tables and application id are committed together. If tables could be stored without the id,
    // the next opening would take the store for a foreign one and move it aside.
    if (m_db.exec("BEGIN IMMEDIATE") != SQLITE_OK) return false;
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (m_db.exec(kSchema) != SQLITE_OK || m_db.exec(pragmas.c_str()) != SQLITE_OK) {
        m_db.exec("ROLLBACK");
        return false;
    }
    return m_db.exec("COMMIT") == SQLITE_OK;
}

bool HistoryWriter::prepareStatements() {
    // REPLACE makes a repeated key overwrite: a second written again takes the place of the
    // earlier row, and the current minute is rewritten by each commit that adds to it.
    m_insertSecond = m_db.prepare("INSERT OR REPLACE INTO second(t, layout, data) VALUES(?,?,?)");
    m_insertMinute = m_db.prepare("INSERT OR REPLACE INTO minute(t, layout, data) VALUES(?,?,?)");
    m_insertAlarm = m_db.prepare(
        "INSERT INTO alarm(t_ms, type, channel, kind, value, threshold, alarm_id, by) "
        "VALUES(?,?,?,?,?,?,?,?)");
    m_findChannel = m_db.prepare(
        "SELECT id FROM channel WHERE global_channel=? AND instrument=? AND model=? AND "
        "serial=? AND instrument_channel=? AND name=? AND unit=?");
    m_insertChannel = m_db.prepare(
        "INSERT INTO channel(global_channel, instrument, model, serial, instrument_channel, "
        "name, unit, first_seen) VALUES(?,?,?,?,?,?,?,?)");
    m_findLayout = m_db.prepare("SELECT id FROM layout WHERE channels=?");
    m_insertLayout = m_db.prepare("INSERT INTO layout(channels) VALUES(?)");
    m_findMinute = m_db.prepare("SELECT data FROM minute WHERE t=? AND layout=?");
    return m_insertSecond.valid() && m_insertMinute.valid() && m_insertAlarm.valid() &&
           m_findChannel.valid() && m_insertChannel.valid() && m_findLayout.valid() &&
           m_insertLayout.valid() && m_findMinute.valid();
}

// Expects the connection to be closed already, since the files are renamed underneath it. The
// outcome, good or bad, goes to m_say; the caller learns it only by trying to open again.
void HistoryWriter::moveAside(const std::string& why) {
    const std::string aside = m_path + ".bad-" + dateForName(m_now());
    bool moved = std::rename(m_path.c_str(), aside.c_str()) == 0;
    // Kept at once, before a later call can change errno.
    const int error = errno;
    if (moved) {
        // Its log goes with it; the shared-memory index is rebuilt from them.
        std::rename((m_path + "-wal").c_str(), (aside + "-wal").c_str());
        ::unlink((m_path + "-shm").c_str());
        m_say("Station history: " + fileNameOf(m_path) + " " + why + "; moved aside as " +
              fileNameOf(aside) + ", a new history is started");
    } else {
        m_say("Station history: " + fileNameOf(m_path) + " " + why +
              " and cannot be moved aside (" + fileErrorText(error) + ")");
    }
}

// The indexes take effect immediately, for the next addSecond(), while the identities travel
// through the queue, so seconds queued earlier are still written under the earlier layout. Both
// vectors describe the same columns in the same order, and each index must lie in 0..63. The copy
// in m_identities lets a failed commit() queue the layout again.
void HistoryWriter::setLayout(std::vector<int> feedIndexes,
                              std::vector<ChannelIdentity> identities) {
    m_feedIndexes = std::move(feedIndexes);
    m_identities = identities;
    Pending p(Pending::Kind::Layout);
    p.layout = std::move(identities);
    m_pending.push_back(std::move(p));
}

// Keeps only the layout's columns, in its order: with indexes {0, 17} the entry holds readings[0]
// and readings[17]. Copying them now means the caller's buffer may change before commit().
void HistoryWriter::addSecond(std::int64_t t, std::span<const float, 64> readings) {
    Pending p(Pending::Kind::Second);
    p.t = t;
    p.values.reserve(m_feedIndexes.size());
    for (int i : m_feedIndexes) p.values.push_back(readings[static_cast<std::size_t>(i)]);
    m_pending.push_back(std::move(p));
}

void HistoryWriter::addAlarm(const AlarmMark& mark) {
    Pending p(Pending::Kind::Alarm);
    p.alarm = mark;
    m_pending.push_back(std::move(p));
}

void HistoryWriter::dropPending() {
    // Layout changes stay: they say what the next seconds are.
    std::erase_if(m_pending, [](const Pending& p) { return p.kind != Pending::Kind::Layout; });
}

// The row id of this identity, inserted if it is new, or 0 on failure. An identity differing in
// one field, such as the name, gets a row of its own, so old data keeps the old name. firstSeen is
// used only for a new row.
std::int64_t HistoryWriter::identityId(const ChannelIdentity& c, std::int64_t firstSeen) {
    // Both statements take these seven values in the same positions; the insert adds an eighth.
    // They are bound anew for each because reset() clears the bindings.
    const auto bindAll = [&c](SqlStatement& s) {
        s.bind(1, std::int64_t{c.globalChannel})
            .bind(2, std::int64_t{c.instrument})
            .bind(3, std::string_view(c.model))
            .bind(4, std::string_view(c.serial))
            .bind(5, std::int64_t{c.channel})
            .bind(6, std::string_view(c.name))
            .bind(7, std::int64_t{c.unit});
    };
    bindAll(m_findChannel);
    std::int64_t id = 0;
    if (m_findChannel.step() == SQLITE_ROW) id = m_findChannel.integer(0);
    m_findChannel.reset();
    if (id > 0) return id;
    bindAll(m_insertChannel);
    m_insertChannel.bind(8, firstSeen);
    if (m_insertChannel.run() != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(m_db.handle());
}

// Turns the identities into row ids and their text into a layout id, reusing a layout row with the
// same text. The members change only at the end, so a failure on the way never leaves m_layoutId
// pointing at a half-written layout.
bool HistoryWriter::writeLayout(const std::vector<ChannelIdentity>& layout,
                                std::int64_t firstSeen) {
    std::vector<std::int64_t> ids;
    for (const ChannelIdentity& c : layout) {
        const std::int64_t id = identityId(c, firstSeen);
        if (id <= 0) return false;
        ids.push_back(id);
    }
    const std::string text = layoutText(ids);
    m_findLayout.bind(1, std::string_view(text));
    std::int64_t id = 0;
    if (m_findLayout.step() == SQLITE_ROW) id = m_findLayout.integer(0);
    m_findLayout.reset();
    if (id == 0) {
        m_insertLayout.bind(1, std::string_view(text));
        if (m_insertLayout.run() != SQLITE_DONE) return false;
        id = sqlite3_last_insert_rowid(m_db.handle());
    }
    m_layoutId = id;
    m_writtenLayout = layout;
    return true;
}

// Merges the stored row of the current minute, if there is one, into the accumulator. Without this
// the next writeMinute() would replace that row with only the seconds seen since. No row is normal
// and succeeds; a row that does not decode is left out of the merge.
bool HistoryWriter::resumeMinute(std::size_t columns) {
    m_findMinute.bind(1, m_minuteT).bind(2, m_minuteLayout);
    const int rc = m_findMinute.step();
    if (rc == SQLITE_ROW) {
        std::vector<MinuteValue> stored;
        // The blob is a view into the statement's memory, so it is decoded before the reset below.
        if (decodeMinute(m_findMinute.blob(0), columns, stored)) m_minute.merge(stored);
    }
    m_findMinute.reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Stores the accumulated minute under its own time and layout. Having nothing to write counts as
// success. Since the row is replaced, committing every 10 seconds writes a minute about six times,
// each time fuller.
bool HistoryWriter::writeMinute() {
    if (m_minuteT < 0 || m_minute.empty() || m_minuteLayout == 0) return true;
    const std::string blob = m_minute.encode();
    m_insertMinute.bind(1, m_minuteT).bind(2, m_minuteLayout).bindBlob(3, blob);
    return m_insertMinute.run() == SQLITE_DONE;
}

// Replays the queue until the first failure, which rolls back the whole batch. Whichever way the
// transaction ends, the entries are gone from m_pending afterwards; only if the store cannot be
// opened at all do they stay queued.
HistoryWriter::Result HistoryWriter::commit() {
    if (!m_db.isOpen()) {
        if (!open()) return Result::Failed;
    }
    if (m_pending.empty()) return Result::Ok;
    // Takes the write lock now, so a busy store shows here and not halfway through the batch.
    int rc = m_db.exec("BEGIN IMMEDIATE");
    bool ok = rc == SQLITE_OK;
    const std::int64_t firstSeen = m_now() / 1000;
    for (std::size_t i = 0; ok && i < m_pending.size(); ++i) {
        const Pending& p = m_pending[i];
        switch (p.kind) {
            case Pending::Kind::Layout:
                m_encoder.restart();
                ok = writeLayout(p.layout, firstSeen);
                break;
            case Pending::Kind::Second: {
                // A second with no layout written, or with a different number of columns, is
                // skipped without failing the batch.
                if (m_layoutId == 0 || p.values.size() != m_writtenLayout.size()) break;
                // Rounds down to the minute, for negative times too: 125 gives 125 - 5 = 120, and
                // -5 gives -5 - 55 = -60. A plain % would leave a negative remainder and round -5
                // up to 0.
                const std::int64_t minute = p.t - ((p.t % 60) + 60) % 60;
                // A layout change also ends the minute, so a change at second 30 yields two rows
                // with the same t and different layouts. The old minute is written first, while
                // m_minuteT and m_minuteLayout still name it.
                if (minute != m_minuteT || m_layoutId != m_minuteLayout) {
                    ok = writeMinute();
                    m_minute.reset(p.values.size());
                    m_minuteT = minute;
                    m_minuteLayout = m_layoutId;
                    // A minute begun before (a restart, Acquisition started again) goes on.
                    ok = ok && resumeMinute(p.values.size());
                }
                m_minute.add(static_cast<int>(p.t - minute), p.values);
                const std::string blob = m_encoder.encode(p.t, p.values);
                m_insertSecond.bind(1, p.t).bind(2, m_layoutId).bindBlob(3, blob);
                ok = ok && m_insertSecond.run() == SQLITE_DONE;
                break;
            }
            case Pending::Kind::Alarm: {
                const AlarmMark& a = p.alarm;
                // Alarms carry their own identity, so they are stored even when no layout is in
                // force.
                const std::int64_t channel = identityId(a.channel, firstSeen);
                ok = channel > 0;
                if (!ok) break;
                m_insertAlarm.bind(1, a.timeMs)
                    .bind(2, std::int64_t{a.type})
                    .bind(3, channel)
                    .bind(4, std::int64_t{a.kind})
                    .bind(5, double(a.value))
                    .bind(6, double(a.threshold))
                    .bind(7, static_cast<std::int64_t>(a.alarmId))
                    .bind(8, std::string_view(a.by));
                ok = m_insertAlarm.run() == SQLITE_DONE;
                break;
            }
        }
    }
    // The minute under way, as far as it goes: a crash keeps it too.
    ok = ok && writeMinute();
    if (ok) {
        rc = m_db.exec("COMMIT");
        ok = rc == SQLITE_OK;
    }
    if (ok) {
        m_pending.clear();
        return Result::Ok;
    }
    // Read before ROLLBACK, which as a call on the same connection replaces the last error.
    const int code = m_db.extendedError();
    m_lastError = m_db.errorText();
    m_db.exec("ROLLBACK");
    // What this batch wrote is gone: the next seconds start a new chain and layout.
    m_encoder.restart();
    // The layout last asked for stands; the seconds of the batch are gone.
    m_layoutId = 0;
    m_pending.clear();
    // Queued again because the rollback may have removed its rows; the next commit() writes it
    // before any new second.
    if (!m_identities.empty()) {
        Pending last(Pending::Kind::Layout);
        last.layout = m_identities;
        m_pending.push_back(std::move(last));
    }
    const int primary = code & 0xFF;
    if (primary == SQLITE_FULL || m_db.systemErrno() == ENOSPC) return Result::Full;
    if (isDamage(code)) {
        m_db.close();
        m_insertSecond = {};
        moveAside("is damaged (" + m_lastError + ")");
        // The new store has no layout yet; the entry queued above supplies it at the next
        // commit(). If no store opens, the connection stays closed and the next commit() calls
        // open() again.
        if (openExisting()) return Result::Restarted;
    }
    return Result::Failed;
}

std::int64_t HistoryWriter::sizeBytes() const {
    if (!m_db.isOpen()) return 0;
    SqlStatement pages = m_db.prepare("PRAGMA page_count");
    SqlStatement size = m_db.prepare("PRAGMA page_size");
    SqlStatement freePages = m_db.prepare("PRAGMA freelist_count");
    if (pages.step() != SQLITE_ROW || size.step() != SQLITE_ROW ||
        freePages.step() != SQLITE_ROW)
        return 0;
    return (pages.integer(0) - freePages.integer(0)) * size.integer(0);
}

void HistoryWriter::prune(std::int64_t nowSeconds, const HistoryConfig& config) {
    if (!m_db.isOpen()) return;
    const std::int64_t recentCut = nowSeconds - std::int64_t{config.recentDays} * 86400;
    // A year is 365.25 days here: 365.25 * 86400 = 31557600 seconds.
    const std::int64_t longCut = nowSeconds - std::int64_t{config.longYears} * 31557600;
    SqlStatement seconds = m_db.prepare("DELETE FROM second WHERE t < ?");
    seconds.bind(1, recentCut);
    seconds.run();
    SqlStatement minutes = m_db.prepare("DELETE FROM minute WHERE t < ?");
    minutes.bind(1, longCut);
    minutes.run();
    SqlStatement alarms = m_db.prepare("DELETE FROM alarm WHERE t_ms < ?");
    // Alarm times are in milliseconds, the cut in seconds. Alarms follow the long limit and are
    // not touched by the size cap below.
    alarms.bind(1, longCut * 1000);
    alarms.run();
    // Over the cap: the oldest hours of seconds go first, then the oldest days of minutes.
    const std::int64_t cap = config.maxSizeMb * 1024 * 1024;
    // The bound on rounds ends the loop even if deleting does not bring the size down.
    for (int round = 0; round < 2000 && sizeBytes() > cap; ++round) {
        SqlStatement oldest = m_db.prepare("SELECT min(t) FROM second");
        // min() over an empty table still returns a row, holding NULL, so the row alone does not
        // prove there are seconds.
        const bool haveSeconds = oldest.step() == SQLITE_ROW && !oldest.isNull(0);
        if (haveSeconds) {
            SqlStatement cut = m_db.prepare("DELETE FROM second WHERE t < ?");
            // Counted from the oldest row present, so each round removes something even after a
            // long gap in the data.
            cut.bind(1, oldest.integer(0) + 3600);
            cut.run();
            continue;
        }
        SqlStatement oldestMinute = m_db.prepare("SELECT min(t) FROM minute");
        if (oldestMinute.step() != SQLITE_ROW || oldestMinute.isNull(0)) break;
        SqlStatement cut = m_db.prepare("DELETE FROM minute WHERE t < ?");
        cut.bind(1, oldestMinute.integer(0) + 86400);
        cut.run();
    }
    // Returns the freed pages to the file system, which works because createSchema() chose
    // incremental auto-vacuum before the first table.
    m_db.exec("PRAGMA incremental_vacuum");
}

void HistoryWriter::checkpoint() {
    // Passive: a reader (a review, an export) is never waited for.
    if (m_db.isOpen()) m_db.exec("PRAGMA wal_checkpoint(PASSIVE)");
}

}  // namespace tvx
