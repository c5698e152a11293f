/*
 * Turns entering alarms into desktop notifications over D-Bus and turns the user's clicks on them
 * back into acknowledgements or a request for the list. alarmEntered() gathers alarms in
 * m_pending, flush() sends them at a limited pace, and the asynchronous reply in send() records
 * the id the service gave. Two maps tie alarm keys to notification ids in both directions and have
 * to change together. Action signals, close signals and acknowledgements find their notification
 * through them.
 */
#include "alarms/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "alarms/AlarmCenter.h"

namespace tvx {

namespace {

// Which notification an alarm has: one per channel and kind of alarm.
int alarmKey(const AlarmEvent& e) {
    // Dividing the key by kAlarmKindCount gives the channel back, which onActionInvoked() relies
    // on. With a count of 4, for example, channel 12 and kind 2 give 50, and 50 / 4 is 12 again.
    return e.channel.globalChannel * kAlarmKindCount + static_cast<int>(e.kind);
}

}  // namespace

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAcknowledge = QStringLiteral("acknowledge");
const QString kDefault = QStringLiteral("default");
// Typed uchar so that QtDBus sends the urgency hint as a byte, the type the notification service
// expects.
constexpr uchar kUrgencyCritical = 2;

}  // namespace

DesktopNotifier::DesktopNotifier(AlarmCenter& center, Clock& clock, QDBusConnection bus,
                                 std::function<void(const std::string&)> problem)
    : m_center(center),
      m_clock(clock),
      m_bus(std::move(bus)),
      m_problem(std::move(problem)),
      m_flush(clock, *this, "notificationPace", [this] { flush(); }) {
    if (m_bus.isConnected()) {
        // With the service's name given, only signals of its owner come through.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }
    m_center.addListener(this);
}

DesktopNotifier::~DesktopNotifier() {
    // Unregistered first, so that no alarm can queue a new notification while the shown ones are
    // being withdrawn.
    m_center.removeListener(this);
    withdrawAll();
}

void DesktopNotifier::withdrawAll(std::chrono::milliseconds limit) {
    m_flush.stop();
    m_pending.reset();
    // With nothing shown or no bus there is nothing to close, and the blocking call below is
    // skipped.
    if (m_channelsOfId.empty() || !m_bus.isConnected()) {
        m_channelsOfId.clear();
        m_idOfChannel.clear();
        return;
    }
    for (const auto& [id, channels] : m_channelsOfId) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << id;
        m_bus.send(call);
    }
    m_channelsOfId.clear();
    m_idOfChannel.clear();
    // The bus keeps the order of one connection's messages: once the service answers this
    // call, it has taken every close before it.
    QDBusMessage ping = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("GetServerInformation"));
    (void)m_bus.call(ping, QDBus::Block, static_cast<int>(limit.count()));
}

void DesktopNotifier::unavailable(const QString& why) {
    // Said once per outage: a successful reply in send() clears the flag, so a later failure is
    // reported again.
    if (m_unavailableSaid) return;
    m_unavailableSaid = true;
    if (m_problem)
        m_problem("Desktop notifications are not available (" + why.toStdString() +
                  "); alarms are still listed, sounded and announced");
}

void DesktopNotifier::alarmEntered(const AlarmEvent& enter) {
    if (!m_center.config().notifications || enter.shelved) return;
    // A gathered alarm adds its key and raises the count, while the summary and body remain those
    // of the first one.
    if (m_pending) {
        ++m_pendingMore;
        m_pending->channels.push_back(alarmKey(enter));
    } else {
        m_pending = Pending{alarmSummary(enter), alarmBody(enter), {alarmKey(enter)}};
        m_pendingMore = 0;
    }
    const auto now = m_clock.now();
    // The first alarm goes out at once. With alarms at 0, 300 and 700 ms, the one at 0 is sent
    // immediately, the one at 300 waits for the timer set to 1000, and the one at 700 joins it, so
    // the second notification ends in "and 1 more".
    if (!m_lastSent || now - *m_lastSent >= kMinInterval) {
        flush();
    } else if (!m_flush.isActive()) {
        m_flush.startAt(*m_lastSent + kMinInterval);
    }
}

void DesktopNotifier::flush() {
    if (!m_pending) return;
    Pending p = std::move(*m_pending);
    // Moving from an optional leaves it engaged, so it needs the reset before the next alarm can
    // start a new batch.
    m_pending.reset();
    if (m_pendingMore > 0) p.summary += " and " + std::to_string(m_pendingMore) + " more";
    m_pendingMore = 0;
    // Taken at sending, not at delivery, so a slow or failing service does not change the pace.
    m_lastSent = m_clock.now();
    send(p);
}

void DesktopNotifier::send(const Pending& p) {
    if (!m_bus.isConnected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    // Zero asks the service for a new notification; a known id asks it to replace that one in
    // place.
    uint replaces = 0;
    if (const auto it = m_idOfChannel.find(p.channels.front()); it != m_idOfChannel.end())
        replaces = it->second;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
    hints.insert(QStringLiteral("category"), QStringLiteral("device.error"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("termivox"));
    // The actions are pairs of key and label; the key is what comes back in onActionInvoked().
    call << QStringLiteral("Termivox") << replaces << QStringLiteral("termivox")
         << QString::fromStdString(p.summary) << QString::fromStdString(p.body)
         << QStringList{kDefault, tr("Show alarms"), kAcknowledge, tr("Acknowledge")} << hints
         << 0;  // never expires by itself
    ++m_sent;
    // The watcher is a child of this object, so a reply that comes after the notifier is destroyed
    // never reaches the lambda.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const std::vector<int> channels = p.channels;
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, channels, replaces](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                unavailable(reply.error().name() + QStringLiteral(": ") + reply.error().message());
                return;
            }
            m_unavailableSaid = false;
            ++m_delivered;
            const uint id = reply.value();
            // The service may answer with a new id instead of the replaced one, and the old id
            // then no longer stands for these alarms.
            if (replaces != 0 && replaces != id) forget(replaces);
            for (int channel : channels) {
                // An alarm belongs to one notification at a time. If its key moves from id 7 to id
                // 9, it has to leave the set of 7, or an action on 7 would still acknowledge it.
                if (const auto old = m_idOfChannel.find(channel);
                    old != m_idOfChannel.end() && old->second != id)
                    m_channelsOfId[old->second].erase(channel);
                m_idOfChannel[channel] = id;
                m_channelsOfId[id].insert(channel);
            }
            emit notificationShown(id);
        });
}

void DesktopNotifier::forget(uint id) {
    const auto it = m_channelsOfId.find(id);
    if (it == m_channelsOfId.end()) return;
    for (int channel : it->second) {
        const auto c = m_idOfChannel.find(channel);
        // Only keys that still point to this id are dropped; one that has moved to a newer
        // notification keeps its entry.
        if (c != m_idOfChannel.end() && c->second == id) m_idOfChannel.erase(c);
    }
    m_channelsOfId.erase(it);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    const auto it = m_channelsOfId.find(id);
    if (it == m_channelsOfId.end()) return;  // not one of ours
    if (action == kDefault) {
        emit listRequested();
        return;
    }
    if (action != kAcknowledge) return;
    // Copied because acknowledging can lead to alarmAcknowledged(), where forget() erases the very
    // set being walked.
    const std::set<int> alarms = it->second;
    for (int key : alarms)
        (void)m_center.acknowledgeChannel(key / kAlarmKindCount, m_center.userName(),
                                          AckSource::Local);
}

void DesktopNotifier::onNotificationClosed(uint id, uint) {
    // Runs for whatever reason the service gives; for an id already forgotten, or one of another
    // program, forget() does nothing.
    forget(id);
}

void DesktopNotifier::alarmAcknowledged(const AlarmEvent& enter, AckSource) {
    const auto it = m_idOfChannel.find(alarmKey(enter));
    if (it == m_idOfChannel.end()) return;
    const uint id = it->second;
    // Forgotten before the close request goes out, so the closed signal that answers it finds
    // nothing left to do.
    forget(id);
    if (!m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call);
}

}  // namespace tvx
