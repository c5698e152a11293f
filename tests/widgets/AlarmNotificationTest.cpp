// Desktop notifications of alarms against a real notification daemon: dunst on an Xvfb
// display and a private session bus (dbus-daemon), printing every notification it gets.
// Checked: summary, body and urgency as dunst received them, one notification per channel
// (replaced, not stacked), at most one a second ("... and N more", seconds of the rig's
// virtual clock), the "Acknowledge" action chosen in dunst's own menu acknowledging the alarm
// in the program, and a bus without a notification service.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AlarmRig.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "alarms/DesktopNotifier.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::AlarmRig;
using test::waitFor;
using test::wakeClockTimer;

std::string notifierText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int notifierCount(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A session bus's configuration that listens on `socket` and starts no service by itself.
void writeBusConfig(const std::string& path, const std::string& socket) {
    std::ofstream(path) << "<busconfig>\n<type>session</type>\n<listen>unix:path=" << socket
                        << "</listen>\n<policy context=\"default\">\n<allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n"
                           "</policy>\n</busconfig>\n";
}

// A private session bus, an X display and, when asked, dunst on them.
class NotificationDesk {
  public:
    explicit NotificationDesk(bool daemon) {
        busAddress = "unix:path=" + (dir.path() / "bus").string();
        // A session bus of its own that starts no service by itself: the daemon is the
        // test's.
        const std::string config = (dir.path() / "bus.conf").string();
        writeBusConfig(config, (dir.path() / "bus").string());
        ok = bus.start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config}, {},
                       (dir.path() / "dbus.out").string(), (dir.path() / "dbus.err").string());
        for (int i = 0; i < 100 && !std::filesystem::exists(dir.path() / "bus"); ++i)
            std::this_thread::sleep_for(20ms);
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(busAddress), QStringLiteral("alarms-test-%1").arg(++s_count)));
        ok = ok && connection->isConnected();
        if (!daemon || !ok) return;
        display = ":" + std::to_string(300 + ::getpid() % 600);
        ok = xvfb.start(
            {"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
            (dir.path() / "xvfb.out").string(), (dir.path() / "xvfb.err").string());
        const std::string menu = (dir.path() / "menu.sh").string();
        // dunst's context menu: the line of the "Acknowledge" action is chosen.
        std::ofstream(menu) << "#!/bin/sh\ngrep -m1 '^#Acknowledge '\n";
        std::filesystem::permissions(menu, std::filesystem::perms::owner_all);
        std::ofstream(dir.path() / "dunstrc") << "[global]\n    dmenu = " << menu << "\n";
        std::this_thread::sleep_for(300ms);
        ok = ok &&
             dunst.start({"/usr/bin/dunst", "-config", (dir.path() / "dunstrc").string(), "-print"},
                         environment(), printed().string(), (dir.path() / "dunst.err").string());
        ok = ok && waitFor(
                       [this] {
                           return connection->interface()->isServiceRegistered(
                               QStringLiteral("org.freedesktop.Notifications"));
                       },
                       10000);
    }
    ~NotificationDesk() {
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("alarms-test-%1").arg(s_count));
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
    }
    [[nodiscard]] std::filesystem::path printed() const { return dir.path() / "dunst.out"; }
    [[nodiscard]] std::string received() const { return notifierText(printed()); }
    // Opens dunst's context menu, whose chooser takes the "Acknowledge" line.
    void chooseAcknowledge() {
        test::ChildProcess ctl;
        ASSERT_TRUE(ctl.start({"/usr/bin/dunstctl", "context"}, environment()));
        ASSERT_TRUE(ctl.wait(10s).has_value());
    }

    test::TempDir dir;
    test::ChildProcess bus, xvfb, dunst;
    std::string busAddress, display;
    std::unique_ptr<QDBusConnection> connection;
    bool ok = false;
    static inline int s_count = 0;
};

TEST(AlarmNotificationTest, aDaemonGetsOneCriticalNotificationPerChannelAndItsActionAcknowledges) {
    NotificationDesk desk(true);
    ASSERT_TRUE(desk.ok) << desk.received();
    AlarmRig rig;
    std::vector<std::string> problems;
    DesktopNotifier notifier(rig.center, rig.clock, *desk.connection,
                             [&problems](const std::string& p) { problems.push_back(p); });
    std::vector<uint> ids;
    QObject::connect(&notifier, &DesktopNotifier::notificationShown,
                     [&ids](uint id) { ids.push_back(id); });
    rig.start();
    rig.tick({{2, 251.34f}});
    ASSERT_TRUE(waitFor([&] { return ids.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return notifierCount(desk.received(), "\tid: ") == 1; }));
    std::string got = desk.received();
    EXPECT_NE(got.find("summary: 'High alarm: CH 3 Top oil 251.3 \u00b0C'"), std::string::npos)
        << got;
    EXPECT_NE(got.find("urgency: CRITICAL"), std::string::npos) << got;
    EXPECT_NE(got.find("body: 'Above 250.0 \u00b0C since "), std::string::npos) << got;
    EXPECT_NE(got.find("\"acknowledge\": \"Acknowledge\""), std::string::npos) << got;
    EXPECT_NE(got.find("appname: 'Termivox'"), std::string::npos) << got;

    // The channel flaps: its notification is replaced (the same id), not stacked, a second
    // after the first.
    rig.tick({{2, 20.0f}});
    rig.tick({{2, 252.0f}});
    rig.clock.advance(999ms);
    wakeClockTimer(notifier, "notificationPace");
    EXPECT_EQ(notifier.sent(), 1);
    rig.clock.advance(1ms);
    ASSERT_TRUE(wakeClockTimer(notifier, "notificationPace"));
    EXPECT_EQ(notifier.sent(), 2);
    ASSERT_TRUE(waitFor([&] { return ids.size() == 2; }, 4000));
    EXPECT_EQ(ids[1], ids[0]);
    ASSERT_TRUE(waitFor([&] { return notifierCount(desk.received(), "\tid: ") == 2; }));
    EXPECT_EQ(notifierCount(desk.received(), "\tid: " + std::to_string(ids[0]) + "\n"), 2);

    // Three channels at once, within the second: gathered into one, at the second's end.
    rig.tick({{2, 252.0f}, {0, 260.0f}, {1, 261.0f}, {3, 262.0f}});
    EXPECT_EQ(notifier.sent(), 2);
    rig.clock.advance(1s);
    ASSERT_TRUE(wakeClockTimer(notifier, "notificationPace"));
    EXPECT_EQ(notifier.sent(), 3);
    ASSERT_TRUE(waitFor([&] { return ids.size() == 3; }, 4000));
    ASSERT_TRUE(waitFor([&] { return notifierCount(desk.received(), "\tid: ") == 3; }));
    EXPECT_NE(
        desk.received().find("summary: 'High alarm: CH 1 Winding A 260.0 \u00b0C and 2 more'"),
        std::string::npos)
        << desk.received();

    // "Acknowledge" chosen in the daemon's menu: the alarm is acknowledged in the program.
    desk.chooseAcknowledge();
    ASSERT_TRUE(waitFor([&] { return rig.center.unacknowledgedCount() < 5; }, 5000));
    EXPECT_TRUE(problems.empty());
    int acknowledged = 0;
    for (const AlarmEvent& e : rig.center.events())
        if (e.type == AlarmEventType::Enter && e.acknowledged) {
            ++acknowledged;
            EXPECT_EQ(e.acknowledgedBy, "alice");
        }
    EXPECT_GE(acknowledged, 1);
    EXPECT_NE(rig.alarmLog().find("acknowledged by alice"), std::string::npos);
}

TEST(AlarmNotificationTest, noNotificationServiceIsOneEventLineAndTheAlarmsGoOn) {
    NotificationDesk desk(false);
    ASSERT_TRUE(desk.ok);
    AlarmRig rig;
    std::vector<std::string> problems;
    DesktopNotifier notifier(rig.center, rig.clock, *desk.connection,
                             [&problems](const std::string& p) { problems.push_back(p); });
    rig.start();
    rig.tick({{0, 260.0f}});
    ASSERT_TRUE(waitFor([&] { return !problems.empty(); }, 10000));
    rig.tick({{0, 20.0f}});
    rig.tick({{0, 260.0f}});
    rig.clock.advance(DesktopNotifier::kMinInterval);
    ASSERT_TRUE(wakeClockTimer(notifier, "notificationPace"));
    EXPECT_EQ(notifier.sent(), 2);
    // A call that waits for its answer on the same connection: the bus answered the second
    // notification before it, and the event loop hands that answer to the notifier.
    (void)desk.connection->interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));
    QCoreApplication::processEvents();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Desktop notifications are not available (org.freedesktop.DBus."
                                "Error.ServiceUnknown: ",
                                0),
              0u)
        << problems[0];
    EXPECT_NE(problems[0].find("); alarms are still listed, sounded and announced"),
              std::string::npos);
    EXPECT_EQ(rig.center.events().size(), 3u);
}

}  // namespace
}  // namespace tvx
