#pragma once
// Desktop notifications of alarms entering, through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus, QtDBus): urgency critical, summary
// "High alarm: CH 12 Top oil 251.3 °C", actions "Acknowledge" (acknowledges the alarm in
// the program) and the default one (asks for the alarm list).
//
// One notification per channel at a time: a channel entering again replaces its own
// notification instead of stacking another. At most one notification a second overall
// (seconds of `clock`): alarms entering meanwhile are gathered into the next one, "... and
// N more". An acknowledged alarm's notification is closed. No notification service (or no
// session bus): one event line, and the alarms go on everywhere else.
//
// Every call to the service is asynchronous: the user-interface thread never waits for
// it. Only the service's owner is listened to for action and close signals. User-interface
// thread only; the center and the clock must outlive the notifier.

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alarms/AlarmListener.h"
#include "platform/ClockTimer.h"

namespace tvx {

class AlarmCenter;

class DesktopNotifier final : public QObject, public AlarmListener {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kMinInterval{1000};

    // `problem` takes the event line of an unavailable service.
    DesktopNotifier(AlarmCenter& center, Clock& clock, QDBusConnection bus,
                    std::function<void(const std::string&)> problem);
    ~DesktopNotifier() override;

    // Notifications sent, and answered with an id by the service.
    [[nodiscard]] int sent() const { return m_sent; }
    [[nodiscard]] int delivered() const { return m_delivered; }

    // Closes every notification of this notifier and waits (at most `limit`) until the
    // service has taken the requests. For the end of the program; the destructor calls it.
    void withdrawAll(std::chrono::milliseconds limit = std::chrono::milliseconds(500));
    // Notifications shown and not closed.
    [[nodiscard]] std::size_t shown() const { return m_channelsOfId.size(); }

    // AlarmListener.
    void alarmEntered(const AlarmEvent& enter) override;
    void alarmAcknowledged(const AlarmEvent& enter, AckSource source) override;

  signals:
    // The user chose a notification itself (its default action): show the alarm list.
    void listRequested();
    // The service answered a notification (for the tests).
    void notificationShown(uint id);

  private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

  private:
    struct Pending {
        std::string summary;
        std::string body;
        // The alarms (a key per channel and kind); the first one's notification is replaced.
        std::vector<int> channels;
    };
    void flush();
    void send(const Pending& p);
    void forget(uint id);
    void unavailable(const QString& why);

    AlarmCenter& m_center;
    Clock& m_clock;
    QDBusConnection m_bus;
    std::function<void(const std::string&)> m_problem;
    ClockTimer m_flush;  // "notificationPace"
    std::optional<Clock::TimePoint> m_lastSent;
    std::optional<Pending> m_pending;
    int m_pendingMore = 0;
    std::map<int, uint> m_idOfChannel;
    std::map<uint, std::set<int>> m_channelsOfId;
    bool m_unavailableSaid = false;
    int m_sent = 0;
    int m_delivered = 0;
};

}  // namespace tvx
