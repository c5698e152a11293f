// Quitting on the real main window and core, in the real event loop: every route ends the
// loop after the quit sequence, whatever windows are open, and a quit the user cancelled
// leaves the program usable.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "MainWindowRig.h"
#include "alarms/AlarmCenter.h"
#include "alarms/widgets/AlarmQuitQuestion.h"
#include "app/widgets/OffsetCalibrationPanel.h"
#include "app/widgets/PortExclusionPanel.h"
#include "graph/widgets/TrendView.h"
#include "graph/widgets/ValueView.h"

namespace tvx {
namespace {

// The loop's exit code when the guard timer had to end it; a finished quit gives 0, so comparing
// with 0 tells the two apart.
constexpr int kHung = 99;

// Runs the event loop with `step` posted; returns the loop's exit code, or kHung when the
// loop was still running after 5 s (only there to keep a broken test from hanging).
int runLoop(const std::function<void()>& step) {
    // The guard is local, so it dies when this function returns and cannot end the loop of a later
    // case. Its exit() also ends nested event loops, so a step stuck inside a modal dialog is
    // released too.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kHung); });
    guard.start(5000);
    // The step has to run inside exec(): an exit requested before the loop starts has no effect,
    // and the loop would then run until the guard fires.
    QTimer::singleShot(0, step);
    return QCoreApplication::exec();
}

// A window that refuses every close request, as any top-level window of the program may
// (the views keep themselves open until their owner discards them).
class StubbornWindow final : public QWidget {
  public:
    explicit StubbornWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

  protected:
    // An ignored close event makes close() return false and leaves the window visible. Deleting
    // the window still works, which is how it goes away at the end of a test.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

int visibleWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
    return n;
}

enum class Windows { ViewsInAcquisition, EveryKindInConfiguration };

// Two Instruments in Acquisition; then the four views, and for the second case also the
// setup view of Instrument 1 with its offset calibration panel, the excluded-ports panel,
// the console, the Modbus settings dialog and two windows that refuse to close (one of the
// main window's, one of its own).
void openWindows(test::MainWindowRig& rig, Windows which,
                 std::vector<std::unique_ptr<QWidget>>& own) {
    // The serials matter later: the first test looks for files named QT-1 and QT-2 in the data
    // folder once the program has quit.
    rig.attach(1, "type=17,channels=4,serial=QT-1");
    rig.attach(2, "type=8,channels=2,serial=QT-2");
    // Must come before any test raises SIGINT or SIGTERM, whose default action would end the whole
    // test process.
    rig.window.watchQuitSignals();
    rig.startUp();
    // A failed ASSERT returns from this helper only, so the calling test carries on; the first
    // test therefore checks the number of visible windows itself.
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    rig.run(3);
    for (const char* view : {"trendButton", "thermometerButton", "digitalButton", "analogButton"})
        rig.click(view);
    ASSERT_TRUE(rig.feed.isOpen(ViewKind::Trend) && rig.feed.isOpen(ViewKind::Thermometer) &&
                rig.feed.isOpen(ViewKind::Digital) && rig.feed.isOpen(ViewKind::Analog));
    if (which == Windows::ViewsInAcquisition) return;

    // This click takes the program from Acquisition to Configuration, and the calibration and
    // excluded-ports panels are opened from there.
    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
    rig.click("channelOffsetButton1");
    rig.trigger("actionExcludePorts");
    ASSERT_TRUE(rig.app.openWindows().offsetCalibration && rig.app.openWindows().portExclusion);
    rig.click("consoleButton");
    rig.click("modbusButton");
    ASSERT_TRUE(rig.console.open() && rig.app.openWindows().modbus);
    (new StubbornWindow(&rig.window))->show();
    // Without a parent no Qt object deletes this window, so the caller's vector owns it and has to
    // outlive the event loop. The one before it belongs to the main window.
    own.push_back(std::make_unique<StubbornWindow>(nullptr));
    own.back()->show();
}

TEST(QuitTest, everyRouteEndsTheLoopAfterTheQuitSequenceWhateverWindowsAreOpen) {
    // Each route takes the rig as a parameter because every pass builds a new one. The signal
    // routes ignore it, since raise() acts on the process.
    const struct {
        const char* name;
        std::function<void(test::MainWindowRig&)> quit;
    } routes[] = {
        {"quit button", [](test::MainWindowRig& r) { r.click("quitButton"); }},
        {"quit menu", [](test::MainWindowRig& r) { r.trigger("actionQuit"); }},
        {"window close", [](test::MainWindowRig& r) { r.window.close(); }},
        {"SIGINT", [](test::MainWindowRig&) { std::raise(SIGINT); }},
        {"SIGTERM", [](test::MainWindowRig&) { std::raise(SIGTERM); }},
    };
    for (const Windows windows : {Windows::ViewsInAcquisition, Windows::EveryKindInConfiguration}) {
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(route.name) + (windows == Windows::ViewsInAcquisition
                                                        ? " with the views"
                                                        : " with every kind of window"));
            test::MainWindowRig rig;
            // Declared after the rig and so destroyed before it: the parentless window is gone
            // before the main window and the core are torn down.
            std::vector<std::unique_ptr<QWidget>> own;
            openWindows(rig, windows, own);
            // These are lower bounds that prove the setup worked; 5 is the main window plus the
            // four views.
            ASSERT_GE(visibleWindows(), windows == Windows::ViewsInAcquisition ? 5 : 11);

            EXPECT_EQ(runLoop([&] { route.quit(rig); }), 0);
            EXPECT_TRUE(rig.window.isQuitting());
            // With only the views open the program was still in Acquisition, so Configuration here
            // shows that quitting left acquisition before the loop ended.
            EXPECT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
            EXPECT_FALSE(rig.timers.live());
            EXPECT_FALSE(rig.app.station().eventLog.isOpen());
            for (const char* file : {kSettingsFileName, "QT-1", "QT-2"}) {
                EXPECT_TRUE(std::filesystem::exists(rig.data.path() / file)) << file;
            }
        }
    }
}

// Answers the next question box with `key` (Enter, Escape) or, for Qt::Key_Q, its Quit
// button; what it asked and which button was its default.
struct QuitAnswer {
    QString text;
    QString defaultButton;
    // Stays false when no question box turned up; the two texts are then empty as well.
    bool asked = false;
};
// Call this before the quit that asks: the timer has to fire while the box runs its own event
// loop. It looks every 20 ms, 101 times at most, which is about 2 s and well inside the 5 s guard,
// then gives up silently. `answer` is held by reference and must outlive the polling.
void answerQuitQuestion(QuitAnswer& answer, int key, int tries = 100) {
    QTimer::singleShot(20, [&answer, key, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (tries > 0) answerQuitQuestion(answer, key, tries - 1);
            return;
        }
        // Everything is recorded before the box is answered, because the answer closes it.
        answer.asked = true;
        answer.text = box->text();
        answer.defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : "";
        if (key == Qt::Key_Q)
            box->findChild<QPushButton*>("quitAnywayButton")->click();
        else
            QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
}

TEST(QuitTest, aQuitWhileAnAlarmStandsAsksWithCancelAsTheDefaultAndASignalNeverAsks) {
    const struct {
        const char* name;
        std::function<void(test::MainWindowRig&)> quit;
        bool asks;
    } routes[] = {
        {"quit button", [](test::MainWindowRig& r) { r.click("quitButton"); }, true},
        {"quit menu", [](test::MainWindowRig& r) { r.trigger("actionQuit"); }, true},
        {"Ctrl+Q",
         [](test::MainWindowRig& r) {
             // Qt matches shortcuts against the active window, so the key press would do nothing
             // if the main window were not active.
             r.window.activateWindow();
             (void)QTest::qWaitForWindowActive(&r.window);
             QTest::keyClick(&r.window, Qt::Key_Q, Qt::ControlModifier);
         },
         true},
        {"window close", [](test::MainWindowRig& r) { r.window.close(); }, true},
        {"SIGTERM", [](test::MainWindowRig&) { std::raise(SIGTERM); }, false},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        test::MainWindowRig rig;
        AlarmCenter alarms(rig.app.station(), rig.clock, "alice");
        rig.window.setQuitQuestion([&] { return mayQuitWithAlarms(alarms, &rig.window); });
        // At temp=260 an alarm stands after the run; the next test uses the same instrument at
        // temp=30 and gets none.
        rig.attach(1, "type=17,channels=4,serial=QT-1,temp=260");
        rig.window.watchQuitSignals();
        rig.startUp();
        rig.run(5);
        alarms.takePending();
        ASSERT_TRUE(alarms.anyStanding());
        QuitAnswer cancelled, escaped, quitted;
        const int code = runLoop([&] {
            // Asking routes try three times: Return takes the default button and Escape dismisses
            // the box, both leaving acquisition running, and the third presses Quit. A signal
            // skips to the last call with no answer scheduled, so a box would sit there until the
            // guard fired.
            if (route.asks) {
                answerQuitQuestion(cancelled, Qt::Key_Return);
                route.quit(rig);
                answerQuitQuestion(escaped, Qt::Key_Escape);
                route.quit(rig);
                EXPECT_FALSE(rig.window.isQuitting());
                EXPECT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
                answerQuitQuestion(quitted, Qt::Key_Q);
            }
            route.quit(rig);
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(rig.window.isQuitting());
        EXPECT_EQ(cancelled.asked, route.asks);
        EXPECT_EQ(quitted.asked, route.asks);
        if (route.asks) {
            EXPECT_EQ(cancelled.text, "An alarm is active. Quit and stop monitoring?");
            EXPECT_EQ(cancelled.defaultButton, "&Cancel");
            EXPECT_TRUE(escaped.asked);
        }
    }
}

TEST(QuitTest, aQuitWithoutAnAlarmStandingAsksNothing) {
    test::MainWindowRig rig;
    AlarmCenter alarms(rig.app.station(), rig.clock, "alice");
    rig.window.setQuitQuestion([&] { return mayQuitWithAlarms(alarms, &rig.window); });
    rig.attach(1, "type=17,channels=4,serial=QT-1,temp=30");
    rig.startUp();
    rig.run(5);
    alarms.takePending();
    ASSERT_FALSE(alarms.anyStanding());
    EXPECT_EQ(runLoop([&] { rig.click("quitButton"); }), 0);
    EXPECT_TRUE(rig.window.isQuitting());
}

TEST(QuitTest, aCancelledQuitLeavesTheProgramRunningAndALaterQuitEndsIt) {
    test::MainWindowRig rig;
    std::vector<std::unique_ptr<QWidget>> own;
    openWindows(rig, Windows::ViewsInAcquisition, own);
    // The log's target is set before the click on acquisitionState, which starts the logging this
    // test needs.
    rig.app.station().settings.setLogTargetPath((rig.data.path() / "run.tem").string());
    rig.click("acquisitionState");
    rig.run(3);
    ASSERT_EQ(rig.dataLog.state(), LogState::Running);

    bool keptRunning = false;
    const int code = runLoop([&] {
        rig.dialogs.answerNext(2);  // "Stop logging and return to configuration ?" Cancel
        EXPECT_FALSE(rig.window.close());
        // The state is sampled here, between the refused quit and the accepted one, because it is
        // gone once the loop has ended.
        keptRunning = rig.window.isVisible() && !rig.window.isQuitting() &&
                      rig.app.operatingMode() == OperatingMode::Acquisition &&
                      rig.dataLog.state() == LogState::Running && rig.feed.isOpen(ViewKind::Trend) &&
                      rig.app.station().eventLog.isOpen();
        rig.run(2);  // acquisition and logging go on
        rig.dialogs.answerNext(1);
        rig.click("quitButton");
    });
    EXPECT_TRUE(keptRunning);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rig.dataLog.state(), LogState::Idle);
    EXPECT_FALSE(rig.app.station().eventLog.isOpen());
    int questions = 0;
    // Each matching title adds 1; two in total means the second quit asked again instead of
    // reusing the first answer.
    for (const DialogCall& c : rig.dialogs.calls) questions += c.title == "Logging to file";
    EXPECT_EQ(questions, 2);
}

TEST(QuitTest, aSignalAnswersAModalWindowFirstAndQuitsOnceItsOperationReturned) {
    test::MainWindowRig rig;
    std::vector<std::unique_ptr<QWidget>> own;
    openWindows(rig, Windows::ViewsInAcquisition, own);

    // Neither result of the dialog is -1 (Rejected is 0, Accepted is 1), so a dialog that never
    // returned is not mistaken for a rejected one.
    int answer = -1;
    bool quitAfterTheOperation = false;
    const int code = runLoop([&] {
        QDialog question(&rig.window);
        question.setModal(true);
        // Posted rather than raised at once, so the signal arrives inside the dialog's own event
        // loop.
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        answer = question.exec();
        // Read right after exec() returns, with the operation still on the stack: the signal has
        // rejected the dialog, but the quit sequence must not have begun.
        quitAfterTheOperation = !rig.window.isQuitting() && rig.app.station().eventLog.isOpen();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answer, QDialog::Rejected);
    EXPECT_TRUE(quitAfterTheOperation);
    EXPECT_FALSE(rig.app.station().eventLog.isOpen());
}

}  // namespace
}  // namespace tvx
