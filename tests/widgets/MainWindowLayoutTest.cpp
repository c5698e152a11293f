// The main window in small and large windows: its least size fits a 960 x 600 screen, the
// readings of every channel stay in view (the settings columns give way, names are cut short
// but read whole), and the side panel can be collapsed to give the table its room.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>

#include "MainWindowRig.h"
#include "app/widgets/AcquisitionTable.h"

namespace tvx {
namespace {

// The part of a table's column that the table shows, in viewport coordinates.
int shownWidthOfColumn(const AcquisitionTable& table, int column) {
    const QHeaderView* header = table.horizontalHeader();
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column);
    // Clips the column to the viewport on both sides. In a viewport 500 wide, a column of 100 that
    // starts at -30 shows min(70, 500) - max(-30, 0) = 70. One that starts at -120 gives -20,
    // which the outer max turns into 0.
    return std::max(0, std::min(right, table.viewport()->width()) - std::max(left, 0));
}

// Qt posts layout requests as events, and handling one can post others, so a single pass may leave
// a nested layout half done.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(MainWindowLayoutTest, theLeastSizeFitsASmallScreenInBothViews) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=16,serial=L-1,temp=25");
    rig.attach(2, "type=17,channels=16,serial=L-2,temp=25");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    for (const bool acquisition : {true, false}) {
        SCOPED_TRACE(acquisition ? "acquisition view" : "setup view");
        if (!acquisition) rig.click("instrumentButton1");
        settle();
        // Takes the larger of two limits in each direction: the minimum the layout asks for and
        // the one set on the window.
        const QSize least = rig.window.minimumSizeHint().expandedTo(rig.window.minimumSize());
        EXPECT_LE(least.width(), 960);
        EXPECT_LE(least.height(), 600);
    }
}

TEST(MainWindowLayoutTest, theReadingsStayInViewAtEveryWidth) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=8,serial=W-1,temp=25,period=0.3");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    // Twenty-one ticks in all move the virtual clock by 2.1 s, so that the Instrument has sent
    // readings before the table is measured.
    rig.run(1);
    rig.run(20);
    auto* table = rig.find<AcquisitionTable>("acquisitionTable");
    // The two rows with 1024 x 700 differ in the side panel: with it some settings columns give
    // way, without it all of them fit.
    const struct {
        QSize window;
        bool sidePanel;
        bool allColumns;  // every settings column shown
    } cases[] = {
        {{960, 600}, true, false},  {{1024, 700}, true, false}, {{1024, 700}, false, true},
        {{1920, 1050}, true, true}, {{2560, 1400}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2, side panel %3")
                         .arg(c.window.width())
                         .arg(c.window.height())
                         .arg(c.sidePanel)
                         .toStdString());
        rig.window.setSidePanelShown(c.sidePanel);
        rig.window.resize(c.window);
        settle();
        // Qt would enlarge a window whose minimum is above the size asked for, and the checks
        // below would then measure another width than the case names.
        EXPECT_EQ(rig.window.size(), c.window);
        const int readingWidth = shownWidthOfColumn(*table, AcquisitionTable::kReadingColumn);
        EXPECT_EQ(readingWidth,
                  table->horizontalHeader()->sectionSize(AcquisitionTable::kReadingColumn));
        // The reading with its unit is not cut short.
        const QString reading = table->item(0, AcquisitionTable::kReadingColumn)->text();
        EXPECT_EQ(reading, "25.00 \u00b0C");
        // The text is measured in bold, so the column has room for the reading in the heavier face
        // too.
        QFont bold = table->font();
        bold.setBold(true);
        EXPECT_GE(readingWidth, QFontMetrics(bold).horizontalAdvance(reading));
        for (const int column : {0, 1, 2}) EXPECT_TRUE(table->isColumnShown(column)) << column;
        int shown = 0;
        for (int column = 0; column < AcquisitionTable::kColumns; ++column)
            shown += table->isColumnShown(column) ? 1 : 0;
        // This works in both directions: in the narrow rows at least one column has to be hidden,
        // in the others none may be.
        EXPECT_EQ(shown == AcquisitionTable::kColumns, c.allColumns);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }
}

TEST(MainWindowLayoutTest, aNameCutShortOnScreenIsReadWholeInItsToolTip) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=2,serial=N-1,temp=25");
    rig.startUp();
    const QString name = QStringLiteral("Winding hot spot");  // as long as a name can be
    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.edits().Modif_DevFile_Name(0, name.toStdString()), 0);
    rig.click("acquisitionButton");
    rig.window.resize(960, 600);
    settle();
    auto* table = rig.find<AcquisitionTable>("acquisitionTable");
    QTableWidgetItem* cell = table->item(0, AcquisitionTable::kNameColumn);
    ASSERT_NE(cell, nullptr);
    // Qt shortens a text when it paints the cell, so the item still holds the whole name. How the
    // painted copy is cut is set by the elide mode checked below.
    EXPECT_EQ(cell->text(), name);
    EXPECT_EQ(cell->toolTip(), name);
    EXPECT_EQ(table->textElideMode(), Qt::ElideRight);
}

TEST(MainWindowLayoutTest, theSidePanelCollapsesFromTheMenuAndTheButtonAndTheTableTakesItsRoom) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=4,serial=S-1,temp=25");
    rig.startUp();
    rig.window.resize(1024, 700);
    settle();
    auto* table = rig.find<AcquisitionTable>("acquisitionTable");
    auto* panel = rig.find("sidePanel");
    const int narrow = table->width();
    ASSERT_TRUE(panel->isVisible());

    rig.trigger("actionSidePanel");
    settle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(rig.window.sidePanelShown());
    EXPECT_GT(table->width(), narrow + 200);
    EXPECT_EQ(rig.find<QPushButton>("sidePanelButton")->accessibleName(), "Show side panel");

    rig.click("sidePanelButton");
    settle();
    EXPECT_TRUE(panel->isVisible());
    // The button has brought the panel back, and the menu entry must follow, since both stand for
    // one state. An entry left unchecked would no longer match what the window shows.
    EXPECT_TRUE(rig.find<QAction>("actionSidePanel")->isChecked());
}

}  // namespace
}  // namespace tvx
