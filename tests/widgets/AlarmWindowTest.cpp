// The alarm list window, the main window's alarm button, the screen readers' announcement
// and the alarm sound, offscreen on an AlarmRig: rows newest first, acknowledgement through
// the buttons' accessibility actions, greyed acknowledged alarms, the settings saved beside
// publishing.conf, and the sound repeated until acknowledged (through the SoundPlayer seam,
// and once through libcanberra itself). The list's, the button's and the announcement's
// once-a-second paces run on the rig's virtual clock: a test moves the clock, then wakes the
// pace's timer.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QPushButton>
#include <QTableView>

#include "AlarmRig.h"
#include "WaitFor.h"
#include "alarms/AlarmSound.h"
#include "alarms/CanberraSoundPlayer.h"
#include "alarms/SoundPlayer.h"
#include "alarms/widgets/AlarmAnnouncer.h"
#include "alarms/widgets/AlarmButton.h"
#include "alarms/widgets/AlarmListModel.h"
#include "alarms/widgets/AlarmWindow.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::AlarmRig;
using test::waitFor;
using test::wakeClockTimer;

// Runs the event loop for `ms`.
void alarmSpin(int ms) {
    (void)waitFor([] { return false; }, ms);
}

// Works the control as a screen reader would, through its accessible action instead of a mouse
// event. A failed ASSERT leaves this helper but not the calling test, so callers still check the
// effect themselves.
void pressAlarmControl(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    // A check box offers toggle and a plain push button offers press, so toggle is taken wherever
    // it is on offer.
    const QString action =
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction())
            ? QAccessibleActionInterface::toggleAction()
            : QAccessibleActionInterface::pressAction();
    a->actionInterface()->doAction(action);
    // The click is queued (Qt animates a push button's for 100 ms), as a screen reader's
    // answer must not wait for it.
    alarmSpin(250);
}

class AlarmWindowTest : public ::testing::Test {
  protected:
    // No screen reader runs here to switch accessibility on, so the fixture does. The flag belongs
    // to the whole process, hence the reset in the destructor. Members are built before this body
    // runs, so the window already exists when accessibility becomes active.
    AlarmWindowTest() { QAccessible::setActive(true); }
    ~AlarmWindowTest() override { QAccessible::setActive(false); }

    // The text as displayed. Row 0 is the newest event, so rows run opposite to
    // rig.center.events().
    QString cell(int row, int column) const {
        return window.model().index(row, column).data().toString();
    }

    // Moves the clock by `d`, then lets the list's pace see it.
    void passOnList(Clock::Duration d) {
        rig.clock.advance(d);
        wakeClockTimer(window.model(), "alarmListPace");
    }

    AlarmRig rig;
    AlarmWindow window{rig.center, rig.clock};
};

TEST_F(AlarmWindowTest, listsTheEventsNewestFirstAndAcknowledgesThroughItsButtons) {
    window.show();
    rig.start();
    rig.tick({{2, 251.0f}});
    rig.tick({{2, 20.0f}});
    rig.tick({{0, -60.0f}});
    // Taken together, they reach the list together.
    ASSERT_TRUE(waitFor([&] { return window.model().rowCount() == 3; }));
    EXPECT_EQ(cell(0, AlarmListModel::State), "LOW");
    EXPECT_EQ(cell(0, AlarmListModel::Event), "Low alarm active, not acknowledged");
    EXPECT_EQ(cell(0, AlarmListModel::Channel), "CH 1");
    EXPECT_EQ(cell(0, AlarmListModel::Name), "Winding A");
    EXPECT_EQ(cell(0, AlarmListModel::Value), QString::fromUtf8("-60.0 \u00b0C"));
    EXPECT_EQ(cell(0, AlarmListModel::Threshold), QString::fromUtf8("< -50.0 \u00b0C"));
    EXPECT_EQ(cell(1, AlarmListModel::Event), "High alarm left (back in range)");
    // Cleared and not acknowledged: it stands, in bold and the ordinary colour, and says so.
    EXPECT_EQ(cell(2, AlarmListModel::State), "HIGH");
    EXPECT_EQ(cell(2, AlarmListModel::Event),
              "High alarm cleared " +
                  QString::fromStdString(alarmClockTime(rig.center.events()[1].timeMs)).left(5) +
                  ", not acknowledged");
    EXPECT_EQ(cell(2, AlarmListModel::Acknowledged), "No");
    EXPECT_FALSE(window.model().index(2, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(window.model().index(2, 0).data(Qt::FontRole).value<QFont>().bold());

    auto* acknowledge = window.findChild<QPushButton*>("acknowledgeButton");
    auto* acknowledgeAll = window.findChild<QPushButton*>("acknowledgeAllButton");
    ASSERT_NE(acknowledge, nullptr);
    EXPECT_FALSE(acknowledge->isEnabled());  // nothing selected
    // The newest row: the active low alarm.
    window.table().selectRow(0);
    ASSERT_TRUE(acknowledge->isEnabled());
    pressAlarmControl(acknowledge);
    EXPECT_TRUE(rig.center.events()[2].acknowledged);
    EXPECT_TRUE(cell(0, AlarmListModel::Acknowledged).startsWith("alice at "));
    // Acknowledged and still active: greyed, as dark as reading needs.
    const QBrush grey = window.model().index(0, 0).data(Qt::ForegroundRole).value<QBrush>();
    EXPECT_EQ(grey.color().red(), grey.color().green());
    EXPECT_EQ(grey.color().green(), grey.color().blue());
    EXPECT_LE(grey.color().red(), 0x80);

    pressAlarmControl(acknowledgeAll);
    EXPECT_EQ(rig.center.unacknowledgedCount(), 0u);
    EXPECT_TRUE(cell(1, AlarmListModel::Acknowledged).startsWith("alice at "));  // the Leave row
    EXPECT_FALSE(acknowledgeAll->isEnabled());
}

TEST_F(AlarmWindowTest, rowsAndControlsAreNamedForScreenReaders) {
    window.show();
    rig.start();
    rig.tick({{3, 260.0f}});
    ASSERT_TRUE(waitFor([&] { return window.model().rowCount() == 1; }));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&window.table());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), "Alarm list");
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* cellInterface = table->tableInterface()->cellAt(0, AlarmListModel::Name);
    ASSERT_NE(cellInterface, nullptr);
    EXPECT_EQ(cellInterface->text(QAccessible::Name), "Core");
    EXPECT_TRUE(window.model().rowText(0).startsWith("State: HIGH, Time: "));
    EXPECT_NE(window.model().rowText(0).indexOf(
                  "Event: High alarm active, not acknowledged, Channel: CH 4"),
              -1);
    for (const char* name :
         {"acknowledgeButton", "acknowledgeAllButton", "notificationsCheck", "soundCheck",
          "alarmScope", "alarmDelay", "alarmHysteresis", "alarmSummary", "alarmRise",
          "alarmRiseWindow", "shelfChannel", "shelfDuration", "shelfReason", "shelveButton",
          "unshelveButton", "shelvedCount"}) {
        auto* w = window.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
            << name;
    }
    auto* summary = window.findChild<QWidget*>("alarmSummary");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(summary)->text(QAccessible::Name),
              "Alarm summary: 1 active, 1 unacknowledged");
}

TEST_F(AlarmWindowTest, aFlappingChannelReachesTheListOnceASecondAndTheListStaysWhole) {
    // Qt's own checker follows every signal the model sends the view.
    QAbstractItemModelTester checker(&window.model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    int inserts = 0;
    QObject::connect(&window.model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    window.show();
    rig.start();
    rig.tick({{1, 260.0f}});  // stays in alarm
    ASSERT_TRUE(waitFor([&] { return window.model().rowCount() == 1; }));
    window.table().selectRow(0);
    inserts = 0;
    // Three seconds of a channel crossing its threshold on every tick (0.1 s apart): the
    // events of each second reach the list together, at the second's end.
    for (int i = 0; i < 30; ++i) {
        rig.clock.advance(100ms);
        rig.tick({{1, 260.0f}, {2, i % 2 == 0 ? 251.0f : 249.0f}});
        wakeClockTimer(window.model(), "alarmListPace");
        ASSERT_EQ(inserts, (i + 1) / 10) << "tick " << i;
        ASSERT_EQ(window.model().pendingEvents(), static_cast<std::size_t>((i + 1) % 10))
            << "tick " << i;
    }
    EXPECT_EQ(inserts, 3);
    // A new alarm of another channel waits for the list's next update, a second after the
    // last one.
    rig.clock.advance(100ms);
    rig.tick({{1, 260.0f}, {0, -60.0f}});
    passOnList(899ms);
    EXPECT_EQ(window.model().pendingEvents(), 1u);
    passOnList(1ms);
    EXPECT_EQ(window.model().pendingEvents(), 0u);
    EXPECT_EQ(inserts, 4);
    const auto& events = rig.center.events();
    ASSERT_EQ(window.model().rowCount(), static_cast<int>(events.size()));
    EXPECT_EQ(cell(0, AlarmListModel::Event), "Low alarm active, not acknowledged");
    EXPECT_EQ(
        window.model().index(static_cast<int>(events.size()) - 1, 0).data(AlarmListModel::kIdRole),
        QVariant::fromValue<qulonglong>(events.front().id));
    // The selection followed its row down the list: still the first alarm.
    const QModelIndexList selected = window.table().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(AlarmListModel::kIdRole),
              QVariant::fromValue<qulonglong>(events.front().id));
    auto* summary = window.findChild<QWidget*>("alarmSummary");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(summary)->text(QAccessible::Name),
              QStringLiteral("Alarm summary: %1 active, %2 unacknowledged")
                  .arg(rig.center.activeCount())
                  .arg(rig.center.unacknowledgedCount()));
}

TEST_F(AlarmWindowTest, theListDropsItsOldestRowsWhileUpdatesWaitAndShowsAcknowledgementsAtOnce) {
    QAbstractItemModelTester checker(&window.model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    window.show();
    rig.start();
    rig.tick({{1, 260.0f}});  // stays in alarm, so it is never dropped
    for (int i = 0; i < 50; ++i) rig.tick({{1, 260.0f}, {2, i % 2 == 0 ? 251.0f : 249.0f}});
    ASSERT_TRUE(waitFor([&] { return window.model().pendingEvents() == 0; }));
    // The center passes its bound before the list's next update: rows go from the bottom
    // at once, the new ones come with the update.
    for (int i = 0; i < static_cast<int>(AlarmCenter::kMaxEvents); ++i)
        rig.tick({{1, 260.0f}, {2, i % 2 == 0 ? 251.0f : 249.0f}});
    EXPECT_LT(window.model().rowCount(), 52);
    EXPECT_GT(window.model().pendingEvents(), 0u);
    passOnList(AlarmListModel::kMinInterval);
    ASSERT_EQ(window.model().pendingEvents(), 0u);
    const auto& events = rig.center.events();
    ASSERT_EQ(window.model().rowCount(), static_cast<int>(AlarmCenter::kMaxEvents));
    EXPECT_EQ(window.model().index(0, 0).data(AlarmListModel::kIdRole),
              QVariant::fromValue<qulonglong>(events.back().id));
    EXPECT_EQ(cell(window.model().rowCount() - 1, AlarmListModel::Channel), "CH 2");

    // An acknowledgement does not wait for the pace.
    rig.tick({{1, 260.0f}, {0, -60.0f}});
    rig.center.acknowledgeAll("alice", AckSource::Local);
    EXPECT_EQ(window.model().pendingEvents(), 0u);
    EXPECT_EQ(cell(0, AlarmListModel::Event), "Low alarm active, acknowledged");
    EXPECT_TRUE(cell(0, AlarmListModel::Acknowledged).startsWith("alice at "));
    EXPECT_TRUE(cell(1, AlarmListModel::Acknowledged).startsWith("alice at "));
}

TEST_F(AlarmWindowTest, theSettingsAreSavedInAlarmsConfAndApplyPerChannel) {
    rig.start();
    window.show();
    // The sound setting starts switched on, so one toggle turns it off.
    pressAlarmControl(window.findChild<QCheckBox*>("soundCheck"));
    EXPECT_FALSE(rig.center.config().sound);
    auto* scope = window.findChild<QComboBox*>("alarmScope");
    const int ch3 = scope->findText("CH 3");
    ASSERT_GE(ch3, 0);
    scope->setCurrentIndex(ch3);
    auto* delay = window.findChild<QDoubleSpinBox*>("alarmDelay");
    // setValue() alone does not emit editingFinished(), which Qt sends when the user presses Enter
    // or leaves the field. The test emits it to complete the edit.
    delay->setValue(5.0);
    emit delay->editingFinished();
    // timing() takes the channel's number as shown, counted from 1, unlike the indexes given to
    // tick(). The delay set for CH 3 must leave the one for all channels at 0.
    EXPECT_EQ(rig.center.config().timing(3).delay, 5.0);
    EXPECT_EQ(rig.center.config().all.delay, 0.0);
    // Read back from the folder without any explicit save: each change must already have been
    // written when the control reported it.
    const AlarmConfig saved = AlarmConfig::load(rig.dataDir.folder());
    EXPECT_FALSE(saved.sound);
    EXPECT_EQ(saved.timing(3).delay, 5.0);
}

// Moves the rig's clock by `d`, then lets the button's pace see it.
void passOnButton(AlarmRig& rig, AlarmButton& button, Clock::Duration d) {
    rig.clock.advance(d);
    wakeClockTimer(button, "alarmButtonPace");
}

TEST(AlarmButtonTest, countsTheUnacknowledgedAlarmsAndIsRedWhileOneIsActive) {
    AlarmRig rig;
    AlarmButton button(rig.center, rig.clock);
    EXPECT_EQ(button.text(), "Alarms: 0");
    rig.start();
    rig.tick({{0, 260.0f}, {1, 260.0f}});
    EXPECT_EQ(button.text(), "Alarms: 2\nHIGH");  // after a quiet time: at once
    EXPECT_TRUE(button.showsActive());
    EXPECT_EQ(button.accessibleName(), "Alarms: 2 unacknowledged, alarms active: HIGH");
    rig.tick({});
    // Back to normal a second after the last change, not before.
    passOnButton(rig, button, 999ms);
    EXPECT_TRUE(button.showsActive());
    passOnButton(rig, button, 1ms);
    EXPECT_FALSE(button.showsActive());
    EXPECT_EQ(button.text(), "Alarms: 2");
    EXPECT_EQ(button.accessibleName(), "Alarms: 2 unacknowledged");
    rig.center.acknowledgeAll("alice", AckSource::Local);
    EXPECT_EQ(button.text(), "Alarms: 0");  // what a person did: at once
}

TEST(AlarmButtonTest, staysRedWhileAChannelFlapsAndChangesAtMostOnceASecond) {
    AlarmRig rig;
    AlarmButton button(rig.center, rig.clock);
    rig.start();
    int changes = 0;
    QString shown = button.accessibleName();
    // 2.5 s of a channel crossing its threshold on every tick (0.1 s apart): the button
    // changes with the first alarm, then once a second (ticks 10 and 20), and stays red.
    for (int i = 0; i < 25; ++i) {
        rig.clock.advance(100ms);
        rig.tick({{2, i % 2 == 0 ? 251.0f : 249.0f}});
        wakeClockTimer(button, "alarmButtonPace");
        EXPECT_TRUE(button.showsActive()) << i;
        const bool changed = button.accessibleName() != shown;
        EXPECT_EQ(changed, i % 10 == 0) << i;
        if (changed) ++changes;
        shown = button.accessibleName();
    }
    EXPECT_EQ(changes, 3);
    // The count of the alarms since the last change shows a second after it.
    const QString count = QStringLiteral("Alarms: %1").arg(rig.center.unacknowledgedCount()) +
                          (rig.center.activeCount() > 0 ? "\nHIGH" : "");
    passOnButton(rig, button, 599ms);
    EXPECT_NE(button.text(), count);
    passOnButton(rig, button, 1ms);
    EXPECT_EQ(button.text(), count);
    EXPECT_TRUE(button.showsActive());
    rig.tick({{2, 20.0f}});
    passOnButton(rig, button, 999ms);
    EXPECT_TRUE(button.showsActive());
    passOnButton(rig, button, 1ms);
    EXPECT_FALSE(button.showsActive());
}

TEST(AlarmAnnouncerTest, announcesAnAlarmAsAnAlertWithTheNotificationsTextAtMostOnceASecond) {
    QAccessible::setActive(true);
    AlarmRig rig;
    QWidget host;
    auto* announcer = new AlarmAnnouncer(rig.center, rig.clock, &host);
    host.show();
    rig.start();
    rig.tick({{2, 251.0f}});
    EXPECT_EQ(announcer->lastAnnouncement(),
              QString::fromUtf8("High alarm: CH 3 Top oil 251.0 \u00b0C"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(announcer);
    EXPECT_EQ(a->role(), QAccessible::AlertMessage);
    // The banner: the state word, the alarm, its state.
    EXPECT_EQ(a->text(QAccessible::Name),
              "HIGH " + announcer->lastAnnouncement() + ", active, not acknowledged");
    EXPECT_EQ(announcer->text(), a->text(QAccessible::Name));
    EXPECT_EQ(announcer->tone(), AlarmAnnouncer::Tone::Active);
    EXPECT_TRUE(announcer->isVisible());
    // Two more within the second: gathered into one, a second after the first.
    rig.tick({{2, 251.0f}, {0, 260.0f}, {1, 260.0f}});
    EXPECT_EQ(announcer->announcements(), 1);
    rig.clock.advance(999ms);
    wakeClockTimer(*announcer, "alarmAnnouncementPace");
    EXPECT_EQ(announcer->announcements(), 1);
    rig.clock.advance(1ms);
    ASSERT_TRUE(wakeClockTimer(*announcer, "alarmAnnouncementPace"));
    EXPECT_EQ(announcer->announcements(), 2);
    EXPECT_EQ(announcer->lastAnnouncement(),
              QString::fromUtf8("High alarm: CH 1 Winding A 260.0 \u00b0C and 1 more"));
    // Acknowledged, the alarms still stand while active; the banner goes when they clear.
    rig.center.acknowledgeAll("alice", AckSource::Local);
    EXPECT_TRUE(announcer->text().endsWith("active, acknowledged (and 2 more)"));
    rig.clock.advance(1s);
    rig.tick({});
    EXPECT_FALSE(announcer->isVisible());
    QAccessible::setActive(false);
}

TEST(AlarmBannerTest, showsOnlyAlarmsThatStandAndAClearedOneWaitingInGrey) {
    AlarmRig rig;
    QWidget host;
    auto* banner = new AlarmAnnouncer(rig.center, rig.clock, &host);
    host.show();
    rig.start();
    rig.tick({{2, 251.0f}});
    EXPECT_EQ(banner->tone(), AlarmAnnouncer::Tone::Active);
    // Back in range: no longer red, but it waits for its acknowledgement (a second later,
    // at the banner's pace).
    rig.tick({{2, 30.0f}});
    EXPECT_EQ(banner->tone(), AlarmAnnouncer::Tone::Active);
    rig.clock.advance(1s);
    ASSERT_TRUE(wakeClockTimer(*banner, "alarmBannerPace"));
    const QString cleared =
        QString::fromStdString(alarmClockTime(rig.center.events().back().timeMs)).left(5);
    EXPECT_EQ(banner->tone(), AlarmAnnouncer::Tone::Cleared);
    EXPECT_EQ(banner->text(),
              QString::fromUtf8("HIGH High alarm: CH 3 Top oil 251.0 \u00b0C, cleared ") + cleared +
                  ", not acknowledged");
    // An active alarm leads; the other is counted.
    rig.clock.advance(1s);
    rig.tick({{3, -60.0f}});
    EXPECT_EQ(banner->tone(), AlarmAnnouncer::Tone::Active);
    EXPECT_EQ(banner->text(), QString::fromUtf8("LOW Low alarm: CH 4 Core -60.0 \u00b0C, active, "
                                                "not acknowledged (and 1 more)"));
    // Acknowledged while active: it still stands; the cleared one is gone at once.
    rig.center.acknowledgeAll("alice", AckSource::Local);
    EXPECT_EQ(banner->text(),
              QString::fromUtf8("LOW Low alarm: CH 4 Core -60.0 \u00b0C, active, acknowledged"));
    rig.clock.advance(1s);
    rig.tick({{3, 20.0f}});
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->tone(), AlarmAnnouncer::Tone::Hidden);
    // A shelved channel's alarm is recorded, and neither announced nor on the banner.
    ASSERT_TRUE(rig.center.shelve(1, 15min, "probe check", "alice"));
    rig.clock.advance(1s);
    rig.tick({{0, 260.0f}});
    EXPECT_TRUE(rig.center.events().back().shelved);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->announcements(), 2);
}

// The sound, through the seam: what the alarm sound asks the player for.
class RecordingSoundPlayer final : public SoundPlayer {
  public:
    // Answers before returning, with `error` as the result; an empty string means the sound was
    // played. The callback may be empty.
    void play(const std::vector<std::string>& ids, const std::string&,
              std::function<void(const std::string&)> done) override {
        calls.push_back(ids);
        if (done) done(error);
    }
    std::vector<std::vector<std::string>> calls;
    std::string error;
};

// The repeat interval is cut to 50 ms to keep the test short, and no problem callback is given.
TEST(AlarmSoundTest, repeatsWhileAnUnacknowledgedAlarmIsActiveAndAcknowledgingSilencesIt) {
    AlarmRig rig;
    RecordingSoundPlayer player;
    AlarmSound sound(rig.center, player, {}, std::chrono::milliseconds(50));
    rig.start();
    rig.tick({{0, 260.0f}});
    ASSERT_EQ(player.calls.size(), 1u);
    EXPECT_EQ(player.calls[0], (std::vector<std::string>{"alarm-clock-elapsed", "dialog-warning"}));
    // The first call came with the tick, so three calls mean that the timer has fired at least
    // twice.
    ASSERT_TRUE(waitFor([&] { return player.calls.size() >= 3; }, 3000));
    // The reading is still 260, so the alarm stays active and only the acknowledgement can have
    // stopped the sound.
    rig.center.acknowledgeAll("alice", AckSource::Local);
    EXPECT_FALSE(sound.repeating());
    const std::size_t after = player.calls.size();
    // 200 ms is four intervals, long enough for a timer left running to add calls.
    alarmSpin(200);
    EXPECT_EQ(player.calls.size(), after);
}

TEST(AlarmSoundTest, isSilentWhenSwitchedOffAndAFailingSoundIsOneEventLine) {
    AlarmRig rig;
    RecordingSoundPlayer player;
    player.error = "Not available";
    std::vector<std::string> problems;
    AlarmSound sound(
        rig.center, player, [&problems](const std::string& p) { problems.push_back(p); },
        std::chrono::milliseconds(20));
    rig.start();
    rig.tick({{0, 260.0f}});
    ASSERT_TRUE(waitFor([&] { return player.calls.size() >= 3; }, 3000));
    // At least three plays have failed by now, yet the problem is reported just once.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0],
              "The alarm sound cannot be played (Not available); alarms are still listed and "
              "notified");
    // The first alarm is still unacknowledged, so it is the setting alone that ends the repeating.
    AlarmConfig off = rig.center.config();
    off.sound = false;
    rig.center.setConfig(off);
    EXPECT_FALSE(sound.repeating());
    rig.tick({{1, 260.0f}});
    const std::size_t before = player.calls.size();
    // The count is taken after the tick, and 100 ms is five intervals of 20 ms, so any repeat
    // would show.
    alarmSpin(100);
    EXPECT_EQ(player.calls.size(), before);
}

TEST(CanberraSoundPlayerTest, aCallThroughLibcanberraAnswersWithoutASoundDevice) {
    // This machine may have no sound server or device: the call answers either way
    // (played, or why not), and nothing waits for it.
    CanberraSoundPlayer player;
    // Empty until the callback runs, which keeps "no answer yet" apart from an empty answer,
    // meaning played.
    std::optional<std::string> answer;
    player.play({"alarm-clock-elapsed", "dialog-warning"}, "Termivox alarm",
                [&answer](const std::string& error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
    if (!answer->empty()) std::printf("libcanberra says: %s\n", answer->c_str());
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST(AlarmSettingsUnitTest, theHysteresisIsShownInItsChannelsUnit) {
    test::AlarmRig rig;
    // A second Instrument in Fahrenheit from global channel 5.
    InstrumentRecords& r = rig.station.records;
    r.eeprom[1] = r.eeprom[0];
    r.eeprom[1].Unit = 1;
    r.devFile[1] = r.devFile[0];
    r.devFile[1].FirstChannel = 4;
    for (auto& channel : r.channels) channel[1] = channel[0];
    r.table.InstrumentCount = 2;
    AlarmWindow window(rig.center, rig.clock);
    auto* scope = window.findChild<QComboBox*>("alarmScope");
    auto* hysteresis = window.findChild<QDoubleSpinBox*>("alarmHysteresis");
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(hysteresis, nullptr);
    rig.start();
    window.show();
    const struct {
        int channel;  // 0: all channels
        const char* suffix;
    } cases[] = {{0, " \u00b0C/\u00b0F"}, {2, " \u00b0C"}, {6, " \u00b0F"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const int index = scope->findData(c.channel);
        ASSERT_GE(index, 0);
        scope->setCurrentIndex(index);
        EXPECT_EQ(hysteresis->suffix(), QString::fromUtf8(c.suffix));
        EXPECT_EQ(hysteresis->accessibleName(),
                  QStringLiteral("Hysteresis (%1)").arg(QString::fromUtf8(c.suffix).trimmed()));
    }
}

}  // namespace
}  // namespace tvx
