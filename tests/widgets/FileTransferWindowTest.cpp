// The file transfers on the real main window: where the three commands are and when they are
// available, the progress window of a running transfer (what it shows, Cancel, closing it),
// and a quit signal while a transfer runs.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>

#include "MainWindowRig.h"
#include "WaitFor.h"
#include "app/widgets/TransferProgressDialog.h"
#include "transfer/XModem.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// These are Qt object names that the rig hands to findChild, so they must match the window's own
// names exactly: the tests use the returned pointer without a null check.
const char* const kButtons[] = {"uploadRelayConditions", "downloadRelayConditions",
                                "downloadTemperatureLog"};
const char* const kActions[] = {"actionUploadRelayConditions", "actionDownloadRelayConditions",
                                "actionDownloadTemperatureLog"};

TEST(FileTransferWindowTest, commandsSitInTheSetupViewAndTheMenuAndAreDimmedInAcquisition) {
    test::MainWindowRig rig;
    // The Instrument has to be attached before startUp(), whose first tick runs the scan. Finding
    // it is what takes the core to Acquisition.
    rig.attach(1, "type=17,channels=2,serial=FT-1");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    for (const char* action : kActions) EXPECT_FALSE(rig.find<QAction>(action)->isEnabled());
    for (const char* button : kButtons) EXPECT_FALSE(rig.find<QWidget>(button)->isVisible());

    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
    for (const char* action : kActions) EXPECT_TRUE(rig.find<QAction>(action)->isEnabled());
    for (const char* button : kButtons) {
        auto* b = rig.find<QPushButton>(button);
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << button;
        EXPECT_FALSE(b->accessibleName().isEmpty()) << button;
    }
    rig.click("instrumentButton2");  // an empty slot
    for (const char* button : kButtons) EXPECT_FALSE(rig.find<QWidget>(button)->isEnabled());

    // Each control reaches its command: the first dialog of each is the command's own.
    rig.click("instrumentButton1");
    // Slot 1 is selected again first because the empty slot has disabled the buttons, and click()
    // on a disabled button does nothing.
    rig.click("uploadRelayConditions");
    rig.trigger("actionDownloadRelayConditions");
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(rig.find<QPushButton>("downloadTemperatureLog"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The accessible press only starts the click, which arrives later from the event loop, hence
    // the wait. Three file or folder dialogs are expected, so the fourth call is one of the
    // Message kind, which the loop below leaves out.
    EXPECT_TRUE(test::waitFor([&] { return rig.dialogs.calls.size() >= 4; }));  // an animated click
    std::vector<std::string> titles;
    for (const DialogCall& c : rig.dialogs.calls) {
        if (c.kind != DialogCall::Kind::Message) titles.push_back(c.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Select the relay conditions file to upload to the device",
                          "Select a local folder to save the relay conditions file to",
                          "Select a local folder to save the log file to"}));
}

// Work that reports some progress and runs until it is cancelled.
XModemResult workUntilCancelled(XModemProgress& p, std::atomic<bool>& started) {
    // 1024 of 4096 bytes is a quarter, which the test reads back from the bar as 0.25.
    p.total = 4096;
    p.bytes = 1024;
    p.packets = 1;
    p.retries = 2;
    // Set after the counts, so a thread that sees `started` true also sees the values above.
    started = true;
    while (!p.cancelRequested) std::this_thread::sleep_for(5ms);
    // It also keeps the transfer running after the request, so a window that is asked to close
    // must still be open right afterwards.
    std::this_thread::sleep_for(100ms);  // sending CAN to the Instrument takes a moment
    return XModemResult::CancelledByUser;
}

TEST(FileTransferWindowTest, progressWindowShowsTheTransferAndClosesOnlyWhenItHasEnded) {
    enum class Stop { CancelClicked, CancelByAccessibilityAction, WindowClosed };
    for (const Stop stop :
         {Stop::CancelClicked, Stop::CancelByAccessibilityAction, Stop::WindowClosed}) {
        SCOPED_TRACE(static_cast<int>(stop));
        QtTransferRunner runner;
        XModemProgress progress;
        std::atomic<bool> started{false};
        // What the window shows is copied out while it is open and compared after run() has
        // returned, when the window is gone. The -1.0 below cannot be mistaken for a value that
        // was read.
        QString bytes, packets, retries, title;
        double barValue = -1.0;
        bool openAfterClose = false;
        // run() does not return before the work has ended, so the steps that look at the window
        // and cancel it are queued first and run inside its event loop.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(test::waitFor([&] { return started.load(); }));
            auto* dialog = qobject_cast<TransferProgressDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Brings the labels and the bar up to the counts set by the work, so the values read
            // next do not depend on when the window last updated itself.
            dialog->refresh();
            title = dialog->windowTitle();
            bytes = dialog->findChild<QLabel*>(QStringLiteral("transferBytes"))->accessibleName();
            packets = dialog->findChild<QLabel*>(QStringLiteral("transferPackets"))->text();
            retries = dialog->findChild<QLabel*>(QStringLiteral("transferRetries"))->text();
            // The bar gives its value to a screen reader, as a share of its range.
            QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(
                dialog->findChild<QWidget*>(QStringLiteral("transferBar")));
            ASSERT_NE(bar, nullptr);
            ASSERT_NE(bar->valueInterface(), nullptr);
            // Dividing by the maximum frees the check from the bar's scale: on a range of 0 to 100
            // it would be 25 / 100 = 0.25.
            barValue = bar->valueInterface()->currentValue().toDouble() /
                       bar->valueInterface()->maximumValue().toDouble();
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("transferCancel"));
            switch (stop) {
                case Stop::CancelClicked:
                    cancel->click();
                    break;
                case Stop::CancelByAccessibilityAction: {
                    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel);
                    ASSERT_NE(button, nullptr);
                    ASSERT_NE(button->actionInterface(), nullptr);
                    // Unlike cancel->click() above, this returns before the click has happened.
                    // The event loop inside run() delivers it later.
                    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    break;
                }
                case Stop::WindowClosed:
                    dialog->close();
                    // Read straight after close(), while the work still has its last 100 ms to go:
                    // closing must count as a cancel request and leave the window up.
                    openAfterClose = dialog->isVisible();
                    break;
            }
        });
        const XModemResult result = runner.run("Uploading relay conditions to Instrument 1", progress,
                                      [&] { return workUntilCancelled(progress, started); });
        EXPECT_EQ(result, XModemResult::CancelledByUser);
        EXPECT_TRUE(progress.cancelRequested);
        EXPECT_EQ(title, QStringLiteral("Uploading relay conditions to Instrument 1"));
        // The expected text is built with the same default locale, because the digit grouping
        // differs: 1024 may read 1,024 or 1.024.
        const QLocale locale;
        EXPECT_EQ(
            bytes,
            QStringLiteral("Bytes: %1 of %2").arg(locale.toString(1024), locale.toString(4096)));
        EXPECT_EQ(packets, QStringLiteral("Packets: 1"));
        EXPECT_EQ(retries, QStringLiteral("Retries: 2"));
        EXPECT_DOUBLE_EQ(barValue, 0.25);
        if (stop == Stop::WindowClosed) {
            EXPECT_TRUE(openAfterClose) << "it waits for the transfer";
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(FileTransferWindowTest, quitSignalDuringATransferCancelsItAndQuits) {
    test::MainWindowRig rig;
    test::SimulatedPort& sim = rig.attach(1, "type=17,channels=2,serial=FT-Q");
    // Must come before the signal is raised. Without a handler, SIGTERM would end the whole test
    // process.
    rig.window.watchQuitSignals();
    rig.startUp();
    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
    // An Instrument that asks for the file and then never acknowledges the first packet
    // until the transfer is cancelled.
    std::atomic<bool> cancelSeen{false};
    // Atomic because the port's responder sets it while the timer on the main thread reads it. The
    // responder cannot share that thread: its wait below ends only when the main thread handles
    // the signal.
    std::atomic<bool> packetHeld{false};
    sim.port()->setResponder([&](std::span<const std::uint8_t> w, ScriptedPort& p) {
        // The command is told by its length, 7 letters plus CR and LF. The 'C' is the XMODEM
        // receiver's request to start, with CRC checking.
        if (w.size() == 9) p.feed(std::vector<std::uint8_t>{'C'});  // "relayup\r\n"
        if (!w.empty() && w[0] == kXmCan) cancelSeen = true;
        // An XMODEM packet carries 128 or 1024 data bytes, so the limit of 100 separates it from
        // the 9-byte command and from single control bytes.
        if (w.size() > 100) {  // a packet: held until the transfer is cancelled
            packetHeld = true;
            while (!rig.app.transfers().cancelRequested()) std::this_thread::sleep_for(1ms);
        }
    });
    // 5000 bytes take at least five packets even at 1024 bytes each, so the held first packet is
    // never the last one.
    rig.data.write("up.txt", std::string(5000, 'u'));
    rig.dialogs.answerFile((rig.data.path() / "up.txt").string());

    QTimer guard;
    guard.setSingleShot(true);
    // Turns a hang into a failure: after 10 s exec() returns 99 instead of the expected 0.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // The signal comes once the first packet is on its way.
    QTimer signal;
    QObject::connect(&signal, &QTimer::timeout, [&] {
        if (!packetHeld) return;
        // Stopped before raising, so the signal is sent once and not again at the next 10 ms tick.
        signal.stop();
        std::raise(SIGTERM);
    });
    signal.start(10);
    // Clicked from a zero timer so that the transfer starts inside exec(). Quitting needs a
    // running event loop to end.
    QTimer::singleShot(0, [&] { rig.click("uploadRelayConditions"); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(rig.window.isQuitting());
    EXPECT_TRUE(cancelSeen) << "the Instrument was told";
    EXPECT_FALSE(rig.app.transfers().running());
    EXPECT_EQ(rig.app.transfers().lastResult(), XModemResult::CancelledByUser);
    EXPECT_FALSE(rig.app.station().eventLog.isOpen());
}

}  // namespace
}  // namespace tvx
