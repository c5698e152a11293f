/*
 * Turns a range of stored station history into the rows, traces, summaries and alarm marks of a
 * review. Opening gives each channel id a column and loads the whole range once; later view
 * changes are polled, and a worker thread with its own reader loads what the view lacks. Both
 * loadings run through the same filling step, which maps each stored row to columns, feeds the
 * traces and adds up blocks of 256 rows; the result is then moved into the members on the calling
 * thread. Single rows are read from the store again by their key, while summaries join whole
 * blocks with single rows at the ends. The column map and the range must stay unchanged after
 * opening, since the worker reads them without a lock.
 */
#include "history/HistoryReview.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unistd.h>
#include <thread>
#include <limits>

#include "history/HistoryExport.h"
#include "model/AlarmNews.h"
#include "model/Readings.h"
#include "platform/IsoTime.h"
#include "review/TextLogReader.h"

namespace tvx {

namespace {

constexpr std::size_t kTraceBudget = std::size_t{64} << 20;
// Two years of minutes at most are loaded at once.
constexpr std::int64_t kMaxMinuteRows = 2 * 366 * 1440;
// Stands for a channel that has no cell in a row. It is kept apart from kNoReadingYet and
// kChannelSilent, which say that the channel was in the layout but gave no value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t kEnteredColor = 0xE53935;
constexpr std::uint32_t kLeftColor = 0x43A047;

// Takes Unix seconds; the factor makes the milliseconds isoLocalTime() is given.
std::string localText(std::int64_t t) {
    return isoLocalTime(t * 1000, IsoStyle{IsoStyle::Zone::Local, ' ', false, false});
}

}  // namespace

// The steps build on each other: the range and the columns must be set before load(), because
// fill() clips to the range and maps ids through m_columnOf. Every failure returns null with
// `error` set and drops the half-built object.
std::unique_ptr<HistoryReview> HistoryReview::open(const std::string& path, std::int64_t from,
                                                   std::int64_t to, const ColorOf& color,
                                                   std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<HistoryReview> r(new HistoryReview);
    // Tested apart from open() so that a store that does not exist yet gets its own message
    // instead of a read error.
    if (::access(path.c_str(), F_OK) != 0) {
        error = "No station history has been recorded yet (" + path + ").";
        return nullptr;
    }
    if (!r->m_reader.open(path)) {
        error = "The station history " + path + " cannot be read: " + r->m_reader.errorText();
        return nullptr;
    }
    r->m_from = from;
    r->m_to = to;
    r->m_path = path;
    // Every channel either tier holds in the range, each identity once. Each second's minute
    // is written with it, so a long range asks the minutes alone (far fewer rows).
    std::vector<StoredChannel> found =
        double(to - from) <= kSecondsSpan
            ? r->m_reader.channels(HistoryTier::Second, from - 59, to - 1)
            : std::vector<StoredChannel>();
    // A minute is stored under its start, so one that began up to 59 s before `from` still reaches
    // into the range. With from = 1000 the search starts at 941 and finds minute 960, which covers
    // 960 to 1019. The end is to - 1 because `to` is excluded.
    for (StoredChannel& c : r->m_reader.channels(HistoryTier::Minute, from - 59, to - 1)) {
        if (std::none_of(found.begin(), found.end(),
                         [&](const StoredChannel& f) { return f.id == c.id; }))
            found.push_back(std::move(c));
    }
    // Appending the minute tier's channels broke the order by number. The sort is stable so that
    // identities sharing a global channel keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.identity.globalChannel < b.identity.globalChannel;
    });
    if (found.empty()) {
        error = "The station history holds no reading from " + localText(from) + " to " +
                localText(to) + ".";
        return nullptr;
    }
    for (const StoredChannel& c : found) {
        ReviewChannel rc;
        rc.instrument = c.identity.instrument;
        rc.serial = c.identity.serial;
        rc.channel = c.identity.channel;
        rc.name = c.identity.name;
        rc.number = c.identity.globalChannel;
        rc.unit = c.identity.unit;
        rc.color = color ? color(c.identity.serial, c.identity.channel) : 0x1E88E5;
        // Must run before push_back(): the size is still the index the new channel is about to
        // get. That index is its column in every row, trace and summary.
        r->m_columnOf.emplace(c.id, r->channels().size());
        r->channels().push_back(std::move(rc));
    }
    std::int64_t first = 0, last = 0;
    // True when the span of held seconds overlaps the range: seconds 5000 to 9000 serve a range of
    // 8000 to 12000. It does not promise a row for every second. m_firstSecond has a use only when
    // this is true.
    r->m_haveSeconds = r->m_reader.span(HistoryTier::Second, first, last) && last >= from &&
                       first < to;
    r->m_firstSecond = first;
    r->setTitle("Station history, " + localText(from) + " to " + localText(to));
    r->addShownFile("history.sqlite");
    // Alarms are stored in milliseconds; the last one asked for is the millisecond before `to`.
    for (const StoredAlarm& a : r->m_reader.alarms(from * 1000, to * 1000 - 1)) {
        // Acknowledgements and shelvings (AlarmNews types 2 and up) are not marked.
        if (a.type >= static_cast<int>(AlarmNews::Type::Acknowledged)) continue;
        std::string who = "an alarm";
        for (const StoredChannel& c : found) {
            if (c.id == a.channel) who = "CH " + std::to_string(c.identity.globalChannel);
        }
        ReviewMark m;
        // Marks use the same keys as the rows, seconds from the start of the range, but keep the
        // fraction: 1000500 ms with from = 1000 gives 0.5.
        m.key = double(a.timeMs) / 1000.0 - double(from);
        m.text = localText(a.timeMs / 1000) + " " + who + " " +
                 (a.kind >= 0 && a.kind < kAlarmKindCount
                      ? alarmKindName(static_cast<AlarmKind>(a.kind))
                      : "an") +
                 " alarm " +
                 (a.type == 0 ? "entered" : "left");
        m.color = a.type == 0 ? kEnteredColor : kLeftColor;
        r->m_marks.push_back(std::move(m));
    }
    if (!r->m_marks.empty()) {
        std::string note = std::to_string(r->m_marks.size()) +
                           " alarm transitions, marked on the time axis (red entered, green "
                           "left)";
        for (std::size_t i = 0; i < r->m_marks.size() && i < 5; ++i)
            note += (i == 0 ? ": " : "; ") + r->m_marks[i].text;
        if (r->m_marks.size() > 5) note += "; ...";
        r->addNote(note + ".", false);
    }
    const double span = double(to - from);
    // The first load runs on the calling thread and covers the whole range, so the object has its
    // rows when it is handed out.
    r->load(span <= kSecondsSpan && r->m_haveSeconds ? HistoryTier::Second : HistoryTier::Minute,
            0.0, span);
    return r;
}

// Returns t shifted by the local offset from UTC, so that reading the result as if it were UTC
// gives local clock time. The offset is looked up once per 900 s block. It changes the struct and
// has no lock, which is why fill() uses a clock of its own.
double HistoryReview::LocalClock::wall(std::int64_t t) {
    // The offset from UTC changes on a quarter hour at most (daylight saving, zone rules).
    const std::int64_t q = t / 900;
    // `quarter` starts at the smallest 64-bit value, which no t / 900 can give, so the first call
    // does the lookup.
    if (q != quarter) {
        const std::time_t tt = static_cast<std::time_t>(q * 900);
        std::tm tm{};
        localtime_r(&tt, &tm);
        quarter = q;
        offset = tm.tm_gmtoff;
    }
    return double(t + offset);
}

// Ids without a column map to kNoColumn: ids {7, 9} with only 9 known as column 0 give {kNoColumn,
// 0}. A layout is recognised by address and length, not by content, so the ids must not be changed
// in place while a Mapper lives. The returned reference is overwritten by the next new layout.
// rowValues() and readRow() look ids up directly instead, as their id buffer is refilled on each
// read.
const std::vector<std::size_t>& HistoryReview::Mapper::of(std::span<const std::int64_t> ids) {
    // The reader keeps each layout's ids in one place: a layout is mapped once.
    if (ids.data() != mappedIds || ids.size() != mapped.size()) {
        mappedIds = ids.data();
        mapped.assign(ids.size(), kNoColumn);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto it = columnOf->find(ids[i]);
            if (it != columnOf->end()) mapped[i] = it->second;
        }
    }
    return mapped;
}

double HistoryReview::wallOf(std::int64_t t) const {
    return m_clock.wall(t);
}

// Rows must come in as 0, 1, 2 and so on: the arrays grow only when a row starts a block. Each
// block holds one entry per channel, so with 3 channels row 600 lies in block 2, whose entries
// start at 6, and channel 1 is entry 7. The infinities let the first reading replace both limits;
// a count of 0 marks a channel without readings.
void HistoryReview::Loaded::addBlockStats(std::size_t row, std::size_t channels,
                                          const std::vector<MinuteValue>& values, std::int64_t t) {
    const std::size_t base = row / kBlock * channels;
    if (row % kBlock == 0) {
        blockMin.resize(base + channels, std::numeric_limits<float>::infinity());
        blockMax.resize(base + channels, -std::numeric_limits<float>::infinity());
        blockSum.resize(base + channels, 0.0);
        blockCount.resize(base + channels, 0);
        blockMaxT.resize(base + channels, 0);
    }
    for (std::size_t c = 0; c < channels; ++c) {
        const MinuteValue& v = values[c];
        if (v.count == 0) continue;
        const std::size_t i = base + c;
        blockMin[i] = std::min(blockMin[i], v.min);
        // The strict comparison keeps the time of the earliest maximum when a later reading equals
        // it.
        if (v.max > blockMax[i]) {
            blockMax[i] = v.max;
            blockMaxT[i] = t + v.maxSecond;
        }
        // Mean times count gives the sum back, so minutes weigh by their readings: mean 20 over 60
        // readings and mean 30 over 20 make 1800 / 80 = 22.5, not 25.
        blockSum[i] += double(v.mean) * v.count;
        blockCount[i] += v.count;
    }
}

// Blocks the caller until the rows are read and uses m_reader, so it belongs on the thread that
// owns the review; startLoading() is the way that does not block.
void HistoryReview::load(HistoryTier tier, double lower, double upper) {
    Loaded loaded;
    fill(loaded, m_reader, tier, lower, upper, nullptr);
    apply(std::move(loaded));
}

// The tier, keys and blocks must change together: a row number picks a key, the tier says which
// table that key is read from, and the blocks are indexed by the same row numbers.
void HistoryReview::apply(Loaded&& loaded) {
    m_tier = loaded.tier;
    m_loadedLower = loaded.lower;
    m_loadedUpper = loaded.upper;
    loadedHistory() = std::move(loaded.history);
    loadedKeys() = std::move(loaded.keys);
    m_blockMin = std::move(loaded.blockMin);
    m_blockMax = std::move(loaded.blockMax);
    m_blockSum = std::move(loaded.blockSum);
    m_blockCount = std::move(loaded.blockCount);
    m_blockMaxT = std::move(loaded.blockMaxT);
}

// Shared by load() and the worker thread, so it keeps its clock, mapper and buffers local and
// leaves the mutable members alone. `out` must be fresh, since row numbers are taken from the size
// of its keys. A null `cancel` means the loading cannot be cancelled; after a cancel `out` is
// incomplete and startLoading() marks it as not ok.
void HistoryReview::fill(Loaded& out, HistoryReader& reader, HistoryTier tier, double lower,
                         double upper, const std::atomic<bool>* cancel) const {
    const double span = double(m_to - m_from);
    lower = std::max(0.0, lower);
    upper = std::min(span, upper);
    // Too long a range keeps its middle part: 30 s per allowed row on each side makes 60 s per row
    // in all. The shortened bounds are what gets recorded as loaded.
    if (tier == HistoryTier::Minute && (upper - lower) / 60.0 > double(kMaxMinuteRows)) {
        const double centre = 0.5 * (lower + upper);
        lower = centre - 30.0 * double(kMaxMinuteRows);
        upper = centre + 30.0 * double(kMaxMinuteRows);
    }
    out.tier = tier;
    out.lower = lower;
    out.upper = upper;
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    LocalClock clock;
    Mapper mapper;
    mapper.columnOf = &m_columnOf;
    const std::size_t channels = this->channels().size();
    std::vector<double>& keys = out.keys;
    const std::int64_t from = m_from + static_cast<std::int64_t>(std::floor(lower));
    // Rounded outwards and included, but held below m_to, which is not part of the range. Keys
    // 10.4 to 20.2 read seconds 10 to 21.
    const std::int64_t to = std::min(m_to - 1, m_from + static_cast<std::int64_t>(std::ceil(upper)));
    const std::size_t traceLimit = TextLogReader::rowLimit(channels, kTraceBudget);
    const std::size_t recentLimit = TextLogReader::recentRowLimit(channels, kTraceBudget);
    TrendHistory& history = out.history;
    std::vector<float> row(channels);
    std::vector<MinuteValue> stats(channels);
    const auto gapRow = [&](double key, std::int64_t t) {
        std::fill(row.begin(), row.end(), kNaN);
        history.append(key, clock.wall(t), row);
    };
    if (tier == HistoryTier::Second) {
        const std::size_t rows = static_cast<std::size_t>(std::max<std::int64_t>(to - from + 1, 1));
        // Room for one trace row per second, plus an eighth and 64 more, within the limit: an hour
        // asks for 3600 + 450 + 64 = 4114 rows.
        history.reset(static_cast<int>(channels), std::min(rows + rows / 8 + 64, traceLimit),
                      std::min(rows + 64, recentLimit));
        std::int64_t previous = from - 2;
        reader.forEachSecond(from, to, [&](std::int64_t t, std::span<const std::int64_t> ids,
                                           std::span<const SecondValue> values) {
            std::fill(row.begin(), row.end(), kNaN);
            // Cleared for each second, because a layout need not name every channel and the last
            // second's reading would otherwise be counted again.
            std::fill(stats.begin(), stats.end(), MinuteValue{});
            const std::vector<std::size_t>& columns = mapper.of(ids);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::size_t c = columns[i];
                if (c == kNoColumn) continue;
                const SecondValue& v = values[i];
                float& cell = row[c];
                // Cells without a reading go to the traces as special values, but their stats keep
                // a count of 0, so they stay out of the summaries.
                if (v.state == HistoryState::NoReading) {
                    cell = kNoReadingYet;
                } else if (v.state == HistoryState::Silent) {
                    cell = kChannelSilent;
                } else {
                    cell = v.value;
                    stats[c] = {1, v.value, v.value, v.value, 0};
                }
            }
            if (t > previous + 1 && !keys.empty()) gapRow(double(previous + 1 - m_from), previous + 1);
            previous = t;
            // Must come before the push_back(): keys.size() is still the number of this row.
            out.addBlockStats(keys.size(), channels, stats, t);
            keys.push_back(double(t - m_from));
            history.append(keys.back(), clock.wall(t), row);
            return !cancelled();
        });
        return;
    }
    // Minutes: each drawn as its minimum and its maximum (a group of minutes when there are
    // more than the traces hold), so a short peak shows at any zoom.
    const std::int64_t firstMinute = from - ((from % 60) + 60) % 60;
    // Counts the minute starts up to `to`, both ends included: 960 to 1100 gives 140 / 60 + 1 = 3,
    // namely 960, 1020 and 1080.
    const std::int64_t minutes = std::max<std::int64_t>((to - firstMinute) / 60 + 1, 1);
    // How many minutes share one pair of trace rows, chosen so that the pairs and 64 spare rows
    // fit the limit. With a limit of 1000 rows, 2000 minutes give 4999 / 936 = 5 minutes per
    // group, hence 800 + 64 rows.
    const std::int64_t group = std::max<std::int64_t>(
        1, (2 * minutes + std::int64_t(traceLimit) - 1) / std::int64_t(traceLimit - 64));
    const std::size_t traceRows = static_cast<std::size_t>(2 * minutes / group + 64);
    history.reset(static_cast<int>(channels), std::min(traceRows + traceRows / 8, traceLimit),
                  std::min(traceRows, recentLimit));
    std::vector<float> groupMin(channels), groupMax(channels);
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t groupT = kNone;
    std::int64_t previous = kNone;
    // Writes the group's minimum at a quarter and its maximum at three quarters of its width; a
    // group of one minute puts them 15 s and 45 s after its start. The minimum comes first
    // whichever occurred first.
    const auto flushGroup = [&] {
        if (groupT == kNone) return;
        const double width = 60.0 * double(group);
        const double k = double(groupT - m_from);
        // The clock times move with the keys: one clock anchor holds for them all.
        const double wall = clock.wall(groupT);
        history.append(k + width * 0.25, wall + width * 0.25, groupMin);
        history.append(k + width * 0.75, wall + width * 0.75, groupMax);
    };
    // The minute being gathered. The store can give one minute as several rows, one per layout, so
    // it is finished only when a row with another time arrives.
    std::int64_t pendingT = kNone;
    const auto finishMinute = [&] {
        if (pendingT == kNone) return;
        // Start of the group the minute falls in, counted from firstMinute: with firstMinute 960
        // and groups of 300 s, minute 1380 is 420 s in, 120 s past a group start, so it belongs to
        // 1260.
        const std::int64_t g = pendingT - ((pendingT - firstMinute) % (60 * group));
        if (g != groupT) {
            // The finished group goes out before the gap row and before its buffers are cleared,
            // so the trace keys keep rising. A gap row is added when at least one whole group is
            // missing: after group 960, a group at 1560 puts it at 1260.
            flushGroup();
            if (previous != kNone && g > previous + 60 * group)
                gapRow(double(previous + 60 * group - m_from), previous + 60 * group);
            groupT = g;
            previous = g;
            std::fill(groupMin.begin(), groupMin.end(), kNaN);
            std::fill(groupMax.begin(), groupMax.end(), kNaN);
        }
        for (std::size_t c = 0; c < channels; ++c) {
            if (stats[c].count == 0) continue;
            // Comparisons with NaN are false, so without the test the first reading could not
            // replace the cleared value.
            if (std::isnan(groupMin[c]) || stats[c].min < groupMin[c]) groupMin[c] = stats[c].min;
            if (std::isnan(groupMax[c]) || stats[c].max > groupMax[c]) groupMax[c] = stats[c].max;
        }
        out.addBlockStats(keys.size(), channels, stats, pendingT);
        // One key per stored minute, whatever the grouping: row numbers count minutes, while the
        // traces hold two rows per group.
        keys.push_back(double(pendingT - m_from));
    };
    reader.forEachMinute(firstMinute, to, [&](std::int64_t t, std::span<const std::int64_t> ids,
                                              std::span<const MinuteValue> values) {
        if (t != pendingT) {
            finishMinute();
            pendingT = t;
            std::fill(stats.begin(), stats.end(), MinuteValue{});
        }
        const std::vector<std::size_t>& columns = mapper.of(ids);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (columns[i] != kNoColumn) stats[columns[i]] = values[i];
        }
        return !cancelled();
    });
    // No later row arrives to close the last minute, so it is closed here, and then the group it
    // was put into. The order matters, as finishing the minute may open a new group. With no rows
    // at all both calls do nothing.
    finishMinute();
    flushGroup();
}

// Seconds need a view of two days or less that does not end before the first second held. If that
// second has key 5000, a view of 1000 to 4000 takes the minutes and one of 1000 to 6000 the
// seconds.
HistoryTier HistoryReview::tierFor(double lower, double upper) const {
    return upper - lower <= kSecondsSpan && m_haveSeconds &&
                   double(m_firstSecond - m_from) <= upper
               ? HistoryTier::Second
               : HistoryTier::Minute;
}

// A view that needs the other tier does not fit, however much is loaded. Seconds are also given up
// when more than eight times the view is loaded and the view is under half a day: an hour's view
// on nine loaded hours is loaded again, as three hours, which then fits.
bool HistoryReview::fits(double lower, double upper) const {
    const double span = upper - lower;
    const double all = double(m_to - m_from);
    if (tierFor(lower, upper) != m_tier) return false;
    const bool inside = lower >= m_loadedLower - 1.0 && upper <= m_loadedUpper + 1.0;
    const bool clipped =
        (lower <= 0.0 || m_loadedLower <= 0.0) && (upper >= all || m_loadedUpper >= all);
    if (!inside && !clipped) return false;
    // Seconds loaded for a much wider view than now shown are loaded again, narrower.
    return !(m_tier == HistoryTier::Second && m_loadedUpper - m_loadedLower > 8 * span &&
             span < kSecondsSpan / 4);
}

// Call it only when no loading is under way: replacing a Loading whose thread has not been joined
// would end the program. Seconds are loaded with one view width more on each side, so an hour's
// view loads three hours and small moves need no new loading; minutes are asked for over the whole
// range.
void HistoryReview::startLoading(double lower, double upper) {
    const HistoryTier tier = tierFor(lower, upper);
    const double span = upper - lower;
    const double lo = tier == HistoryTier::Second ? lower - span : 0.0;
    const double hi = tier == HistoryTier::Second ? upper + span : double(m_to - m_from);
    m_loading = std::make_unique<Loading>();
    // The thread keeps this plain pointer. It stays valid when viewChanged() moves the unique_ptr,
    // and the job is destroyed only after the thread is joined.
    Loading* job = m_loading.get();
    job->lower = lower;
    job->upper = upper;
    // Uses a reader of its own because m_reader is not thread-safe and stays in use by the owning
    // thread for single rows.
    job->thread = std::thread([this, job, tier, lo, hi] {
        HistoryReader reader;
        if (reader.open(m_path)) fill(job->result, reader, tier, lo, hi, &job->cancel);
        job->error = reader.errorText();
        job->ok = job->error.empty() && !job->cancel;
        // Set last, so that a join after seeing it waits only for the thread to end.
        job->done = true;
    });
}

// The thread uses this object, so it must end before the members go; destroying a std::thread that
// is not joined would also end the program. The cancel flag shortens the wait, as it is checked
// after each stored row.
HistoryReview::~HistoryReview() {
    if (m_loading) {
        m_loading->cancel = true;
        m_loading->thread.join();
    }
}

// Meant to be called repeatedly: it takes over a finished loading, then checks the view as it is
// now and starts another if needed. True means the shown data or the notes have changed, not that
// the view is fully served.
bool HistoryReview::viewChanged(double lower, double upper, int columns) {
    bool changed = false;
    if (m_loading) {
        // One loading runs at a time. A view that moves meanwhile is not queued; it is judged on
        // the first call after the loading is done.
        if (!m_loading->done) return false;  // the window asks again
        m_loading->thread.join();
        // Taking the job out leaves m_loading empty, which startLoading() below relies on.
        std::unique_ptr<Loading> job = std::move(m_loading);
        if (job->ok) {
            apply(std::move(job->result));
            changed = true;
        } else if (!job->cancel) {
            // Not tried again for the same view: the window asks every few tens of ms.
            m_failedLower = job->lower;
            m_failedUpper = job->upper;
            addNote("The station history could not be read: " + job->error + ".", false);
            changed = true;
        }
    }
    // Compared exactly, so any other view is tried again after a failure.
    const bool failedBefore = m_failedLower == lower && m_failedUpper == upper;
    if (!fits(lower, upper) && !failedBefore) startLoading(lower, upper);
    return changed;
}

// The times shown are those of the loaded range, which for seconds can reach past the view.
std::string HistoryReview::loadedText() const {
    const std::string tier = m_tier == HistoryTier::Second ? "1 s" : "1 min";
    return std::to_string(rowCount()) + (m_tier == HistoryTier::Second ? " seconds" : " minutes") +
           " of the station history loaded at " + tier + " (" +
           localText(m_from + static_cast<std::int64_t>(m_loadedLower)) + " to " +
           localText(m_from + static_cast<std::int64_t>(m_loadedUpper)) + "), " +
           std::to_string(channels().size()) + " channels" +
           (m_loading ? std::string("; loading what the view needs ...") : std::string());
}

// Reads the store rather than the traces, which may hold several minutes merged in one pair of
// rows. Channels without a reading keep a count of 0. It shares its buffers with readRow(), so
// both belong on the owning thread.
bool HistoryReview::rowValues(std::size_t row, std::vector<MinuteValue>& out) const {
    if (row >= rowCount()) return false;
    const std::int64_t t = m_from + static_cast<std::int64_t>(rowKey(row));
    out.assign(channels().size(), MinuteValue{});
    if (m_tier == HistoryTier::Second) {
        if (!m_reader.readSecond(t, m_ids, m_seconds)) return false;
        for (std::size_t i = 0; i < m_ids.size(); ++i) {
            const auto it = m_columnOf.find(m_ids[i]);
            if (it == m_columnOf.end() || m_seconds[i].state != HistoryState::Reading) continue;
            const float v = m_seconds[i].value;
            out[it->second] = {1, v, v, v, 0};
        }
        return true;
    }
    if (!m_reader.readMinute(t, m_ids, m_minutes)) return false;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        const auto it = m_columnOf.find(m_ids[i]);
        if (it != m_columnOf.end()) out[it->second] = m_minutes[i];
    }
    return true;
}

// When the store no longer has the row it returns false, with the time already set and all values
// NaN.
bool HistoryReview::readRow(std::size_t row, ReviewRow& out) const {
    if (row >= rowCount()) return false;
    const std::int64_t t = m_from + static_cast<std::int64_t>(rowKey(row));
    out.wallSeconds = wallOf(t);
    out.values.assign(channels().size(), kNaN);
    if (m_tier == HistoryTier::Second) {
        if (!m_reader.readSecond(t, m_ids, m_seconds)) return false;
        for (std::size_t i = 0; i < m_ids.size(); ++i) {
            const auto it = m_columnOf.find(m_ids[i]);
            if (it == m_columnOf.end()) continue;
            const SecondValue& v = m_seconds[i];
            out.values[it->second] = v.state == HistoryState::Reading ? v.value
                                     : v.state == HistoryState::Silent ? kChannelSilent
                                                                       : kNoReadingYet;
        }
        return true;
    }
    if (!m_reader.readMinute(t, m_ids, m_minutes)) return false;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        const auto it = m_columnOf.find(m_ids[i]);
        if (it == m_columnOf.end()) continue;
        // A minute without readings does not tell a silent channel from one with no reading yet,
        // so both show as the latter.
        out.values[it->second] = m_minutes[i].count > 0 ? m_minutes[i].mean : kNoReadingYet;
    }
    return true;
}

// Covers rows `first` up to but not including `last`, cut to the rows loaded. Only the ends are
// read from the store: for 200 to 1000, rows 200 to 255 singly, two blocks up to 767, then 768 to
// 999 singly.
std::vector<ChannelSummary> HistoryReview::summary(std::size_t first, std::size_t last) const {
    const std::size_t channels = this->channels().size();
    std::vector<ChannelSummary> out(channels);
    std::vector<double> sums(channels, 0.0);
    std::vector<std::int64_t> maxT(channels, 0);
    last = std::min(last, rowCount());
    const auto fold = [&](std::size_t c, float mn, float mx, std::int64_t tmax, double sum,
                          std::size_t count) {
        ChannelSummary& s = out[c];
        // The count test lets the first contribution set both limits, whatever the summary starts
        // with.
        if (s.count == 0 || mn < s.min) s.min = mn;
        if (s.count == 0 || mx > s.max) {
            s.max = mx;
            maxT[c] = tmax;
        }
        sums[c] += sum;
        s.count += count;
    };
    std::vector<MinuteValue> values;
    const auto oneRow = [&](std::size_t r) {
        if (!rowValues(r, values)) return;
        const std::int64_t t = m_from + static_cast<std::int64_t>(rowKey(r));
        for (std::size_t c = 0; c < channels; ++c) {
            const MinuteValue& v = values[c];
            if (v.count > 0) fold(c, v.min, v.max, t + v.maxSecond, double(v.mean) * v.count, v.count);
        }
    };
    std::size_t r = first;
    for (; r < last && r % kBlock != 0; ++r) oneRow(r);
    // Here r is on a block boundary or the range is used up, so r / kBlock names a block that lies
    // wholly inside the range.
    for (; r + kBlock <= last; r += kBlock) {
        const std::size_t base = r / kBlock * channels;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t i = base + c;
            if (m_blockCount[i] > 0)
                fold(c, m_blockMin[i], m_blockMax[i], m_blockMaxT[i], m_blockSum[i],
                     m_blockCount[i]);
        }
    }
    for (; r < last; ++r) oneRow(r);
    for (std::size_t c = 0; c < channels; ++c) {
        // Avoids a division by zero and keeps an unset time of maximum from being turned into a
        // clock time.
        if (out[c].count == 0) continue;
        out[c].mean = sums[c] / double(out[c].count);
        out[c].maxWallSeconds = wallOf(maxT[c]);
    }
    return out;
}

}  // namespace tvx
