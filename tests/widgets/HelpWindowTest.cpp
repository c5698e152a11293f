// The help in the program's own window: F1 opens it with no web browser anywhere on the
// path, its contents list every section of the page, and choosing one moves the page there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "MainWindowRig.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/widgets/HelpWindow.h"

namespace tvx {
namespace {

// The sections a user looks for, as the contents list them.
const char* const kSections[] = {
    "The main window",
    "Finding Instruments: the scan",
    "The port map: ports.conf and excluded ports",
    "Instrument settings",
    "Modbus settings",
    "File transfers",
    "The console",
    "The views",
    "Trend",
    "Thermometer, Digital and Analog",
    "Alarms",
    "The data log: text and spreadsheet",
    "Reviewing a log",
    "Station history",
    "Publishing (MQTT)",
    "SCADA server (Modbus TCP)",
    "Headless station",
    "Settings file and data folder",
    "Keyboard shortcuts",
};

TEST(HelpWindowTest, f1OpensTheHelpInTheProgramsOwnWindowWithNoBrowserOnThePath) {
    const QByteArray path = qgetenv("PATH");
    test::TempDir empty;
    qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
    test::MainWindowRig rig;
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    QTest::keyClick(&rig.window, Qt::Key_F1);
    qputenv("PATH", path);

    HelpWindow* help = rig.window.helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(rig.dialogs.calls.empty());  // no "not found", no "no program to show it"
    EXPECT_NE(help->browser()->toPlainText().indexOf("Termivox monitors"), -1);
    // F1 again raises the same window.
    QTest::keyClick(&rig.window, Qt::Key_F1);
    EXPECT_EQ(rig.window.helpWindow(), help);
    // Esc closes it.
    help->activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == help; }));
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

TEST(HelpWindowTest, theContentsListEverySectionAndTakeThePageThere) {
    HelpWindow help;
    ASSERT_TRUE(help.showPage(QUrl(QStringLiteral("qrc:/help/Termivox.html"))));
    help.resize(900, 600);
    help.show();
    QTreeWidget* contents = help.contents();
    for (const char* section : kSections) {
        const auto found =
            contents->findItems(QString::fromUtf8(section), Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << section;
    }
    // Subsections stand under their section.
    const auto trend = contents->findItems("Trend", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(trend.size(), 1);
    ASSERT_NE(trend.front()->parent(), nullptr);
    EXPECT_EQ(trend.front()->parent()->text(0), "The views");

    QScrollBar* bar = help.browser()->verticalScrollBar();
    ASSERT_TRUE(help.goToHeading("Keyboard shortcuts"));
    const int far = bar->value();
    EXPECT_GT(far, 0);
    ASSERT_TRUE(help.goToHeading("The main window"));
    EXPECT_LT(bar->value(), far);
    EXPECT_FALSE(help.goToHeading("No such section"));
    EXPECT_FALSE(help.showPage(QUrl::fromLocalFile("/nonexistent/Termivox.html")));

    EXPECT_EQ(contents->accessibleName(), "Contents");
    EXPECT_EQ(help.browser()->accessibleName(), "Help text");
}

}  // namespace
}  // namespace tvx
