// The latest readings in the main window's acquisition table, from simulated Instruments:
// the value text, the markers, the alarm colours of the digital view and what assistive
// technology reads.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTableWidgetItem>

#include "MainWindowRig.h"
#include "app/widgets/AcquisitionTable.h"

namespace tvx {
namespace {

TEST(AcquisitionReadingsTest, tableShowsEachChannelsReadingInTheColourOfItsAlarm) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=3,serial=R-1,temp1=300,temp2=-60.5,temp3=45.1,period=0.3");
    rig.attach(2, "type=17,channels=2,serial=R-2,temp=21.25,fault=silent:1,period=0.2");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    auto* table = rig.find<AcquisitionTable>("acquisitionTable");
    const auto cell = [&](int row) { return table->item(row, AcquisitionTable::kReadingColumn); };

    EXPECT_EQ(table->horizontalHeaderItem(AcquisitionTable::kReadingColumn)->text(), "Reading");
    rig.run(1);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(cell(row)->text(), "---.-") << row;

    rig.run(20);
    const QColor red(0xff, 0, 0), blue(0, 0, 0xff), green(0, 0xff, 0);
    const struct {
        QString text;
        QColor colour;
        QString spoken;
    } rows[] = {
        {"300.00", red, "300.00, high alarm"},
        {"-60.50", blue, "-60.50, low alarm"},
        {"45.10", green, "45.10"},
        {"---.-", green, "---.-"},  // the silent channel: nothing received yet
        {"21.25", green, "21.25"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row)->text(), rows[row].text);
        EXPECT_EQ(cell(row)->foreground().color(), rows[row].colour);
        EXPECT_EQ(cell(row)->background().color(), QColor(Qt::black));
        EXPECT_EQ(cell(row)->data(Qt::AccessibleTextRole).toString(), rows[row].spoken);
    }
    EXPECT_EQ(cell(5)->text(), " ");
    // The other columns are what they were.
    EXPECT_EQ(table->item(3, 1)->text(), "2  CH:1");
}

TEST(AcquisitionReadingsTest, markersReadAsDashesAndValuesWithTwoDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{kNoReadingYet, "---.-"},
                 {kChannelSilent, "---.-"},
                 {-900.0, "---.-"},
                 {-899.99, "-899.99"},
                 {0.0, "0.00"},
                 {45.126, "45.13"},
                 {1234.5, "1234.50"}};
    for (const auto& c : cases) {
        EXPECT_EQ(AcquisitionTable::readingText(c.value), c.text) << c.value;
    }
}

}  // namespace
}  // namespace tvx
