/*
 * Turns the threshold crossings found during Acquisition into a bounded list of alarm events, and
 * keeps the log file, the listeners, the feed's news and the counters in step with it. Each record
 * goes to the evaluator, whose transitions wait in a queue until a batch is taken and made into
 * Leave and Enter events. Acknowledgements work on that same list, marking Enter events only.
 * acquisitionStarting() has to fill the channel table first, because the rules and every event's
 * channel and threshold come from it. Event ids rise along the list, which the lookups rely on.
 */
#include "alarms/AlarmCenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "alarms/AlarmListener.h"
#include "model/Station.h"
#include "platform/Clock.h"

namespace tvx {

namespace {

// One decimal: 21.46 becomes "21.5". A value that is not finite prints as text such as "nan", and
// a huge one is cut to 31 characters instead of overrunning the buffer.
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
}

}  // namespace

// The evaluator's callback pushes into m_transitions, which is declared, and so constructed,
// before it. The feed learns of this object last, when every member that its calls use exists.
AlarmCenter::AlarmCenter(Station& station, Clock& clock, std::string userName)
    : m_station(station),
      m_clock(clock),
      m_userName(std::move(userName)),
      m_transitions(kMaxPending, [this](std::vector<AlarmTransition>& taken,
                                        std::uint64_t dropped) { takeBatch(taken, dropped); }),
      m_evaluator([this](const AlarmTransition& t) { m_transitions.push(t); }),
      m_log([this] { return m_station.settings.DataFolder + "alarms.log"; },
            [this](const std::string& text) { m_station.eventLog.LogSystemEvent(text); }) {
    m_station.feed.subscribe(this);
    m_station.feed.setAlarmDesk(this);
}

// Gives up the desk only while it is still this object, so a desk set by someone else in the
// meantime stays in place.
AlarmCenter::~AlarmCenter() {
    if (m_station.feed.alarmDesk() == this) m_station.feed.setAlarmDesk(nullptr);
    m_station.feed.unsubscribe(this);
}

// Goes straight to adopt() rather than setConfig(), so a configuration just read is not saved
// again from here.
void AlarmCenter::loadConfig() {
    std::vector<std::string> problems;
    AlarmConfig config = AlarmConfig::load(m_station.settings.DataFolder, &problems);
    for (const std::string& p : problems) m_station.eventLog.LogSystemEvent(p);
    adopt(std::move(config));
}

// An equal configuration returns early, with no save and no call to the listeners. When the save
// fails, the configuration is still adopted and holds for this run.
void AlarmCenter::setConfig(const AlarmConfig& config) {
    if (config == m_config) return;
    if (!config.save(m_station.settings.DataFolder))
        m_station.eventLog.LogSystemEvent("Alarm settings cannot be saved in " +
                                          m_station.settings.DataFolder + kAlarmConfigFileName);
    adopt(config);
}

void AlarmCenter::adopt(AlarmConfig config) {
    // The one way a configuration takes effect, read from the file (at the start, on a
    // reload) or set in the alarm window: during Acquisition the new timings count from
    // the next tick on.
    m_config = std::move(config);
    // rules() rebuilds the full rules, but from the channel table filled at the start of
    // Acquisition: only the timings can differ, and thresholds edited since then do not slip in.
    m_evaluator.changeTimings(rules());
    for (AlarmListener* l : m_listeners) l->countsChanged();
}

// Adding a listener twice has no effect; otherwise it would hear of each alarm twice.
void AlarmCenter::addListener(AlarmListener* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

// Not to be called from within a listener's callback: the loops that tell the listeners iterate
// over this vector, and erasing from it invalidates their iterators. Removing an unknown listener
// does nothing.
void AlarmCenter::removeListener(AlarmListener* listener) {
    std::erase(m_listeners, listener);
}

// Combines the thresholds, found by position (slot and channel), with the timing, found by global
// channel number. Positions without a channel keep the default rule.
std::array<AlarmRule, kAlarmChannels> AlarmCenter::rules() const {
    std::array<AlarmRule, kAlarmChannels> r{};
    for (int k = 0; k < kAlarmChannels; ++k) {
        const ChannelInfo& c = m_info[k];
        if (!c.exists) continue;
        const AlarmTiming t = m_config.timing(c.ref.globalChannel);
        r[k].low = c.low;
        r[k].high = c.high;
        // Thresholds that are not numbers or in the wrong order (an old Instrument file)
        // would put the channel in alarm on every reading: it gives no alarm events.
        r[k].watched = std::isfinite(c.low) && std::isfinite(c.high) && c.low <= c.high;
        r[k].delay = t.delay;
        r[k].hysteresis = static_cast<float>(t.hysteresis);
    }
    return r;
}

// Reads the rules the evaluator holds, not a fresh rules(). Sorted because the table is in slot
// order, which need not be the order of the global numbers.
std::vector<int> AlarmCenter::watchedChannels() const {
    std::vector<int> channels;
    const auto& r = m_evaluator.rules();
    for (int k = 0; k < kAlarmChannels; ++k)
        if (r[k].watched) channels.push_back(m_info[k].ref.globalChannel);
    std::sort(channels.begin(), channels.end());
    return channels;
}

// The order matters: the channel table is filled first, since rules() reads it, and what an
// earlier run left is dropped before the new rules are set.
void AlarmCenter::acquisitionStarting() {
    const InstrumentRecords& r = m_station.records;
    std::string unusable;
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        const DevFile& f = r.devFile[slot];
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            ChannelInfo& c = m_info[slot * kChannelsPerInstrument + ch];
            c = ChannelInfo{};
            c.exists = channelInUse(r, slot, ch);
            c.ref = channelRef(r, slot, ch);
            c.low = f.AlarmLow[ch];
            c.high = f.AlarmHigh[ch];
            // The same test as for `watched` in rules(), so that every existing channel left
            // unwatched is named. Low 30 and high 20 on channel 5 adds "CH 5 (low 30.0, high
            // 20.0)".
            if (c.exists && !(std::isfinite(c.low) && std::isfinite(c.high) && c.low <= c.high)) {
                unusable += (unusable.empty() ? "" : ", ") +
                            ("CH " + std::to_string(c.ref.globalChannel)) + " (low " +
                            number(c.low) + ", high " + number(c.high) + ")";
            }
        }
    }
    // Without this, the first Leave of the new run could be tied to an alarm of an earlier one.
    for (auto& kinds : m_activeEnter) kinds.fill(0);
    // Transitions carry only a table index; ones still queued would be read against the new
    // channel table.
    m_transitions.clear();
    m_evaluator.setRules(rules());
    if (!unusable.empty())
        m_station.eventLog.LogSystemEvent(
            "No alarm events for " + unusable +
            ": the alarm thresholds are not numbers or the low one is above the high one");
}

// Only evaluates. The event list is not touched here, because this runs on the acquisition thread.
void AlarmCenter::recordTaken(const FeedRecord& record) {
    m_evaluator.evaluate(record.display, record.tickSeconds, record.wallClockMs);
}

// finish() comes first, so that the transitions it pushes are delivered by takePending() and are
// events when this returns.
void AlarmCenter::acquisitionStopped() {
    m_evaluator.finish(m_clock.wallClockMs());
    takePending();
}

void AlarmCenter::takePending() {
    m_transitions.deliverNow();
}

void AlarmCenter::takeBatch(std::vector<AlarmTransition>& taken, std::uint64_t dropped) {
    // Reported before the check for an empty batch, so that a loss is counted even when nothing
    // else arrives.
    if (dropped != 0) {
        m_droppedTransitions += dropped;
        m_station.eventLog.LogSystemEvent(std::to_string(dropped) +
                                          " alarm transitions were dropped: the window was held "
                                          "up too long");
    }
    if (taken.empty()) return;
    for (const AlarmTransition& t : taken) record(t);
    // Once for the batch, not for each transition, after all its events are in the list.
    for (AlarmListener* l : m_listeners) l->countsChanged();
}

// A binary search, valid because ids are handed out in rising order, events are appended in that
// order and removals keep it. Gives -1 for an event already dropped and for id 0, which is never
// handed out.
std::ptrdiff_t AlarmCenter::indexOf(std::uint64_t id) const {
    const auto it = std::lower_bound(m_events.begin(), m_events.end(), id,
                                     [](const AlarmEvent& e, std::uint64_t v) { return e.id < v; });
    if (it == m_events.end() || it->id != id) return -1;
    return it - m_events.begin();
}

// The pointer holds until append() next removes an event: erasing from the middle of a deque
// invalidates pointers to its elements, while adding at the end does not.
const AlarmEvent* AlarmCenter::find(std::uint64_t id) const {
    const std::ptrdiff_t i = indexOf(id);
    return i < 0 ? nullptr : &m_events[static_cast<std::size_t>(i)];
}

bool AlarmCenter::unacknowledgedActive() const {
    for (const auto& kinds : m_activeEnter) {
        for (std::uint64_t id : kinds) {
            if (id == 0) continue;
            const AlarmEvent* e = find(id);
            if (e != nullptr && !e->acknowledged) return true;
        }
    }
    return false;
}

// Both numbers count from 1 while the table counts from 0: instrument 2, channel 3 is index
// kChannelsPerInstrument + 2. Numbers out of range give no alarm.
std::optional<AlarmKind> AlarmCenter::activeAlarm(int instrument, int channel) const {
    if (instrument < 1 || instrument > kMaxInstruments || channel < 1 ||
        channel > kChannelsPerInstrument)
        return std::nullopt;
    const auto& kinds =
        m_activeEnter[static_cast<std::size_t>((instrument - 1) * kChannelsPerInstrument +
                                               channel - 1)];
    for (const AlarmKind kind : {AlarmKind::High, AlarmKind::Low})
        if (kinds[static_cast<std::size_t>(kind)] != 0) return kind;
    return std::nullopt;
}

std::array<ChannelAlarms, 64> AlarmCenter::channelAlarms() const {
    std::array<ChannelAlarms, 64> out{};
    for (std::size_t k = 0; k < out.size(); ++k)
        for (std::size_t kind = 0; kind < kAlarmKindCount; ++kind)
            out[k].active[kind] = m_activeEnter[k][kind] != 0;
    // Walks from the newest event back and stops when all unacknowledged alarms are found, which
    // usually spares the older part of the list. An alarm whose channel falls outside the table
    // still counts down, or the walk would not stop early.
    std::size_t left = m_unacknowledged;
    for (std::size_t i = m_events.size(); i-- > 0 && left > 0;) {
        const AlarmEvent& e = m_events[i];
        if (e.type != AlarmEventType::Enter || e.acknowledged) continue;
        --left;
        const int k = (e.channel.instrument - 1) * kChannelsPerInstrument + e.channel.channel - 1;
        if (k >= 0 && k < static_cast<int>(out.size())) ++out[static_cast<std::size_t>(k)].unacknowledged;
    }
    return out;
}

// For an acknowledgement, timeMs is the moment it was given and the alarm's own time moves to
// enteredMs. alarmId is the Enter event's id in all three cases, so an outlet can match them.
void AlarmCenter::tellNews(const AlarmEvent& e, AlarmNews::Type type, AckSource source) {
    AlarmNews n;
    n.type = type;
    n.alarmId = e.enterId;
    n.channel = e.channel;
    n.kind = e.kind;
    n.timeMs = type == AlarmNews::Type::Acknowledged ? e.acknowledgedAtMs : e.timeMs;
    n.value = e.value;
    n.threshold = e.threshold;
    n.reason = e.reason;
    if (type == AlarmNews::Type::Acknowledged) {
        n.by = e.acknowledgedBy;
        n.source = source;
        n.enteredMs = e.timeMs;
    }
    m_station.feed.tellAlarmNews(n);
}

void AlarmCenter::append(AlarmEvent event) {
    if (m_events.size() >= kMaxEvents) {
        // The oldest event that is not an active alarm goes; the file keeps it.
        std::size_t i = 0;
        // Leave events and ended alarms may go, acknowledged or not. If every event is an active
        // alarm, none is removed and the list grows beyond kMaxEvents.
        while (i < m_events.size() && m_events[i].type == AlarmEventType::Enter &&
               m_events[i].active)
            ++i;
        if (i < m_events.size()) {
            // Listeners hear of a change both before and after it; here the index still names the
            // event that is about to go.
            for (AlarmListener* l : m_listeners) l->eventRemoving(i);
            const AlarmEvent& gone = m_events[i];
            // Keeps the counter equal to the unacknowledged Enter events in the list, which the
            // backward walks use to stop. m_active needs no change, as an active alarm is never
            // removed.
            if (gone.type == AlarmEventType::Enter && !gone.acknowledged) --m_unacknowledged;
            m_events.erase(m_events.begin() + static_cast<std::ptrdiff_t>(i));
            for (AlarmListener* l : m_listeners) l->eventRemoved();
        }
    }
    for (AlarmListener* l : m_listeners) l->eventAppending();
    m_events.push_back(std::move(event));
    for (AlarmListener* l : m_listeners) l->eventAppended();
}

// One transition can give two events. From Low straight to High, with 7 as the next id, it gives
// Leave Low as event 7 and then Enter High as event 8, both with the same time and value.
void AlarmCenter::record(const AlarmTransition& t) {
    const ChannelInfo& c = m_info[t.index];
    auto& active = m_activeEnter[t.index];
    AlarmEvent e;
    e.id = m_nextId++;
    e.timeMs = t.timeMs;
    e.channel = c.ref;
    e.value = t.value;
    if (const std::optional<AlarmKind> left = alarmKindOfSide(t.previous)) {
        e.type = AlarmEventType::Leave;
        e.kind = *left;
        e.threshold = c.threshold(*left);
        e.reason = t.reason;
        // A reference into the table: the id is copied into the Leave event before the entry is
        // set to 0, which means no active alarm.
        std::uint64_t& enterId = active[static_cast<std::size_t>(*left)];
        e.enterId = enterId;
        enterId = 0;
        if (const std::ptrdiff_t i = indexOf(e.enterId); i >= 0) {
            AlarmEvent& enter = m_events[static_cast<std::size_t>(i)];
            if (enter.active) {
                enter.active = false;
                --m_active;
                for (AlarmListener* l : m_listeners) l->eventChanged(static_cast<std::size_t>(i));
            }
        }
        m_log.append(e.timeMs, alarmEventText(e));
        append(e);
        for (AlarmListener* l : m_listeners) l->alarmLeft(m_events.back());
        tellNews(m_events.back(), AlarmNews::Type::Left);
    }
    if (const std::optional<AlarmKind> entered = alarmKindOfSide(t.state)) {
        // The copy carries over time, channel and value. After a Leave it also holds that event's
        // id, kind and reason, hence the fields set again below.
        AlarmEvent enter = e;
        enter.id = e.type == AlarmEventType::Leave ? m_nextId++ : e.id;
        enter.type = AlarmEventType::Enter;
        enter.kind = *entered;
        enter.threshold = c.threshold(*entered);
        enter.reason = LeaveReason::None;
        enter.enterId = enter.id;
        enter.active = true;
        active[static_cast<std::size_t>(*entered)] = enter.id;
        ++m_active;
        ++m_unacknowledged;
        m_log.append(enter.timeMs, alarmEventText(enter));
        append(std::move(enter));
        for (AlarmListener* l : m_listeners) l->alarmEntered(m_events.back());
        tellNews(m_events.back(), AlarmNews::Type::Entered);
    }
}

// `index` must name an unacknowledged Enter event: the counter is unsigned and would wrap if an
// alarm were counted down twice. Sends no countsChanged(); the callers do so once when they are
// done.
void AlarmCenter::markAcknowledged(std::size_t index, const std::string& by, std::int64_t atMs) {
    AlarmEvent& e = m_events[index];
    e.acknowledged = true;
    e.acknowledgedBy = by;
    e.acknowledgedAtMs = atMs;
    --m_unacknowledged;
    for (AlarmListener* l : m_listeners) l->eventChanged(index);
}

// Needs markAcknowledged() first, as the log line takes its time from the event. With `earlier` at
// 2 the line ends in ", with 2 earlier alarms of this channel".
void AlarmCenter::tellAcknowledged(std::size_t index, AckSource source, int earlier) {
    const AlarmEvent& e = m_events[index];
    std::string text = alarmAckText(e);
    if (earlier > 0)
        text += ", with " + std::to_string(earlier) + " earlier alarm" + (earlier > 1 ? "s" : "") +
                " of this channel";
    m_log.append(e.acknowledgedAtMs, text);
    for (AlarmListener* l : m_listeners) l->alarmAcknowledged(e, source);
    tellNews(e, AlarmNews::Type::Acknowledged, source);
}

int AlarmCenter::acknowledgeWhere(const std::function<bool(const AlarmEvent&)>& which,
                                  const std::string& by, AckSource source) {
    // Newest first: the newest alarm of each channel is logged and told, with the number of
    // the channel's earlier ones acknowledged with it, so that acknowledging a channel that
    // flapped for an hour gives one line, not thousands.
    const std::int64_t now = m_clock.wallClockMs();
    std::map<int, std::pair<std::size_t, int>> told;  // channel: newest index, earlier ones
    int n = 0;
    for (std::size_t i = m_events.size(); i-- > 0 && m_unacknowledged > 0;) {
        const AlarmEvent& e = m_events[i];
        if (e.type != AlarmEventType::Enter || e.acknowledged || !which(e)) continue;
        markAcknowledged(i, by, now);
        ++n;
        // The walk runs backwards, so the first alarm met for a channel is its newest and keeps
        // the entry; later ones only raise the count. Alarms at indexes 9, 5 and 2 give the entry
        // (9, 2).
        auto [it, first] = told.try_emplace(e.channel.globalChannel, i, 0);
        if (!first) ++it->second.second;
    }
    // The stored indexes are still valid, since marking neither adds nor removes events. Channels
    // are told in rising order of their number.
    for (const auto& [channel, entry] : told) tellAcknowledged(entry.first, source, entry.second);
    if (n > 0)
        for (AlarmListener* l : m_listeners) l->countsChanged();
    return n;
}

bool AlarmCenter::acknowledge(std::uint64_t id, const std::string& by, AckSource source) {
    std::ptrdiff_t i = indexOf(id);
    if (i < 0) return false;
    // A Leave event leads to the alarm it ended. That Enter event may have been dropped from the
    // list already, so the index is checked again below.
    if (m_events[static_cast<std::size_t>(i)].type == AlarmEventType::Leave)
        i = indexOf(m_events[static_cast<std::size_t>(i)].enterId);
    if (i < 0 || m_events[static_cast<std::size_t>(i)].acknowledged) return false;
    markAcknowledged(static_cast<std::size_t>(i), by, m_clock.wallClockMs());
    tellAcknowledged(static_cast<std::size_t>(i), source, 0);
    for (AlarmListener* l : m_listeners) l->countsChanged();
    return true;
}

// Alarms that have already ended count as well, as long as they are unacknowledged. With none, the
// result is 0 and nothing is logged or told.
int AlarmCenter::acknowledgeChannel(int channel, const std::string& by, AckSource source) {
    return acknowledgeWhere(
        [channel](const AlarmEvent& e) { return e.channel.globalChannel == channel; }, by, source);
}

int AlarmCenter::acknowledgeAll(const std::string& by, AckSource source) {
    return acknowledgeWhere([](const AlarmEvent&) { return true; }, by, source);
}

}  // namespace tvx
