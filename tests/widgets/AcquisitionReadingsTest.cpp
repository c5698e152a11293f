// The latest readings in the main window's acquisition table, from simulated Instruments:
// the value text, the markers, the alarm colours of the digital view and what assistive
// technology reads; a refresh that writes only the cells whose reading changed.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPaintEvent>
#include <QRegion>
#include <QTableWidgetItem>

#include "MainWindowRig.h"
#include "WaitFor.h"
#include "app/widgets/AcquisitionTable.h"
#include "widgets/ReadableColors.h"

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
    // The digital view's colours on its black; its blue, unreadable there, lightened to a
    // contrast of 4.5 and still a blue.
    const QColor red(0xff, 0, 0), blue(0, 0, 0xff), green(0, 0xff, 0);
    const struct {
        QString text;
        QColor colour;
        QString spoken;
    } rows[] = {
        {"300.00 \u00b0C", red, "300.00 \u00b0C, high alarm"},
        {"-60.50 \u00b0C", blue, "-60.50 \u00b0C, low alarm"},
        {"45.10 \u00b0C", green, "45.10 \u00b0C"},
        {"---.-", green, "---.-"},  // the silent channel: nothing received yet
        {"21.25 \u00b0C", green, "21.25 \u00b0C"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row)->text(), rows[row].text);
        const QColor shown = cell(row)->foreground().color();
        if (rows[row].colour == blue) {
            EXPECT_GE(contrastRatio(shown, Qt::black), kMinimumTextContrast);
            EXPECT_LT(contrastRatio(shown, Qt::black), kMinimumTextContrast + 0.1);
            EXPECT_GT(shown.blue(), std::max(shown.red(), shown.green()));
        } else {
            EXPECT_EQ(shown, rows[row].colour);
        }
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

// Collects what a widget paints.
class PaintRecorder final : public QObject {
  public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The readings are refreshed every second, most of them unchanged: an unchanged reading
// (the same text, even from a slightly different value, and the same alarm state) leaves
// its cell alone, neither changing its data, which is what assistive technology is told
// about, nor repainting it; a changed text or alarm state rewrites and repaints its own
// cell only, and what assistive technology reads follows it.
TEST(AcquisitionReadingsTest, refreshWritesAndRepaintsOnlyTheCellsWhoseReadingChanged) {
    AcquisitionTable table;
    constexpr int kRows = 3;
    for (int row = 0; row < kRows; ++row) table.setRow(row, {QString::number(row + 1)}, Qt::red);
    PaintRecorder recorder(table.viewport());
    table.resize(table.sizeHint());  // every column in view
    table.show();
    ASSERT_TRUE(test::waitFor([&] { return recorder.paints > 0; }));
    std::vector<int> changedRows;
    QObject::connect(table.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             changedRows.push_back(row);
                     });
    const auto cell = [&](int row) { return table.item(row, AcquisitionTable::kReadingColumn); };

    struct Reading {
        double value;
        int alarmState;
    };
    const auto refresh = [&](const std::array<Reading, kRows>& readings) {
        changedRows.clear();
        recorder.painted = {};
        recorder.paints = 0;
        for (int row = 0; row < kRows; ++row)
            table.setReading(row, readings[row].value, readings[row].alarmState);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    refresh({{{45.1, 0}, {20.0, 0}, {kNoReadingYet, 0}}});
    ASSERT_TRUE(test::waitFor([&] { return recorder.paints > 0; }));

    const struct {
        const char* what;
        std::array<Reading, kRows> readings;
        int changedRow;  // -1: none
        const char* spoken;
    } steps[] = {
        {"the same readings", {{{45.1, 0}, {20.0, 0}, {kNoReadingYet, 0}}}, -1, nullptr},
        {"the same texts", {{{45.1004, 0}, {19.998, 0}, {kChannelSilent, 0}}}, -1, nullptr},
        {"a new value", {{{45.1, 0}, {20.25, 0}, {kNoReadingYet, 0}}}, 1, "20.25"},
        {"a new alarm state",
         {{{45.1, 0}, {20.25, 2}, {kNoReadingYet, 0}}},
         1,
         "20.25, high alarm"},
        {"the same alarm", {{{45.1, 0}, {20.25, 1}, {kNoReadingYet, 0}}}, -1, nullptr},
        {"a new value and alarm", {{{45.1, 0}, {20.25, 1}, {-3.5, -1}}}, 2, "-3.50, low alarm"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        refresh(step.readings);
        if (step.changedRow < 0) {
            EXPECT_TRUE(changedRows.empty());
            EXPECT_EQ(recorder.paints, 0);
            continue;
        }
        ASSERT_FALSE(changedRows.empty());
        for (const int row : changedRows) EXPECT_EQ(row, step.changedRow);
        ASSERT_TRUE(test::waitFor([&] { return recorder.paints > 0; }));
        const QRect painted = recorder.painted.boundingRect();
        EXPECT_TRUE(table.visualItemRect(cell(step.changedRow)).contains(painted))
            << "painted " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
            << painted.height();
        EXPECT_EQ(cell(step.changedRow)->data(Qt::AccessibleTextRole).toString(), step.spoken);
    }
}

}  // namespace
}  // namespace tvx
