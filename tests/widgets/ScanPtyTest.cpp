// The scan against four simulated Instruments on real pseudo-terminals, through the
// termios layer and the real clock, in the main window's event loop: the window keeps
// answering and shows the scan's progress while the ports are scanned.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>

#include "PtyWindowFixture.h"
#include "WaitFor.h"

namespace tvx {
namespace {

class ScanPtyTest : public test::PtyWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            startWith({"type=5,channels=2,serial=PTY-1", "type=5,channels=2,serial=PTY-2",
                       "type=5,channels=2,serial=PTY-3", "type=5,channels=2,serial=PTY-4"}));
        ASSERT_EQ(app->SetupMainPanel(), 0);
    }
};

TEST_F(ScanPtyTest, theWindowAnswersAndShowsProgressWhileFourInstrumentsAreScanned) {
    auto* status = window->findChild<QLabel*>("statusLine");
    auto* events = window->findChild<QPlainTextEdit*>("eventLogBox");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(events, nullptr);
    window->show();

    window->findChild<QAbstractButton*>("scanButton")->click();
    EXPECT_TRUE(app->scanInProgress()) << "the click returns while the ports are scanned";
    EXPECT_EQ(app->station().records.table.InstrumentCount, 0);

    // The window's event loop runs while the scan does, and each turn looks at what the
    // window shows until everything below has been seen or the scan has ended. The status
    // line takes the scan's progress at most every 0.5 s, so which port or channel it
    // happens to show at a given moment depends on the threads' timing; that it shows the
    // port being tried, and the last Instrument's channels while they are read (about 2 s),
    // does not.
    const QRegularExpression portShown(R"(Scanning COM\d+ \.\.\.)");
    QStringList statusSeen;
    bool portSeen = false;
    bool lastInstrumentSeen = false;
    bool foundLineSeen = false;
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (!app->scanInProgress()) return true;
            const QString text = status->text();
            if (statusSeen.isEmpty() || statusSeen.back() != text) statusSeen << text;
            portSeen |= portShown.match(text).hasMatch();
            lastInstrumentSeen |= text.contains("Instrument 4: channel ");
            foundLineSeen |= events->toPlainText().contains("COM4:Found Tolvane serial PTY-4");
            return portSeen && lastInstrumentSeen && foundLineSeen;
        },
        60000));
    const std::string seen = statusSeen.join("\n").toStdString();
    EXPECT_TRUE(portSeen) << seen;
    EXPECT_TRUE(lastInstrumentSeen) << seen;
    EXPECT_TRUE(foundLineSeen) << "event lines appear as the scan writes them";

    ASSERT_TRUE(test::waitFor([&] { return !app->scanInProgress(); }, 60000));
    EXPECT_EQ(app->station().records.table.InstrumentCount, 4);
    EXPECT_EQ(app->station().records.table.TotalChannels, 8);
    EXPECT_EQ(app->station().records.devFile[3].FirstChannel, 6);
    EXPECT_EQ(app->operatingMode(), OperatingMode::Configuration);
    EXPECT_TRUE(events->toPlainText().contains("END OF SCAN: Found 4 Instruments"));
}

}  // namespace
}  // namespace tvx
