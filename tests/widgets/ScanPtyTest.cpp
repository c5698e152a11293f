// The scan against four simulated Instruments on real pseudo-terminals, through the
// termios layer and the real clock, in the main window's event loop: the window keeps
// answering and shows the scan's progress while the ports are scanned.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <fstream>
#include <memory>
#include <vector>

#include "TempDir.h"
#include "WaitFor.h"
#include "app/Application.h"
#include "app/widgets/MainWindow.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/PtyInstrument.h"
#include "platform/PortMap.h"
#include "platform/ScriptedDialogs.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

namespace tvx {
namespace {

class ScanPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream conf(data.path() / "ports.conf");
        for (int i = 1; i <= 4; ++i) {
            std::string error;
            const auto profile = InstrumentProfile::parse(
                "type=5,channels=2,serial=PTY-" + std::to_string(i), error);
            ASSERT_TRUE(profile) << error;
            sims.push_back(std::make_unique<PtyInstrument>(*profile));
            ASSERT_TRUE(sims.back()->open(error)) << error;
            sims.back()->start();
            conf << "COM" << i << "=" << sims.back()->slavePath() << "\n";
        }
        conf.close();
        ports = std::make_unique<TermiosPortProvider>(PortMap::load(data.folder()));
        window = std::make_unique<MainWindow>();
        app =
            std::make_unique<Application>(Platform{clock, *ports, dialogs, cursor,
                                                   [this] { return std::optional(data.folder()); }},
                                          *window);
        window->setApplication(*app);
        ASSERT_EQ(app->InitApplication(), 0);
        ASSERT_EQ(app->SetupMainPanel(), 0);
    }

    void TearDown() override {
        app.reset();
        window.reset();
        for (auto& s : sims) s->stop();
    }

    test::TempDir data;
    SystemClock clock;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    std::vector<std::unique_ptr<PtyInstrument>> sims;
    std::unique_ptr<TermiosPortProvider> ports;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Application> app;
};

TEST_F(ScanPtyTest, theWindowAnswersAndShowsProgressWhileFourInstrumentsAreScanned) {
    auto* status = window->findChild<QLabel*>("statusLine");
    auto* events = window->findChild<QPlainTextEdit*>("eventLogBox");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(events, nullptr);
    window->show();

    window->findChild<QAbstractButton*>("scanButton")->click();
    EXPECT_TRUE(app->scanInProgress()) << "the click returns while the ports are scanned";
    EXPECT_EQ(app->records.table.InstrumentCount, 0);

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
    EXPECT_EQ(app->records.table.InstrumentCount, 4);
    EXPECT_EQ(app->records.table.TotalChannels, 8);
    EXPECT_EQ(app->records.devFile[3].FirstChannel, 6);
    EXPECT_EQ(app->OperatingMode, kModeConfiguration);
    EXPECT_TRUE(events->toPlainText().contains("END OF SCAN: Found 4 Instruments"));
}

}  // namespace
}  // namespace tvx
