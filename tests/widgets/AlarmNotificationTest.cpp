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
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AlarmRig.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "alarms/AlarmLinePrinter.h"
#include "alarms/AlarmSound.h"
#include "alarms/DesktopNotifier.h"
#include "alarms/SoundPlayer.h"
#include "alarms/widgets/AlarmAnnouncer.h"
#include "alarms/widgets/AlarmButton.h"
#include "alarms/widgets/AlarmListModel.h"
#include "model/FeedSubscriber.h"
#include "publish/Payloads.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::AlarmRig;
using test::waitFor;
using test::wakeClockTimer;

// Reads the file afresh on each call, so polling it follows a process that is still writing. A
// file that does not exist yet gives an empty string, not an error.
std::string notifierText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of alarms.log.
std::vector<std::string> alarmLogLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Searching goes on one character after each hit. For dunst's output the part "\tid: " serves as
// the marker of one printed notification.
int notifierCount(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A session bus's configuration that listens on `socket` and starts no service by itself.
void writeBusConfig(const std::string& path, const std::string& socket) {
    // The stream is a temporary, closed at the end of the statement, so the configuration is
    // complete on disk before the bus is started with it. Allowing any name to be owned is what
    // lets dunst claim the notification service name.
    std::ofstream(path) << "<busconfig>\n<type>session</type>\n<listen>unix:path=" << socket
                        << "</listen>\n<policy context=\"default\">\n<allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n"
                           "</policy>\n</busconfig>\n";
}

// A private session bus, an X display and, when asked, dunst on them.
class NotificationDesk {
  public:
    // Brings the pieces up in the order they depend on each other: bus, connection, display,
    // dunst. A failure does not throw but ends in `ok` being false, so a test must assert `ok`
    // before using the desk. Without `daemon` it stops after the connection.
    explicit NotificationDesk(bool daemon) {
        busAddress = "unix:path=" + (dir.path() / "bus").string();
        // A session bus of its own that starts no service by itself: the daemon is the
        // test's.
        const std::string config = (dir.path() / "bus.conf").string();
        writeBusConfig(config, (dir.path() / "bus").string());
        // --nofork keeps the bus in the process that was started, so `bus` stands for the bus
        // itself and not for a launcher that has already exited.
        ok = bus.start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config}, {},
                       (dir.path() / "dbus.out").string(), (dir.path() / "dbus.err").string());
        // The socket file appears only once the bus listens, and connecting earlier would fail.
        // The loop gives up after 100 polls of 20 ms, about 2 s, and the connection check below
        // then clears `ok`.
        for (int i = 0; i < 100 && !std::filesystem::exists(dir.path() / "bus"); ++i)
            std::this_thread::sleep_for(20ms);
        // Qt keeps connections by name and hands back the existing one when a name is reused, so
        // each desk takes a new number. With a repeated name a second desk could get the first
        // desk's connection.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(busAddress), QStringLiteral("alarms-test-%1").arg(++s_count)));
        ok = ok && connection->isConnected();
        // Here `ok` speaks for the bus alone, and `display` stays empty because nothing without
        // dunst needs it.
        if (!daemon || !ok) return;
        // Gives a display from :300 to :899 that depends on the process, so test processes running
        // side by side rarely meet. Process 12345, for example, gets 12345 % 600 = 345 and so
        // :645.
        display = ":" + std::to_string(300 + ::getpid() % 600);
        ok = xvfb.start(
            {"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
            (dir.path() / "xvfb.out").string(), (dir.path() / "xvfb.err").string());
        const std::string menu = (dir.path() / "menu.sh").string();
        // dunst's context menu: the line of the "Acknowledge" action is chosen.
        std::ofstream(menu) << "#!/bin/sh\ngrep -m1 '^#Acknowledge '\n";
        // dunst runs the script as a program, feeds it the menu on standard input and takes the
        // printed line as the choice, so the file needs its execute permission. With several
        // notifications on display, grep -m1 picks the first matching line only.
        std::filesystem::permissions(menu, std::filesystem::perms::owner_all);
        std::ofstream(dir.path() / "dunstrc") << "[global]\n    dmenu = " << menu << "\n";
        // dunst connects to the display as it starts, so Xvfb gets a moment to begin accepting
        // clients.
        std::this_thread::sleep_for(300ms);
        // With -print dunst writes what it receives to standard output, which goes to the file
        // that received() reads.
        ok = ok &&
             dunst.start({"/usr/bin/dunst", "-config", (dir.path() / "dunstrc").string(), "-print"},
                         environment(), printed().string(), (dir.path() / "dunst.err").string());
        // A running process is not yet a service. Until dunst owns this name on the bus, which
        // starts nothing by itself, a notification would be answered with an error.
        ok = ok && waitFor(
                       [this] {
                           return connection->interface()->isServiceRegistered(
                               QStringLiteral("org.freedesktop.Notifications"));
                       },
                       10000);
    }
    ~NotificationDesk() {
        // Our handle goes first, then Qt's own reference under the same name; without the second
        // call Qt would keep the named connection open. `s_count` still holds this desk's number
        // as long as desks live one after another.
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("alarms-test-%1").arg(s_count));
    }

    // Both dunst and dunstctl are started with this, so they meet on the private bus and display
    // and not on those of the user's session.
    [[nodiscard]] std::vector<std::string> environment() const {
        return {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
    }
    [[nodiscard]] std::filesystem::path printed() const { return dir.path() / "dunst.out"; }
    [[nodiscard]] std::string received() const { return notifierText(printed()); }
    // Opens dunst's context menu, whose chooser takes the "Acknowledge" line.
    void chooseAcknowledge() {
        // dunstctl only passes the request on to dunst. The choice comes back to the program later
        // over the bus, so the caller has to wait for its effect.
        test::ChildProcess ctl;
        ASSERT_TRUE(ctl.start({"/usr/bin/dunstctl", "context"}, environment()));
        ASSERT_TRUE(ctl.wait(10s).has_value());
    }

    // Members are destroyed in reverse order: dunst, Xvfb, the bus, and the directory with their
    // socket, configuration and output files last. Keep `dir` first.
    test::TempDir dir;
    test::ChildProcess bus, xvfb, dunst;
    std::string busAddress, display;
    // A pointer, because QDBusConnection has no default constructor and can be made only once the
    // bus is listening.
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
    // Readings are given by zero-based index, so 2 is CH 3. The value 251.34 lies above the 250.0
    // limit and is shown with one decimal, as 251.3.
    rig.tick({{2, 251.34f}});
    ASSERT_TRUE(waitFor([&] { return ids.size() == 1; }));
    // The id comes back over the bus while the text comes through a file written by another
    // process, so the one does not prove the other has arrived. Each needs its own wait.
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
    // The newline closes the number, so that id 1 is not also found in id 12. Two hits mean that
    // dunst printed the same id twice.
    EXPECT_EQ(notifierCount(desk.received(), "\tid: " + std::to_string(ids[0]) + "\n"), 2);

    // Three channels at once, within the second: gathered into one, at the second's end.
    rig.tick({{2, 252.0f}, {0, 260.0f}, {1, 261.0f}, {3, 262.0f}});
    // CH 3 stays at 252.0 and is already in alarm, so only CH 1, 2 and 4 are new. They are held
    // back, which is why the summary below names CH 1 "and 2 more".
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
    // Five entries are unacknowledged by now: CH 3 twice, since its leaving acknowledged nothing,
    // and one each for CH 1, 2 and 4. Any count below 5 shows that the action arrived.
    ASSERT_TRUE(waitFor([&] { return rig.center.unacknowledgedCount() < 5; }, 5000));
    EXPECT_TRUE(problems.empty());
    int acknowledged = 0;
    for (const AlarmEvent& e : rig.center.events())
        if (e.type == AlarmEventType::Enter && e.acknowledged) {
            ++acknowledged;
            EXPECT_EQ(e.acknowledgedBy, "alice");
        }
    // The exact number is left open because it depends on which notification's line came first in
    // dunst's menu.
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
    // A second entry causes a second attempt. sent() reaches 2 although no service took either
    // notification, so it counts attempts and not deliveries.
    rig.tick({{0, 260.0f}});
    rig.clock.advance(DesktopNotifier::kMinInterval);
    ASSERT_TRUE(wakeClockTimer(notifier, "notificationPace"));
    EXPECT_EQ(notifier.sent(), 2);
    // A call that waits for its answer on the same connection: the bus answered the second
    // notification before it, and the event loop hands that answer to the notifier.
    (void)desk.connection->interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));
    QCoreApplication::processEvents();
    // The second refusal has been handed over by now, so a size of 1 shows that it was not
    // reported again. Checked before the event loop ran, this would prove nothing.
    ASSERT_EQ(problems.size(), 1u);
    // rfind from position 0 is a prefix test. The bus's own wording after the error name is left
    // out of the comparison, and the sentence's end is checked separately.
    EXPECT_EQ(problems[0].rfind("Desktop notifications are not available (org.freedesktop.DBus."
                                "Error.ServiceUnknown: ",
                                0),
              0u)
        << problems[0];
    EXPECT_NE(problems[0].find("); alarms are still listed, sounded and announced"),
              std::string::npos);
    // The failed notifications cost no alarm events: entered, left, entered.
    EXPECT_EQ(rig.center.events().size(), 3u);
}

// ---- One alarm state everywhere -----------------------------------------------------------

// What an outlet tells, in one shape: "+high", "+fault:silent", "-high:back in range",
// "+high shelved", "ack high", "shelved", "unshelved".
std::string describeEvent(const AlarmEvent& e) {
    std::string s =
        std::string(e.type == AlarmEventType::Enter ? "+" : "-") + alarmKindName(e.kind);
    // The cause is added to a fault's entry only; its leaving carries the reason instead, as in
    // "-fault:readings back".
    if (e.type == AlarmEventType::Enter && e.kind == AlarmKind::Fault)
        s += ":" + faultCauseText(e.cause, e.channel.instrument);
    if (e.type == AlarmEventType::Leave) s += std::string(":") + leaveReasonText(e.reason);
    return s + (e.shelved ? " shelved" : "");
}

// An alarms.log line or a printed line, in that shape (every line of the script is CH 3).
std::string describeLine(const std::string& line) {
    static const std::pair<const char*, const char*> kinds[] = {{"High alarm", "high"},
                                                                {"Low alarm", "low"},
                                                                {"Sensor fault", "fault"},
                                                                {"Rise alarm", "rise"}};
    // The leading space matters: " shelved by alice" does not match inside "unshelved by alice",
    // which the next test takes. Shelving lines name no alarm kind, so they are settled before the
    // table is searched.
    if (line.find(" shelved by alice") != std::string::npos) return "shelved";
    if (line.find("Shelving of CH 3") != std::string::npos ||
        line.find(" unshelved by ") != std::string::npos)
        return "unshelved";
    for (const auto& [text, kind] : kinds) {
        const std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + std::strlen(text));
        const std::string shelved = rest.find("[shelved]") != std::string::npos ? " shelved" : "";
        if (rest.starts_with(" acknowledged by alice")) return std::string("ack ") + kind;
        if (rest.starts_with(" entered: ")) {
            std::string s = std::string("+") + kind;
            if (std::string(kind) == "fault") {
                // "Top oil " is 8 characters long, so `from` points at the cause, which runs up to
                // the next " (". A line containing "Top oil silent (" yields "silent".
                const std::size_t from = rest.find("Top oil ") + 8;
                s += ":" + rest.substr(from, rest.find(" (", from) - from);
            }
            return s + shelved;
        }
        if (rest.starts_with(" left (")) {
            // 7 is the length of " left (", so the reason is what stands before the closing
            // bracket: " left (back in range)" gives "back in range".
            const std::size_t from = 7;
            return std::string("-") + kind + ":" + rest.substr(from, rest.find(')') - from) +
                   shelved;
        }
    }
    // An unrecognised line matches no expected shape, and the comparison that fails shows it in
    // full.
    return "? " + line;
}

// The published alarm message of a news, in that shape.
std::string describePayload(const AlarmNews& n) {
    std::string payload;
    // Uses the program's own payload functions and parses their text back, so the comparison
    // covers what a receiver of the message would read.
    switch (n.type) {
        case AlarmNews::Type::Acknowledged:
            payload = alarmAcknowledgementPayload(n);
            break;
        case AlarmNews::Type::Shelved:
        case AlarmNews::Type::Unshelved:
            payload = alarmShelvingPayload(n);
            break;
        default:
            payload = alarmPayload(n);
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
    // Acknowledgements and shelvings carry a word as their state, entries and leavings a number.
    // Both become a string here; below, "0" means left and any other number entered.
    const std::string state = o.value("state").isString()
                                  ? o.value("state").toString().toStdString()
                                  : std::to_string(o.value("state").toInt());
    const std::string kind = o.value("kind").toString().toStdString();
    if (state == "shelved" || state == "unshelved") return state;
    if (state == "acknowledged") return "ack " + kind;
    const std::string shelved = o.value("shelved").toBool() ? " shelved" : "";
    if (state != "0") {
        std::string s = "+" + kind;
        if (kind == "fault") s += ":" + o.value("cause").toString().toStdString();
        return s + shelved;
    }
    return "-" + kind + ":" + o.value("reason").toString().toStdString() + shelved;
}

// What the feed's outlets (publishing, a SCADA link) are told.
class NewsRecorder final : public FeedSubscriber {
  public:
    void alarmNews(const AlarmNews& news) override { told.push_back(news); }
    std::vector<AlarmNews> told;
};

class CountingSoundPlayer final : public SoundPlayer {
  public:
    void play(const std::vector<std::string>&, const std::string&,
              std::function<void(const std::string&)> done) override {
        ++played;
        // Reports completion at once, so no sound is still playing when the next one is due.
        if (done) done({});
    }
    int played = 0;
};

// Every outlet of one AlarmRig, the notifications going to dunst.
struct Outlets {
    explicit Outlets(NotificationDesk& desk)
        : notifier(rig.center, rig.clock, *desk.connection, {}),
          sound(rig.center, player, {}, std::chrono::hours(1)),
          printer([this](const std::string& line) { printed.push_back(line); }) {
        // These three belong to `host` as their Qt parent, which deletes them; the pointers in
        // this struct are for access only.
        banner = new AlarmAnnouncer(rig.center, rig.clock, &host);
        button = new AlarmButton(rig.center, rig.clock, &host);
        list = new AlarmListModel(rig.center, rig.clock, &host);
        rig.center.addListener(&printer);
        rig.station.feed.subscribe(&news);
        host.show();
    }
    // The printer and the news recorder are destroyed before the rig, so they must be taken off
    // its lists first, or it would keep pointers to dead objects.
    ~Outlets() {
        rig.station.feed.unsubscribe(&news);
        rig.center.removeListener(&printer);
    }
    // `n` ticks 0.1 s apart with CH 3 reading `value(i)`.
    void ticks(int n, const std::function<float(int)>& value) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the reading is fed, so each reading has a time of its own;
            // 120 ticks cover 12 s.
            rig.clock.advance(100ms);
            rig.tick({{2, value(i)}});
        }
    }
    // A second passes: every pace has shown what it holds.
    void settle() {
        rig.clock.advance(1100ms);
        // Each timer name is tried on each object, which saves knowing whose is whose. A try that
        // finds no such timer is expected, so the result is ignored.
        QObject* paced[] = {&notifier, banner, button, list};
        for (QObject* o : paced)
            for (const char* name :
                 {"notificationPace", "alarmBannerPace", "alarmButtonPace", "alarmListPace"})
                (void)wakeClockTimer(*o, name);
    }

    // The order carries lifetimes: the rig outlives everything that refers to its center, and the
    // player and `printed` outlive the sound and the printer that use them.
    AlarmRig rig;
    QWidget host;
    DesktopNotifier notifier;
    CountingSoundPlayer player;
    AlarmSound sound;
    std::vector<std::string> printed;
    AlarmLinePrinter printer;
    NewsRecorder news;
    AlarmAnnouncer* banner = nullptr;
    AlarmButton* button = nullptr;
    AlarmListModel* list = nullptr;
};

// Steps build on one another: each starts from the alarms, shelving and counts the previous one
// left, so they cannot be reordered or run alone.
struct OutletStep {
    const char* name;
    std::function<void(Outlets&)> play;
    // Everything that happened, in order; the list holds the alarms' own events (not the
    // acknowledgements and shelvings).
    std::vector<std::string> happened;
    std::vector<std::string> notified;  // summaries the daemon got
    int sounds;
    AlarmAnnouncer::Tone banner;
    // The number counts unacknowledged entries, including those that have left or are shelved; the
    // second line names the kinds active now.
    const char* button;
};

TEST(AlarmOutletsTest, aScriptedStreamGivesTheSameTransitionsToEveryOutlet) {
    NotificationDesk desk(true);
    ASSERT_TRUE(desk.ok) << desk.received();
    Outlets out(desk);
    AlarmConfig config;
    // Channels are keyed by their number here, so 3 is the channel that ticks() feeds as index 2.
    // The rise step climbs 0.02 °C per 0.1 s tick, which is 12 °C/min and well above the limit of
    // 5.
    config.channels[3] = AlarmTiming{0.0, 0.0, 5.0, 10.0};  // a rise of 5 °/min over 10 s
    out.rig.center.setConfig(config);
    out.rig.start();
    // The value is captured by copy, so the returned function stays valid after this call.
    const auto constant = [](float v) { return [v](int) { return v; }; };
    using Tone = AlarmAnnouncer::Tone;
    const std::vector<OutletStep> steps = {
        {"enter",
         [&](Outlets& o) { o.ticks(1, constant(260.0f)); },
         {"+high"},
         {"High alarm: CH 3 Top oil 260.0 \u00b0C"},
         1,
         Tone::Active,
         "Alarms: 1\nHIGH"},
        {"flap",
         [&](Outlets& o) {
             // 249.0 is just under the limit and ends the alarm, 251.0 starts a new one. Both fall
             // within one pace, so the daemon hears only of the new entry.
             o.ticks(1, constant(249.0f));
             o.ticks(1, constant(251.0f));
         },
         {"-high:back in range", "+high"},
         {"High alarm: CH 3 Top oil 251.0 \u00b0C"},
         1,
         Tone::Active,
         "Alarms: 2\nHIGH"},
        {"silentWhileHigh",
         [&](Outlets& o) { o.ticks(3, constant(kChannelSilent)); },
         {"+fault:silent"},
         {"Sensor fault: CH 3 Top oil silent"},
         1,
         Tone::Active,
         "Alarms: 3\nHIGH FAULT"},
        {"back",
         [&](Outlets& o) { o.ticks(1, constant(30.0f)); },
         {"-fault:readings back", "-high:back in range"},
         {},
         0,
         Tone::Cleared,
         "Alarms: 3"},
        {"rise",
         [&](Outlets& o) { o.ticks(120, [](int i) { return 30.0f + 0.02f * i; }); },
         {"+rise"},
         {"Rise alarm: CH 3 Top oil 12.0 \u00b0C/min"},
         1,
         Tone::Active,
         "Alarms: 4\nRISE"},
        {"shelve",
         [&](Outlets& o) {
             ASSERT_TRUE(o.rig.center.shelve(3, 15min, "probe check", "alice"));
             // Holding 32.4, about where the ramp ended, for 12 s outlasts the 10 s window, so the
             // rise alarm leaves. The jump to 260.0 then enters a high alarm that is logged and
             // published as shelved but neither sounded nor notified.
             o.ticks(120, constant(32.4f));
             o.ticks(1, constant(260.0f));
         },
         {"shelved", "-rise:back in range shelved", "+high shelved"},
         {},
         0,
         Tone::Hidden,
         "Alarms: 5\nHIGH"},
        {"expiry",
         [&](Outlets& o) {
             // The channel still reads 260.0 when the shelving ends, so the banner returns. It is
             // not a new entry, hence no sound and no notification.
             o.rig.clock.advance(15min);
             ASSERT_TRUE(wakeClockTimer(o.rig.center.timers(), "alarmShelving"));
         },
         {"unshelved"},
         {},
         0,
         Tone::Active,
         "Alarms: 5\nHIGH"},
        {"acknowledge",
         [&](Outlets& o) { o.rig.center.acknowledgeAll("alice", AckSource::Local); },
         {"ack high"},
         {},
         0,
         Tone::Active,
         "Alarms: 0\nHIGH"},
    };

    // These are positions in lists that only grow, kept across steps so that each step is compared
    // with its own additions.
    std::size_t events = 0, news = 0, lines = 0, printed = 0, notified = 0;
    int sounds = 0;
    for (const OutletStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.play(out);
        out.settle();
        std::vector<std::string> listed, told, published, logged, shown;
        const auto& all = out.rig.center.events();
        for (; events < all.size(); ++events) listed.push_back(describeEvent(all[events]));
        for (; news < out.news.told.size(); ++news) {
            told.push_back(describePayload(out.news.told[news]));
        }
        const auto log = alarmLogLinesOf(out.rig.alarmLog());
        for (; lines < log.size(); ++lines) logged.push_back(describeLine(log[lines]));
        for (; printed < out.printed.size(); ++printed)
            shown.push_back(describeLine(out.printed[printed]));
        // The center's list has no rows for shelvings or acknowledgements. The shelve step, for
        // example, expects three happenings but only two listed events.
        std::vector<std::string> ownEvents;
        for (const std::string& h : step.happened)
            if (h.starts_with("+") || h.starts_with("-")) ownEvents.push_back(h);
        EXPECT_EQ(listed, ownEvents);
        EXPECT_EQ(told, step.happened);
        EXPECT_EQ(logged, step.happened);
        EXPECT_EQ(shown, step.happened);
        // The list's rows are the center's events.
        EXPECT_EQ(out.list->rowCount(), static_cast<int>(all.size()));
        EXPECT_EQ(out.player.played - sounds, step.sounds);
        sounds = out.player.played;
        EXPECT_EQ(out.banner->tone(), step.banner);
        EXPECT_EQ(out.button->text(), QString::fromUtf8(step.button));
        // The daemon: exactly the alarms that were notified.
        notified += step.notified.size();
        // `notified` is a running total, because delivered() and dunst's file both count from the
        // start of the test.
        ASSERT_TRUE(
            waitFor([&] { return out.notifier.delivered() == static_cast<int>(notified); }, 5000));
        ASSERT_TRUE(waitFor(
            [&] { return notifierCount(desk.received(), "\tid: ") == static_cast<int>(notified); },
            5000))
            << desk.received();
        for (const std::string& summary : step.notified)
            EXPECT_NE(desk.received().find("summary: '" + summary + "'"), std::string::npos)
                << summary;
    }
    // describeLine reduces these lines to one word, so their name, duration and comment are
    // checked here.
    EXPECT_NE(out.rig.alarmLog().find("Alarms of CH 3 Top oil shelved by alice for 15 min (until "),
              std::string::npos);
    EXPECT_NE(out.rig.alarmLog().find("): probe check"), std::string::npos);
    EXPECT_NE(out.rig.alarmLog().find("Shelving of CH 3 Top oil by alice ended after 15 min"),
              std::string::npos);
}

TEST(AlarmNotificationTest, theProgramsNotificationsAreWithdrawnWhenItEnds) {
    NotificationDesk desk(true);
    ASSERT_TRUE(desk.ok) << desk.received();
    AlarmRig rig;
    auto displayed = [&desk] {
        test::ChildProcess ctl;
        const std::string out = (desk.dir.path() / "count.out").string();
        // -1 equals neither count the test waits for, so a failed start only leads to another try.
        if (!ctl.start({"/usr/bin/dunstctl", "count", "displayed"}, desk.environment(), out))
            return -1;
        (void)ctl.wait(10s);
        return std::atoi(notifierText(out).c_str());
    };
    {
        // The inner scope ends the notifier while the connection and dunst still live, so the
        // withdrawal can reach the daemon.
        DesktopNotifier notifier(rig.center, rig.clock, *desk.connection, {});
        rig.start();
        rig.tick({{2, 260.0f}});
        ASSERT_TRUE(waitFor([&] { return notifier.delivered() == 1; }, 5000));
        // The notification must first be seen on display; otherwise a count of 0 afterwards would
        // not show that it was withdrawn.
        ASSERT_TRUE(waitFor([&] { return displayed() == 1; }, 5000));
    }
    // The alarm is not acknowledged, but its Acknowledge button would no longer work.
    EXPECT_EQ(rig.center.unacknowledgedCount(), 1u);
    ASSERT_TRUE(waitFor([&] { return displayed() == 0; }, 5000));
}

}  // namespace
}  // namespace tvx
