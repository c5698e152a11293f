// How the secondary windows behave as desktop windows: Esc and Ctrl+W close the alarm,
// review and view windows; a dialog belongs to the window it was opened from; Open data log
// starts where the last data log was written; the Acquire button's tool tip and the console's
// enabled state follow the mode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "AlarmRig.h"
#include "AppFixture.h"
#include "MainWindowRig.h"
#include "ReviewLogs.h"
#include "WaitFor.h"
#include "alarms/widgets/AlarmWindow.h"
#include "app/widgets/QtDialogs.h"
#include "graph/widgets/TrendView.h"
#include "graph/widgets/ValueView.h"
#include "review/TextLogReader.h"
#include "review/widgets/ReviewOpener.h"
#include "review/widgets/ReviewWindow.h"

namespace tvx {
namespace {

// Opens real windows, acts on them as a user would and checks what the desktop side shows. The
// closing keys are a table that one test runs over each kind of window through pressIn; the alarm
// and review windows must disappear, while the trend and value views must only emit
// closeRequested. The other tests look at the parent of a message box, the folder the file dialog
// starts in, and the controls of the main window as the mode changes. Each of them builds its
// windows on the spot, so no window state passes between tests.
struct CloseKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
constexpr CloseKey kCloseKeys[] = {{"Esc", Qt::Key_Escape, Qt::NoModifier},
                                   {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};

// Shows `window`, gives it the focus and presses `key` in it.
void pressIn(QWidget& window, const CloseKey& key) {
    // The window is shown and made active first because Qt matches window shortcuts only in the
    // active window. The result of the wait is dropped; a window that did not react is caught by
    // the caller's check.
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::keyClick(&window, key.key, key.modifiers);
}

class WindowHandlingTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }
};

TEST_F(WindowHandlingTest, escAndCtrlWCloseTheAlarmReviewAndViewWindows) {
    workedExampleInstruments();
    // Written once before the loop; the review window of each key reads the same file again, since
    // the log it read is moved into the window.
    test::writeTextRun(app, dialogs, path("plant.tem"), 12, 5.0);
    test::AlarmRig alarms;
    for (const CloseKey& key : kCloseKeys) {
        SCOPED_TRACE(key.name);
        {
            AlarmWindow window(alarms.center, alarms.clock);
            pressIn(window, key);
            EXPECT_FALSE(window.isVisible()) << "alarm window";
        }
        {
            const std::atomic<bool> cancel{false};
            TextLogReader::Result r =
                TextLogReader::read({{path("plant.tem"), {}}}, {}, cancel, nullptr);
            ASSERT_TRUE(r.log) << r.error;
            ReviewWindow window(std::move(r.log), dialogs);
            // The window lives on the stack. With WA_DeleteOnClose set, closing it would delete
            // it, and both the check below and the end of the scope would touch a dead object.
            window.setAttribute(Qt::WA_DeleteOnClose, false);
            pressIn(window, key);
            EXPECT_FALSE(window.isVisible()) << "review window";
        }
        // The views ask their owner, which discards them.
        {
            TrendView trend;
            QSignalSpy asked(&trend, &TrendView::closeRequested);
            pressIn(trend, key);
            // Exactly one request: a key handled twice would ask the owner twice.
            EXPECT_EQ(asked.count(), 1) << "trend";
        }
        for (const ViewKind kind : {ViewKind::Thermometer, ViewKind::Digital, ViewKind::Analog}) {
            ValueView view(kind, 4);
            QSignalSpy asked(&view, &ValueView::closeRequested);
            pressIn(view, key);
            EXPECT_EQ(asked.count(), 1) << ValueView::titleOf(kind).toStdString();
        }
    }
}

TEST_F(WindowHandlingTest, aDialogBelongsToTheWindowItWasOpenedFrom) {
    QWidget main;
    QWidget review(nullptr, Qt::Window);
    QtDialogs qtDialogs(&main);
    main.show();
    review.show();
    // The review window comes first because it is not the parent given to QtDialogs, so that round
    // passes only if the active window decides.
    for (QWidget* from : {&review, &main}) {
        SCOPED_TRACE(from == &main ? "main window" : "review window");
        from->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(from));
        QWidget* owner = nullptr;
        // message() blocks until its box is closed, so the probe has to be queued beforehand. It
        // runs inside the box's own event loop, notes the parent and closes the box, which lets
        // message() return.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) return;
            owner = box->parentWidget();
            box->close();
        });
        qtDialogs.message("Export", "Written.");
        EXPECT_EQ(owner, from);
    }
}

TEST_F(WindowHandlingTest, openDataLogStartsWhereTheLastLogWasWritten) {
    const std::string logs = path("logs");
    // The folder has to exist on disk, because the second case shows that a folder that does not
    // exist is passed over for the data folder.
    std::filesystem::create_directory(logs);
    const struct {
        const char* what;
        std::string lastLog;
        std::string startsIn;
    } cases[] = {
        {"a log in a folder of its own", logs + "/plant.tem", logs},
        {"a log whose folder is gone", path("gone") + "/plant.tem", dataDir.folder()},
        {"the default workbook's relative name", ".\\logDDE.xls", dataDir.folder()},
        {"no log yet", "", dataDir.folder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's dialogs record every call, so the list is emptied for the count of one to
        // hold in each case.
        dialogs.calls.clear();
        ReviewOpener opener(dialogs, {[this] { return dataDir.folder(); },
                                      nullptr,
                                      nullptr,
                                      {},
                                      [&c] { return c.lastLog; }});
        opener.openWithDialog();  // no file chosen
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::File);
        EXPECT_EQ(dialogs.calls[0].text, c.startsIn);
    }
}

TEST(ModeFollowingControlsTest, theAcquireTipAndTheConsoleFollowTheMode) {
    test::MainWindowRig rig;
    auto* acquire = rig.find<QPushButton>("acquisitionButton");
    auto* console = rig.find<QPushButton>("consoleButton");
    rig.startUp();  // nothing attached: no Instrument
    EXPECT_FALSE(console->isEnabled());
    EXPECT_FALSE(rig.find<QAction>("actionConsole")->isEnabled());
    EXPECT_TRUE(acquire->toolTip().startsWith("Start acquisition"));

    // A second main window, so the button pointers are fetched again below; the old ones still
    // belong to the first rig.
    test::MainWindowRig found;
    found.attach(1, "type=17,channels=2,serial=T-1,temp=25");
    found.startUp();  // an Instrument: Acquisition
    acquire = found.find<QPushButton>("acquisitionButton");
    console = found.find<QPushButton>("consoleButton");
    EXPECT_TRUE(acquire->toolTip().startsWith("Acquiring"));
    EXPECT_EQ(acquire->accessibleName(), "Acquiring");
    EXPECT_FALSE(console->isEnabled());
    // The same window leaves Acquisition here, so the tip must change back and the console,
    // disabled in both earlier states, must become available.
    found.click("instrumentButton1");  // System Configuration
    EXPECT_TRUE(acquire->toolTip().startsWith("Start acquisition"));
    EXPECT_EQ(acquire->accessibleName(), "Start acquisition");
    EXPECT_TRUE(console->isEnabled());
}

}  // namespace
}  // namespace tvx
