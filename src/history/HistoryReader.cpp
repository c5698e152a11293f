/*
 * Reads the SQLite store without changing it and turns its packed rows back into values. open()
 * comes first; on a closed store the queries return empty or false. Each row names a layout, whose
 * cached list of channel ids says which channel each decoded column belongs to, and channelsById()
 * turns those ids into identities. Ranges are walked through callbacks, while readSecond() keeps a
 * cursor and its decoder between calls so that stepping forward in time stays cheap.
 */
#include "history/HistoryReader.h"

#include <algorithm>
#include <set>

namespace tvx {

bool HistoryReader::open(const std::string& path) {
    // Layout ids have meaning only within one store, so those of an earlier one must go.
    m_layouts.clear();
    // NOMUTEX turns off SQLite's own locking of the connection, so only one thread may use it at a
    // time.
    const int rc = m_db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK) {
        m_error = sqlite3_errstr(rc);
        return false;
    }
    // Waits up to 2 s for a lock held by another connection before a query fails as busy.
    sqlite3_busy_timeout(m_db.handle(), 2000);
    // A review reads long runs of pages: mapped, they are read without a copy each.
    m_db.exec("PRAGMA mmap_size=1073741824");
    // SQLite opens a file without reading its content, so only a real query shows that it is a
    // database and has the table.
    SqlStatement probe = m_db.prepare("SELECT count(*) FROM second");
    if (probe.step() != SQLITE_ROW) {
        m_error = m_db.errorText();
        m_db.close();
        return false;
    }
    return true;
}

// Looks the id up in the cache first, then in the store. Null means no such layout or a list that
// does not parse; that result is not cached, so the next row asks again. A cached list is not read
// again before open() clears it.
const std::vector<std::int64_t>* HistoryReader::layout(std::int64_t id) {
    auto it = m_layouts.find(id);
    if (it != m_layouts.end()) return &it->second;
    SqlStatement s = m_db.prepare("SELECT channels FROM layout WHERE id=?");
    s.bind(1, id);
    if (s.step() != SQLITE_ROW) return nullptr;
    auto ids = parseLayoutText(s.text(0));
    if (!ids) return nullptr;
    return &m_layouts.emplace(id, std::move(*ids)).first->second;
}

std::vector<StoredChannel> HistoryReader::channels(HistoryTier tier, std::int64_t from,
                                                   std::int64_t to) {
    if (!m_db.isOpen()) return {};
    SqlStatement s = m_db.prepare(tier == HistoryTier::Second
                                      ? "SELECT DISTINCT layout FROM second WHERE t BETWEEN ? AND ?"
                                      : "SELECT DISTINCT layout FROM minute WHERE t BETWEEN ? AND ?");
    s.bind(1, from).bind(2, to);
    // Layouts share channels; the set keeps each id once.
    std::set<std::int64_t> ids;
    while (s.step() == SQLITE_ROW) {
        if (const auto* l = layout(s.integer(0))) ids.insert(l->begin(), l->end());
    }
    return channelsById(std::vector<std::int64_t>(ids.begin(), ids.end()));
}

// Ids without a row are left out, so the result can be shorter than `ids` and in another order;
// match by id, not by position.
std::vector<StoredChannel> HistoryReader::channelsById(const std::vector<std::int64_t>& ids) {
    std::vector<StoredChannel> out;
    if (!m_db.isOpen()) return out;
    SqlStatement c = m_db.prepare(
        "SELECT global_channel, instrument, model, serial, instrument_channel, name, unit, "
        "first_seen FROM channel WHERE id=?");
    std::vector<std::pair<std::int64_t, StoredChannel>> found;
    for (std::int64_t id : ids) {
        c.bind(1, id);
        if (c.step() == SQLITE_ROW) {
            StoredChannel sc;
            sc.id = id;
            sc.identity.globalChannel = static_cast<int>(c.integer(0));
            sc.identity.instrument = static_cast<int>(c.integer(1));
            sc.identity.model = c.text(2);
            sc.identity.serial = c.text(3);
            sc.identity.channel = static_cast<int>(c.integer(4));
            sc.identity.name = c.text(5);
            sc.identity.unit = static_cast<int>(c.integer(6));
            found.emplace_back(c.integer(7), std::move(sc));
        }
        // A statement that has been stepped must be reset before the next id can be bound.
        c.reset();
    }
    // One global channel may have had several identities; they stand in order of first_seen, which
    // is carried beside the channel just for this sort.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.identity.globalChannel != b.second.identity.globalChannel)
            return a.second.identity.globalChannel < b.second.identity.globalChannel;
        return a.first < b.first;
    });
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool HistoryReader::span(HistoryTier tier, std::int64_t& first, std::int64_t& last) {
    if (!m_db.isOpen()) return false;
    SqlStatement s = m_db.prepare(tier == HistoryTier::Second
                                      ? "SELECT min(t), max(t) FROM second"
                                      : "SELECT min(t), max(t) FROM minute");
    // min() and max() give one row even for an empty table, with nulls in it, so the null check is
    // what detects "no data".
    if (s.step() != SQLITE_ROW || s.isNull(0)) return false;
    first = s.integer(0);
    last = s.integer(1);
    return true;
}

// Returns true at the end of the range and also when `row` stops the walk; false means the store
// was closed or a step failed. Rows that cannot be decoded are skipped.
bool HistoryReader::forEachSecond(std::int64_t from, std::int64_t to, const SecondRow& row) {
    if (!m_db.isOpen()) return false;
    // A key row starts every minute: the chain of `from` starts at most 59 s before it.
    SqlStatement s =
        m_db.prepare("SELECT t, layout, data FROM second WHERE t BETWEEN ? AND ? ORDER BY t");
    s.bind(1, from - 59).bind(2, to);
    SecondDecoder decoder;
    std::vector<SecondValue> values;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const std::int64_t t = s.integer(0);
        const auto* ids = layout(s.integer(1));
        if (ids == nullptr) continue;
        if (!decoder.decode(t, s.blob(2), ids->size(), values)) continue;
        // Tested after decoding, because the changes in later rows build on the earlier ones. For
        // from=150 the query starts at 91, and the key row at 120 begins the chain needed.
        if (t < from) continue;
        if (!row(t, *ids, values)) return true;
    }
    return rc == SQLITE_DONE;
}

// Minute rows stand alone, so no earlier rows are fetched. Two layouts within one minute give two
// calls in a row with the same `t`.
bool HistoryReader::forEachMinute(std::int64_t from, std::int64_t to, const MinuteRow& row) {
    if (!m_db.isOpen()) return false;
    SqlStatement s =
        m_db.prepare("SELECT t, layout, data FROM minute WHERE t BETWEEN ? AND ? ORDER BY t");
    s.bind(1, from).bind(2, to);
    std::vector<MinuteValue> values;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        const auto* ids = layout(s.integer(1));
        if (ids == nullptr) continue;
        if (!decodeMinute(s.blob(2), ids->size(), values)) continue;
        if (!row(s.integer(0), *ids, values)) return true;
    }
    return rc == SQLITE_DONE;
}

bool HistoryReader::readSecond(std::int64_t t, std::vector<std::int64_t>& ids,
                               std::vector<SecondValue>& values) {
    if (!m_db.isOpen()) return false;
    if (m_cursorRow && t == m_cursorT) {
        ids = m_cursorIds;
        values = m_cursorValues;
        return true;
    }
    // Steps on when `t` is a little ahead; else starts again at the chain that holds it.
    if (!m_cursor.valid() || !m_cursorRow || t < m_cursorT || t - m_cursorT > 120) {
        // The query has no upper end, so later calls can go on stepping through it. The new
        // decoder refuses rows until a key row starts its chain.
        m_cursor = m_db.prepare("SELECT t, layout, data FROM second WHERE t >= ? ORDER BY t");
        m_cursor.bind(1, t - 59);
        m_cursorDecoder = SecondDecoder();
        m_cursorRow = false;
    }
    while (m_cursor.step() == SQLITE_ROW) {
        const std::int64_t rowT = m_cursor.integer(0);
        const auto* l = layout(m_cursor.integer(1));
        if (l == nullptr ||
            !m_cursorDecoder.decode(rowT, m_cursor.blob(2), l->size(), m_cursorValues))
            continue;
        m_cursorT = rowT;
        m_cursorIds = *l;
        m_cursorRow = true;
        if (rowT < t) continue;
        // Second `t` is not held, but the cursor stays on the later row. With rows 102 and 104,
        // asking for 103 gives false, and asking for 104 next is answered without a step.
        if (rowT > t) return false;
        ids = m_cursorIds;
        values = m_cursorValues;
        return true;
    }
    // No more rows can be had from this query. Dropping it makes the next call prepare a new one,
    // which can find rows written since.
    m_cursor = {};
    m_cursorRow = false;
    return false;
}

// Joins all layouts stored for the minute, keeping `ids` and `values` parallel. A channel in two
// of them appears twice, each time with that row's own count and extremes.
bool HistoryReader::readMinute(std::int64_t t, std::vector<std::int64_t>& ids,
                               std::vector<MinuteValue>& values) {
    if (!m_db.isOpen()) return false;
    SqlStatement s = m_db.prepare("SELECT layout, data FROM minute WHERE t=?");
    s.bind(1, t);
    ids.clear();
    values.clear();
    std::vector<MinuteValue> part;
    while (s.step() == SQLITE_ROW) {
        const auto* l = layout(s.integer(0));
        if (l == nullptr || !decodeMinute(s.blob(1), l->size(), part)) continue;
        ids.insert(ids.end(), l->begin(), l->end());
        values.insert(values.end(), part.begin(), part.end());
    }
    return !ids.empty();
}

// Takes milliseconds, unlike the readings' seconds, and includes both ends.
std::vector<StoredAlarm> HistoryReader::alarms(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<StoredAlarm> out;
    if (!m_db.isOpen()) return out;
    SqlStatement s = m_db.prepare(
        "SELECT t_ms, type, channel, kind, value, threshold FROM alarm WHERE t_ms BETWEEN ? AND ? "
        "ORDER BY t_ms");
    s.bind(1, fromMs).bind(2, toMs);
    while (s.step() == SQLITE_ROW) {
        StoredAlarm a;
        a.timeMs = s.integer(0);
        a.type = static_cast<int>(s.integer(1));
        a.channel = s.integer(2);
        a.kind = static_cast<int>(s.integer(3));
        a.value = static_cast<float>(s.real(4));
        a.threshold = static_cast<float>(s.real(5));
        out.push_back(a);
    }
    return out;
}

}  // namespace tvx
