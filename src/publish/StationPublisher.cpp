/*
 * Turns what the station's feed reports into MQTT messages for one broker link and brings alarm
 * acknowledgements from the broker back to the alarm desk. A configuration enters through apply(),
 * which retires the old link, creates a new one that queues at once, and starts it when the
 * password is known and the retired links have ended. Records arrive on the acquisition thread,
 * cross over through m_records and end in takeReadings(), which paces them by the interval.
 * Incoming messages cross from the link's callback through m_inbox. The 250 ms poll drives the
 * rest: it drops ended links, starts the waiting one and logs changes of the connection.
 */
#include "publish/StationPublisher.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/AlarmDesk.h"
#include "model/Station.h"
#include "platform/Clock.h"
#include "platform/PortProvider.h"
#include "publish/Payloads.h"
#include "publish/SecretStore.h"

namespace tvx {

namespace {

using namespace std::chrono_literals;

// A tick that comes a little early still publishes: the ticks are 100 ms apart.
constexpr auto kEarlyTolerance = 50ms;
// The limit given to a link that a new configuration replaces. The new link stays in
// m_pendingStart until the old one reports Off, so a longer limit can also delay the new
// connection.
constexpr auto kRetiredLinkLimit = 2000ms;

}  // namespace

StationPublisher::StationPublisher(Station& station, PortProvider& ports, Clock& clock,
                                   SecretStore& secrets)
    : m_station(station),
      m_ports(ports),
      m_clock(clock),
      m_secrets(secrets),
      m_records(kMaxPendingRecords,
                [this](std::vector<PendingRecord>& taken, std::uint64_t) { takePending(taken); }) {
    // From here to unsubscribe() in the destructor the feed may call this object, on the
    // acquisition thread too in the case of recordTaken().
    m_station.feed.subscribe(this);
    m_inbox->receiver = &m_poll;
    m_inbox->owner = this;
    m_poll.setInterval(250);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { pollLinkState(); });
    if (QCoreApplication::instance() != nullptr) m_poll.start();  // none in some benchmarks
}

StationPublisher::~StationPublisher() {
    {
        // The callback in startLink() posts while it holds this mutex. Once owner is null no new
        // call carrying this pointer can be queued, and a call already queued goes when its
        // receiver, m_poll, is destroyed.
        std::lock_guard lock(m_inbox->mutex);
        m_inbox->owner = nullptr;
    }
    m_station.feed.unsubscribe(this);
    m_linked = false;
    m_link.reset();  // orderly, without waiting for the queue
    m_retired.clear();
}

void StationPublisher::loadAndApply() {
    std::vector<std::string> problems;
    const PublishingConfig config =
        PublishingConfig::load(m_station.settings.DataFolder, &problems);
    // A file that cannot be read yields the defaults with publishing off, so apply() then ends a
    // running link as well. These lines tell the user why.
    for (const std::string& p : problems) m_station.eventLog.LogSystemEvent(p);
    apply(config);
}

std::string StationPublisher::endpoint() const {
    return m_config.host + ":" + std::to_string(m_config.port);
}

void StationPublisher::endLink() {
    if (m_link) {
        // It ends on its own thread; it is dropped once it has.
        m_link->requestStop(kRetiredLinkLimit);
        m_retired.push_back(std::move(m_link));
    }
    // The acquisition thread reads this flag instead of m_link, which belongs to the
    // user-interface thread.
    m_linked = false;
    m_waitingForPassword = false;
    // Settings still waiting for their turn belong to the link just ended. Left here, they would
    // start the next link with the old host and user.
    m_pendingStart.reset();
    // Makes a secret-store answer that is still due stale: a read begun under generation 3 finds 4
    // and does nothing.
    ++*m_generation;
}

// Ends in one of four ways: nothing changed, publishing off, prefix or station refused, or a new
// link that is started now or once the password has been read. A given password forces a new link
// even when the settings are equal.
void StationPublisher::apply(const PublishingConfig& config, std::optional<std::string> password) {
    // The same settings again (OK without a change) keep the connection as it is.
    if (m_link && !password && config == m_config) return;
    endLink();
    m_config = config;
    m_base = config.topicBase();
    m_notStarted.clear();
    // The logged state describes the previous link. Reset, it lets pollLinkState() report the new
    // link's first connection and first failure afresh.
    m_loggedStatus = LinkStatus::Off;
    m_loggedReason.clear();
    m_loggedConnections = 0;
    // With m_link null every publishing method returns early, so a disabled configuration needs no
    // other check.
    if (!config.enabled) return;
    if (auto problem = topicLevelProblem(config.topicPrefix, config.station)) {
        m_notStarted = *problem;
        m_station.eventLog.LogSystemEvent("Publishing not started: " + *problem);
        return;
    }
    // The queue exists at once: what happens while the password is read waits in it.
    m_link = std::make_unique<MqttLink>();
    m_linked = true;
    // Both calls fill the retained topics before the link is started, so the current state is
    // there to send without waiting for the next scan or alarm.
    publishInstruments();
    publishStandingAlarms();
    if (config.username.empty() || password) {
        // A password without a user name is not passed on.
        startLink(config.username.empty() ? std::nullopt : std::move(password));
        return;
    }
    m_waitingForPassword = true;
    // The answer may come after this object is gone. The weak pointer fails to lock once
    // m_generation is destroyed with the publisher, so the lambda must test it before it touches
    // any member; the number then tells whether another configuration came in between.
    std::weak_ptr<int> token = m_generation;
    const int generation = *m_generation;
    m_secrets.read(config.secretKey(), [this, token, generation](std::optional<std::string> secret,
                                                                 std::string error) {
        const auto alive = token.lock();
        if (!alive || *alive != generation) return;
        m_waitingForPassword = false;
        if (!secret) {
            m_station.eventLog.LogSystemEvent(
                error.empty()
                    ? "Publishing: no password stored for user " + m_config.username + " on " +
                          endpoint() + "; connecting without a password"
                    : "Publishing: the password of user " + m_config.username +
                          " cannot be read: " + error + "; connecting without a password");
        }
        // Runs without a secret too: the connection is then tried with the user name alone.
        startLink(std::move(secret));
    });
}

void StationPublisher::startLink(std::optional<std::string> password) {
    if (!m_link) return;
    LinkSettings s;
    s.host = m_config.host;
    s.port = m_config.port;
    // Shared by all publishers of the process, so each start gets a new number and thus a client
    // id of its own. A replaced link and its successor do not share a broker session.
    static unsigned links = 0;
    s.clientId = mqttClientId(QSysInfo::machineHostName().toStdString(), m_config.station,
                              static_cast<long>(::getpid()), ++links);
    s.username = m_config.username;
    s.password = std::move(password);
    s.tlsCaFile = m_config.tlsCaFile;
    s.statusTopic = m_base + "status";
    s.subscriptions = {m_base + "alarm/ack"};
    // The callback holds its own reference to the inbox, not to the publisher, so the mutex and
    // the owner pointer stay valid for as long as the link keeps the callback.
    s.onMessage = [inbox = m_inbox](const std::string&, std::string payload) {
        std::lock_guard lock(inbox->mutex);
        if (inbox->owner == nullptr) return;
        StationPublisher* owner = inbox->owner;
        // Queued to m_poll's thread because the acknowledgement uses the alarm desk and the event
        // log, which this class uses from the user-interface thread.
        QMetaObject::invokeMethod(
            inbox->receiver,
            [owner, payload = std::move(payload)] {
                owner->remoteAcknowledgementReceived(payload);
            },
            Qt::QueuedConnection);
    };
    // Parked first, then started if nothing is retiring; otherwise pollLinkState() tries again
    // every 250 ms.
    m_pendingStart = std::move(s);
    startPendingLink();
    m_station.eventLog.LogSystemEvent("Publishing to " + endpoint() +
                                      (m_config.tlsCaFile.empty() ? "" : " (TLS)") + " under " +
                                      m_base.substr(0, m_base.size() - 1));
}

void StationPublisher::startPendingLink() {
    // A link ending after a new configuration says "offline" last: the new one starts
    // after it, so that its "online" stands.
    if (!m_link || !m_pendingStart || !m_retired.empty()) return;
    m_link->start(std::move(*m_pendingStart));
    // Moving from an optional's value leaves the optional engaged. Without the reset the next poll
    // would start the link again with emptied settings.
    m_pendingStart.reset();
}

void StationPublisher::shutdown(std::chrono::milliseconds limit) {
    // Without the poll no waiting link is started any more while the program ends. m_link itself
    // is kept, so summary() can still read its counts afterwards.
    m_poll.stop();
    if (m_link) m_link->stop(limit);
    m_retired.clear();
}

LinkState StationPublisher::linkState() const {
    return m_link ? m_link->state() : LinkState{};
}

// The order of the tests matters: a link exists while the password is read and while an older link
// ends, but it has not been started, so those two cases are answered before its own state is
// asked.
std::string StationPublisher::stateText() const {
    if (!m_config.enabled) return "Off";
    if (!m_notStarted.empty()) return "Off: " + m_notStarted;
    if (m_waitingForPassword) return "Waiting for the password from the desktop's secret store";
    if (!m_link) return "Off";
    if (m_pendingStart) return "Waiting for the previous connection to end";
    const LinkState s = m_link->state();
    switch (s.status) {
        case LinkStatus::Connecting:
            return "Connecting to " + endpoint();
        case LinkStatus::Connected:
            return "Connected to " + endpoint();
        case LinkStatus::Retrying: {
            const auto left =
                std::chrono::duration<double>(s.nextAttempt - std::chrono::steady_clock::now())
                    .count();
            // Rounded up, so 3.2 s left reads "4 s"; an attempt already due reads "0 s" and not a
            // negative number.
            return "Retrying in " +
                   std::to_string(static_cast<long>(std::ceil(std::max(left, 0.0)))) +
                   " s: " + s.reason;
        }
        case LinkStatus::Off:
            break;
    }
    return "Off";
}

// Counts of the current link only: a new configuration begins with a new link.
std::string StationPublisher::summary() const {
    const LinkState s = linkState();
    return "published " + std::to_string(s.readingsSent) + " readings (" +
           std::to_string(s.readingsDropped) + " not sent), " + std::to_string(s.delivered) +
           " alarm and event messages delivered (" + std::to_string(s.dropped) + " dropped, " +
           std::to_string(s.queued) + " waiting)";
}

void StationPublisher::pollLinkState() {
    // Must come before startPendingLink(), which waits for an empty list: the new link then starts
    // in the same poll that finds the last old one ended.
    std::erase_if(m_retired,
                  [](const auto& link) { return link->state().status == LinkStatus::Off; });
    startPendingLink();
    if (!m_link || !m_link->started()) return;
    const LinkState s = m_link->state();
    // Compares the count of connections, not the status, so a connection made and lost between two
    // polls is still logged. Clearing the reason lets the same failure be logged again after it.
    if (s.connections > m_loggedConnections) {
        m_loggedConnections = s.connections;
        m_loggedReason.clear();
        m_station.eventLog.LogSystemEvent("Publishing: connected to " + endpoint());
    }
    // Retries that fail for the same reason give one line, not one per attempt.
    if (s.status == LinkStatus::Retrying && s.reason != m_loggedReason) {
        m_loggedReason = s.reason;
        m_station.eventLog.LogSystemEvent(
            (m_loggedStatus == LinkStatus::Connected
                 ? "Publishing: connection to " + endpoint() + " lost ("
                 : "Publishing: cannot connect to " + endpoint() + " (") +
            s.reason + "); retrying");
    }
    // Set last, because the text above depends on the status seen at the previous poll.
    m_loggedStatus = s.status;
}

void StationPublisher::publishInstruments() {
    // Before the first scan has ended nothing is known of the slots: what the broker keeps
    // from the last run stands until the scan has an answer.
    if (!m_link || !m_station.feed.instrumentsKnown()) return;
    const InstrumentRecords& r = m_station.records;
    const std::int64_t now = m_clock.wallClockMs();
    // Goes through all slots, not just the occupied ones, so that a slot emptied since the last
    // scan is cleared too. Topics count from 1: slot 0 is instrument/1.
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        const std::string topic = m_base + "instrument/" + std::to_string(slot + 1);
        const DeviceEEprom& e = r.eeprom[slot];
        if (slot >= r.table.InstrumentCount || e.TypeCode == 0) {
            // In MQTT an empty retained message removes what the broker keeps for the topic.
            m_link->setRetained(topic, std::string());
            continue;
        }
        InstrumentInfo info;
        info.timeMs = now;
        info.instrument = slot + 1;
        info.model = std::string(TypeName(e.TypeCode));
        info.serial = fixedText(e.SerialNumber, sizeof e.SerialNumber);
        info.comPort = r.table.ComPort[slot];
        info.device = m_ports.deviceName(info.comPort);
        info.channels = e.ChannelCount;
        info.firstChannel = r.devFile[slot].FirstChannel + 1;
        info.calibrationDate = fixedText(e.CalibDate, sizeof e.CalibDate);
        m_link->setRetained(topic, instrumentPayload(info));
    }
}

void StationPublisher::instrumentsChanged(InstrumentsChange change, int) {
    // A lost or returning Instrument stays in its slot: the retained topics stand.
    if (change == InstrumentsChange::Scanned || change == InstrumentsChange::Disconnected)
        publishInstruments();
}

void StationPublisher::acquisitionStarted() {
    // With no due time set, the first record of the new Acquisition is published at once.
    m_nextReadings.reset();
}

void StationPublisher::acquisitionStopped() {
    // Counted before the queue is cleared. A record stamped with the old number but pushed after
    // the clear is still recognised by takePending() and dropped.
    ++m_acquisitionRun;
    m_records.clear();
    m_nextReadings.reset();
}

bool StationPublisher::channelPublished(int slot, int channel) const {
    return channelInUse(m_station.records, slot, channel);
}

void StationPublisher::recordTaken(const FeedRecord& record) {
    // Only spares the hand-over when there is no link; takeReadings() checks m_link itself, so a
    // slightly old value does no harm.
    if (!m_linked.load(std::memory_order_relaxed)) return;
    m_records.push({record.display.readings, record.wallClockMs, m_acquisitionRun.load()});
}

void StationPublisher::takePending(std::vector<PendingRecord>& taken) {
    // Records of an Acquisition that has ended publish nothing; of the others, the newest
    // gives the readings (the alarms come from the alarm center, for every record).
    const unsigned run = m_acquisitionRun.load();
    std::erase_if(taken, [run](const PendingRecord& p) { return p.run != run; });
    if (taken.empty()) return;
    // When several records have piled up, the older ones are skipped: three waiting records give
    // at most one set of readings.
    takeReadings(taken.back().readings, taken.back().queuedAtMs);
}

void StationPublisher::alarmNews(const AlarmNews& news) {
    if (!m_link) return;
    std::string payload;
    switch (news.type) {
        case AlarmNews::Type::Acknowledged:
            payload = alarmAcknowledgementPayload(news);
            break;
        case AlarmNews::Type::Shelved:
        case AlarmNews::Type::Unshelved:
            payload = alarmShelvingPayload(news);
            break;
        default:
            payload = alarmPayload(news);
            break;
    }
    m_link->publishReliable({m_base + "alarm", std::move(payload)});
    // Every kind of news refreshes the list, acknowledgements and shelving included.
    publishStandingAlarms();
}

void StationPublisher::publishStandingAlarms() {
    // The newest list only: the link keeps one retained payload a topic, so a channel that
    // flaps costs the broker one message a send, not one per transition.
    if (!m_link) return;
    const AlarmDesk* desk = m_station.feed.alarmDesk();
    m_link->setRetained(m_base + "alarms/active",
                        standingAlarmsPayload(desk != nullptr ? desk->standingAlarms()
                                                              : std::vector<StandingAlarm>{}));
}

void StationPublisher::takeReadings(const ReadingsRecord& readings, std::int64_t queuedAtMs) {
    if (!m_link) return;
    const InstrumentRecords& r = m_station.records;

    const auto now = m_clock.now();
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(
            std::clamp(m_config.interval, kMinPublishInterval, kMaxPublishInterval)));
    // With the next time at 10.00 s, a record handled at 9.96 s counts as due, since 9.96 + 0.05
    // is past it; one at 9.90 s does not.
    bool readingsDue = !m_nextReadings || now + kEarlyTolerance >= *m_nextReadings;
    if (readingsDue) {
        // Steps from the planned time, not from now, so early or late records do not shift the
        // rhythm: with a 1 s interval, 10.00 is followed by 11.00 even when handled at 9.96. After
        // a hold-up until 12.50, 11.00 is already past, and the next time becomes 13.50 instead of
        // a burst to catch up.
        m_nextReadings = m_nextReadings ? *m_nextReadings + interval : now + interval;
        if (*m_nextReadings + kEarlyTolerance < now)
            m_nextReadings = now + interval;  // held up: start afresh
    }
    if (!readingsDue) return;

    // Each channel's alarm in its reading is the one the alarm center has decided.
    const AlarmDesk* desk = m_station.feed.alarmDesk();
    std::vector<OutgoingMessage> batch;
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            if (!channelPublished(slot, ch)) continue;
            ChannelReading c;
            // The time the record was taken, not the time it is sent, so a delay on the
            // user-interface thread does not falsify it.
            c.timeMs = queuedAtMs;
            c.channel = channelRef(r, slot, ch);
            // The values lie slot after slot, kChannelsPerInstrument to each, and count from 0,
            // while the alarm desk counts both slot and channel from 1.
            c.value = readings.values[slot * kChannelsPerInstrument + ch];
            const std::optional<AlarmKind> alarm =
                desk != nullptr ? desk->activeAlarm(slot + 1, ch + 1) : std::nullopt;
            c.alarm = alarm ? alarmSide(*alarm) : 0;
            batch.push_back(
                {m_base + "channel/" + std::to_string(c.channel.globalChannel), channelPayload(c)});
        }
    }
    if (!batch.empty()) m_link->publishReadings(std::move(batch));
}

void StationPublisher::eventLogged(const std::string& text) {
    if (m_link)
        m_link->publishReliable({m_base + "event", eventPayload(m_clock.wallClockMs(), text)});
}

void StationPublisher::refuseRemote(const std::string& why) {
    // A sender that repeats itself gives a line a minute, not one per message.
    const auto now = m_clock.now();
    // The minute runs from the last logged refusal, as quiet ones do not move m_lastRefusal; a
    // steady sender therefore still gets its line each minute. Refusals at 0, 10, 20 and 65 s give
    // lines at 0 and 65 s, the second adding "2 more".
    if (m_lastRefusal && now - *m_lastRefusal < std::chrono::minutes(1)) {
        ++m_quietRefusals;
        return;
    }
    m_lastRefusal = now;
    std::string text =
        "Publishing: an alarm acknowledgement on " + m_base + "alarm/ack was refused: " + why;
    if (m_quietRefusals > 0)
        text += " (" + std::to_string(m_quietRefusals) + " more refused in the last minute)";
    m_quietRefusals = 0;
    m_station.eventLog.LogSystemEvent(text);
}

void StationPublisher::remoteAcknowledgementReceived(const std::string& payload) {
    // Tested before the payload is parsed, so with the option off the content of a message has no
    // effect.
    if (!m_config.acceptRemoteAck) {
        refuseRemote("accept_remote_ack is not true in publishing.conf");
        return;
    }
    std::string error;
    std::optional<RemoteAcknowledgement> ack = parseRemoteAcknowledgement(payload, &error);
    if (!ack) {
        refuseRemote("the message is not understood (" + error + ")");
        return;
    }
    if (ack->by.empty()) ack->by = "plant (MQTT)";
    AlarmDesk* desk = m_station.feed.alarmDesk();
    // A missing desk counts as nothing acknowledged and so ends quietly below, as does a repeated
    // acknowledgement that finds nothing left.
    const int n = desk == nullptr ? 0
                  : ack->all      ? desk->acknowledgeAll(ack->by, AckSource::Remote)
                             : desk->acknowledgeChannel(ack->channel, ack->by, AckSource::Remote);
    if (n == 0) return;  // nothing to acknowledge: nothing to say
    m_station.eventLog.LogSystemEvent("Publishing: " + ack->by + " acknowledged " +
                                      (ack->all
                                           ? std::string("all alarms")
                                           : "the alarms of CH " + std::to_string(ack->channel)) +
                                      " over MQTT (" + std::to_string(n) + " acknowledged)");
}

}  // namespace tvx
