// The trend view on the real core: traces and legend from the channel list, points at
// the trend rate, the rate and axis controls, pausing, the clock-time axis, rebuild and
// close.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "ViewTestFixture.h"
#include "graph/widgets/TrendClockTicker.h"
#include "graph/widgets/TrendTraces.h"
#include "graph/widgets/TrendView.h"

namespace tvx {
namespace {

// Exercises the trend view through its own controls and through simulated time. The fixture's
// tests start an acquisition, open the view through the feed and step ticks with run(): ten ticks
// make a point at the default rate, on top of the one recorded at opening. The drawing tests do
// without the fixture and feed a bare TrendView through appendPoint(). Whatever depends on layout
// or drawing, such as pixels, tick labels and edge marks, is read after a replot. Re-entering
// Acquisition replaces the view, so tests that do so fetch the pointer again.
class TrendViewTest : public test::ViewTestFixture {
  protected:
    // Goes through the feed, as opening the window does, and then asks the views for the result.
    // The pointer can be null, so callers assert on it before use, and it must be fetched again
    // once the view has been closed or rebuilt.
    TrendView* openTrend() {
        feed.Open_Trends();
        return views.trendView();
    }
    // Takes the lines in list order, so a comparison covers which channels are listed, their order
    // and their text at once.
    static QStringList legendLines(const TrendView& v) {
        QStringList lines;
        for (int i = 0; i < v.legend()->count(); ++i) lines << v.legend()->item(i)->text();
        return lines;
    }
};

TEST_F(TrendViewTest, graphedChannelsGetATraceInTheirColourAndALegendLine) {
    startAcquisition({3, 2});  // global channels 1..3 and 4..5
    nameChannel(0, 0, "Top oil");
    nameChannel(1, 1, "Winding B");
    // The red component is the high byte: 0x123456 is expected back as QColor(0x12, 0x34, 0x56).
    app.station().records.devFile[0].Color[0] = 0x123456;
    app.station().records.devFile[0].GraphEnable[1] = 0;   // channel 2: not drawn
    // The indices here are channel first, then device: [0][1] is the first channel of the second
    // device, which is global channel 4. The devFile records go the other way, device first.
    // Clearing bit 0 alone leaves the other Enable flags as they were.
    app.station().records.channels[0][1].Enable &= ~0x01;  // channel 4: disabled in the Instrument
    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);  // the list is rebuilt on entering Acquisition

    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->windowTitle(), "Trend");
    // A channel without a name keeps its separator and the trailing space, hence "CH:3 - ".
    EXPECT_EQ(legendLines(*trend), QStringList({"CH:1 - Top oil", "CH:3 - ", "CH:5 - Winding B"}));
    ASSERT_EQ(trend->traces()->traceCount(), 3);
    ASSERT_EQ(trend->history().traceCount(), 3);
    EXPECT_EQ(trend->traces()->color(0), QColor(0x12, 0x34, 0x56));
    // Traces are numbered by what is drawn, not by channel. With channels 2 and 4 left out, trace
    // 2 is channel 5, the second channel of the second device, and takes its colour from there.
    EXPECT_EQ(trend->traces()->color(2), QColor::fromRgb(app.station().records.devFile[1].Color[1]));
    EXPECT_EQ(trend->legend()->item(0)->data(Qt::UserRole).value<QColor>(),
              QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(trend->history().size(), 1u) << "the view starts with one point";
}

TEST_F(TrendViewTest, pointsFollowTheTrendRateAndTheRateIsStored) {
    startAcquisition({2}, "temp=42.5");
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    run(20);  // default rate 1.0 s: a point every 10 ticks
    // One point from opening the view, then one each at ticks 10 and 20.
    EXPECT_EQ(trend->history().appended(), 3u);
    EXPECT_FLOAT_EQ(trend->history().value(0, trend->history().recentSize() - 1), 42.5f);

    // Changing the box is enough: the setting, the tick count and the history's capacity are
    // checked with no further step. At 0.1 s, a day takes 86400 / 0.1 = 864000 rows, which the
    // history may round up by less than two blocks.
    trend->findChild<QDoubleSpinBox*>("trendRate")->setValue(0.1);
    EXPECT_EQ(app.station().settings.record.TrendRate, 0.1f);
    EXPECT_EQ(feed.trendTickCount(), 1u);
    EXPECT_GE(trend->history().capacity(), 864000u) << "24 hours at 0.1 s";
    EXPECT_LT(trend->history().capacity(), 864000u + 2 * TrendHistory::kBlock);
    run(5);
    // The 3 points from before the change plus 5 new ones: enlarging the history neither loses the
    // count nor adds a point of its own.
    EXPECT_EQ(trend->history().appended(), 8u) << "a point on every tick";
}

TEST_F(TrendViewTest, axisLimitsApplyAtOnceAndAreStored) {
    startAcquisition({1});
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->plot()->yAxis->range(), QCPRange(0.0, 150.0));
    // The upper limit is moved first, from 150 to 95, then the lower from 0 to 15, so the limits
    // stay in order at each step.
    trend->findChild<QDoubleSpinBox*>("trendMax")->setValue(95.0);
    trend->findChild<QDoubleSpinBox*>("trendMin")->setValue(15.0);
    EXPECT_EQ(trend->plot()->yAxis->range(), QCPRange(15.0, 95.0));
    EXPECT_EQ(app.station().settings.record.TrendMax, 95.0f);
    EXPECT_EQ(app.station().settings.record.TrendMin, 15.0f);

    // Leaving and re-entering Acquisition rebuilds the view, so the range read below comes from
    // the stored settings and not from the old widget.
    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);
    ASSERT_NE(views.trendView(), nullptr);
    EXPECT_EQ(views.trendView()->plot()->yAxis->range(), QCPRange(15.0, 95.0))
        << "reopened with them";
}

TEST_F(TrendViewTest, pausingKeepsTheTimeAxisWhileNewPointsAreRecorded) {
    startAcquisition({2});
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    // The span is half of the two minutes recorded next, so the axis has begun to scroll and its
    // width is the full 60 s, not the shorter length of a young history.
    trend->setTimeSpan(60);
    run(1200);  // two minutes of points
    const QCPRange following = trend->plot()->xAxis->range();
    EXPECT_NEAR(following.upper, trend->history().lastKey(), 1e-9);
    EXPECT_NEAR(following.size(), 60.0, 1e-9);

    trend->findChild<QPushButton*>("trendPause")->click();
    ASSERT_TRUE(trend->isPaused());
    // Taken after the pause, as the base for both later counts: 300 ticks add 30 points, and the
    // 50 ticks after the wheel add 5 more, which gives before + 35.
    const std::uint64_t before = trend->history().appended();
    run(300);
    EXPECT_EQ(trend->history().appended(), before + 30) << "still recording";
    EXPECT_EQ(trend->plot()->xAxis->range(), following) << "the chart stays where it was";

    trend->findChild<QPushButton*>("trendPause")->click();
    EXPECT_FALSE(trend->isPaused());
    EXPECT_NEAR(trend->plot()->xAxis->range().upper, trend->history().lastKey(), 1e-9);

    // Zooming the time axis with the wheel looks back too.
    QCustomPlot* plot = trend->plot();
    // The plot needs a size and a replot before its axis rectangle is laid out. Without them, the
    // centre computed below might not lie where the wheel event has to land.
    plot->resize(800, 500);
    plot->replot();
    const QPointF centre = plot->axisRect()->rect().center();
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
    // sendEvent delivers it before returning, so the range can be checked right after.
    QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    EXPECT_TRUE(trend->isPaused());
    EXPECT_LT(plot->xAxis->range().size(), 60.0) << "zoomed in";
    const QCPRange zoomed = plot->xAxis->range();
    run(50);
    EXPECT_EQ(plot->xAxis->range(), zoomed);
    EXPECT_EQ(trend->history().appended(), before + 35);
}

TEST_F(TrendViewTest, theTimeAxisShowsRoundClockTimesOfThePoints) {
    // Set before acquisition starts, so that the points are stamped from 09:59:00 on. Five minutes
    // then reach 10:04:00, which puts the 10:01:00 label expected at the end well inside the 300 s
    // shown.
    clock.setCalendar({2026, 3, 2, 9, 59, 0});
    startAcquisition({1});
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    trend->resize(1100, 640);
    trend->setTimeSpan(300);
    run(3000);  // five minutes
    trend->plot()->replot();
    // The plot works out ticks and labels when it replots, so both vectors are read after that.
    // They run in parallel: labels[i] belongs to ticks[i].
    const QVector<double> ticks = trend->plot()->xAxis->tickVector();
    const QVector<QString> labels = trend->plot()->xAxis->tickVectorLabels();
    ASSERT_GE(ticks.size(), 3);
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        // Tick positions are history keys, not clock times. They are converted through the
        // history's own anchors, so the test checks the label against the time recorded for that
        // place on the axis.
        const double wall = trend->history().wallAt(ticks[i]);
        EXPECT_NEAR(std::fmod(wall, 60.0), 0.0, 1e-6) << "ticks fall on whole minutes";
        EXPECT_EQ(labels[i], TrendClockTicker::clockText(wall, false));
    }
    EXPECT_TRUE(labels.contains("10:01:00")) << labels.join(' ').toStdString();
}

// The pixels of `colour` in row `y` of an image.
int pixelsInRow(const QImage& image, int y, const QColor& colour) {
    int n = 0;
    // The match is exact, so pixels blended with the background by antialiasing do not count. The
    // row must lie inside the image.
    for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    return n;
}

TEST_F(TrendViewTest, readingsOffTheAxisAreMarkedAtItsEdgeAndTheThresholdsAreDashedLines) {
    // Channel 1 above the axis (0 to 150) and its high alarm, channel 3 below the axis and
    // its low alarm (-50); every channel has the default thresholds 250 and -50.
    startAcquisition({3}, "temp1=260,temp2=20,temp3=-60");
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    trend->resize(1100, 640);
    run(100);
    QCustomPlot* plot = trend->plot();
    plot->replot();
    EXPECT_EQ(plot->yAxis->label(), "Temperature (°C)");

    QImage image = plot->grab().toImage();
    // The marks are a result of drawing, so they are read after the plot has been drawn with the
    // current range.
    const std::vector<TrendTraces::EdgeMark>& marks = trend->traces()->edgeMarks();
    ASSERT_FALSE(marks.empty());
    // A trace has marks all along the edge. The set reduces them to one pair per trace and edge:
    // {0, true} is channel 1 above the axis, {2, false} channel 3 below it.
    std::set<std::pair<int, bool>> kinds;
    for (const TrendTraces::EdgeMark& m : marks) kinds.insert({m.trace, m.above});
    EXPECT_EQ(kinds, (std::set<std::pair<int, bool>>{{0, true}, {2, false}}))
        << "channel 1 on the top edge, channel 3 on the bottom, channel 2 in range unmarked";
    const QRect area = plot->axisRect()->rect();
    // Six pixels in from the edge the row cuts through the marks rather than running along the
    // axis line itself.
    EXPECT_GT(pixelsInRow(image, area.top() + 6, trend->traces()->color(0)), 0)
        << "the top edge's marks are drawn in channel 1's colour";
    EXPECT_GT(pixelsInRow(image, area.bottom() - 6, trend->traces()->color(2)), 0);

    // All three share their thresholds: one pair of lines.
    ASSERT_EQ(trend->thresholdLines().size(), 2u);
    EXPECT_EQ(trend->thresholdLines()[0].label, "High alarm 250.0 °C");
    EXPECT_EQ(trend->thresholdLines()[1].label, "Low alarm -50.0 °C");
    // Collects the text items in the order the plot holds them, skipping items of other kinds. The
    // expected lists therefore fix the order too, high alarm before low.
    const auto labels = [plot] {
        QStringList texts;
        for (int i = 0; i < plot->itemCount(); ++i) {
            if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) texts << t->text();
        }
        return texts;
    };
    EXPECT_EQ(labels(), QStringList({"▲ High alarm 250.0 °C", "▼ Low alarm -50.0 °C"}))
        << "beyond the axis, their labels stay at its edges";
    // From -100 to 300 the axis holds both the readings (-60 to 260) and the thresholds (-50 and
    // 250), so the edge marks and the arrows on the labels have to go.
    trend->findChild<QDoubleSpinBox*>("trendMax")->setValue(300.0);
    trend->findChild<QDoubleSpinBox*>("trendMin")->setValue(-100.0);
    plot->replot();
    image = plot->grab().toImage();
    for (const TrendThresholdLine& line : trend->thresholdLines()) {
        const int y = static_cast<int>(std::lround(plot->yAxis->coordToPixel(line.value)));
        // A line may be painted one row off the rounded position, so the neighbouring rows are
        // tried as well. Taking the fullest row, not the sum, keeps a line two pixels thick from
        // counting twice and passing for a solid one.
        const int drawn =
            std::max({pixelsInRow(image, y, line.color), pixelsInRow(image, y - 1, line.color),
                      pixelsInRow(image, y + 1, line.color)});
        // The two bounds together describe a dashed line: more than a quarter of the width rules
        // out a short stub or the label's own pixels, less than the full width rules out a solid
        // line.
        EXPECT_GT(drawn, area.width() / 4)
            << line.label.toStdString() << ": dashed across the plot";
        EXPECT_LT(drawn, area.width()) << "with gaps";
    }
    EXPECT_TRUE(trend->traces()->edgeMarks().empty()) << "everything is on the axis now";
    EXPECT_EQ(labels(), QStringList({"High alarm 250.0 °C", "Low alarm -50.0 °C"}));

    // A channel of its own gets a line of its own, in its colour, naming it.
    app.station().records.devFile[0].AlarmHigh[1] = 100.0f;
    run(10);
    ASSERT_EQ(trend->thresholdLines().size(), 3u);
    // Channels are listed once a threshold is no longer common to all the traces: 250 now holds
    // for channels 1 and 3, while -50 is still shared by the three and keeps its short label.
    EXPECT_EQ(trend->thresholdLines()[0].label, "High alarm 250.0 °C: CH 1, 3");
    EXPECT_EQ(trend->thresholdLines()[1].label, "High alarm 100.0 °C: CH 2");
    EXPECT_EQ(trend->thresholdLines()[1].color, trend->traces()->color(1));
    EXPECT_EQ(trend->thresholdLines()[2].label, "Low alarm -50.0 °C");
}

TEST_F(TrendViewTest, theAutomaticAxisHoldsThePointsInViewAndIsStored) {
    startAcquisition({3}, "temp1=260,temp2=20,temp3=-60");
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_FALSE(trend->isAutoRange()) << "the set limits are the default";
    run(30);
    EXPECT_EQ(trend->plot()->yAxis->range(), QCPRange(0.0, 150.0));

    trend->findChild<QCheckBox*>("trendAutoRange")->click();
    EXPECT_TRUE(trend->isAutoRange());
    EXPECT_EQ(app.station().settings.record.TrendAutoRange, 1.0f);
    const QCPRange automatic = trend->plot()->yAxis->range();
    // The range has to contain the extremes, -60 and 260, and the outer bounds limit the margin,
    // so an axis that is merely huge would fail.
    EXPECT_LE(automatic.lower, -60.0);
    EXPECT_GT(automatic.lower, -100.0);
    EXPECT_GE(automatic.upper, 260.0);
    EXPECT_LT(automatic.upper, 300.0);
    EXPECT_FALSE(trend->findChild<QDoubleSpinBox*>("trendMax")->isEnabled());

    // Reopened (and after a restart, from the settings file) it is automatic still.
    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);
    // Deferred deletions wait for an event loop, which does not run here, so they are delivered by
    // hand. The old pointer must not be used after this and is replaced on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    trend = views.trendView();
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(trend->isAutoRange());
    run(30);
    EXPECT_GE(trend->plot()->yAxis->range().upper, 260.0);
    ASSERT_EQ(app.station().settings.SaveSettings(), 0);
    // A second Settings object on the same folder starts without the live values, so what it holds
    // after loading came from the saved file.
    Settings next(dialogs, [this] { return locateFolder(); });
    ASSERT_EQ(next.LoadSettings(), 0);
    EXPECT_EQ(next.record.TrendAutoRange, 1.0f);

    trend->findChild<QCheckBox*>("trendAutoRange")->click();
    // The automatic range must not have been written over the set limits, or there would be
    // nothing to return to.
    EXPECT_EQ(trend->plot()->yAxis->range(), QCPRange(0.0, 150.0)) << "the set limits again";
    EXPECT_EQ(app.station().settings.record.TrendAutoRange, 0.0f);
}

TEST_F(TrendViewTest, theSpanIsRememberedAndTheSpanControlNamesTheWidthShown) {
    startAcquisition({1});
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    auto* span = trend->findChild<QComboBox*>("trendSpan");
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->currentText(), "10 min") << "the default";
    // Emitted by hand because a combo box sends activated() for a user's choice, not when its
    // index is set from code.
    emit span->activated(span->findText("30 min"));  // as the user's choice
    EXPECT_EQ(trend->timeSpan(), 1800.0);
    EXPECT_EQ(app.station().settings.record.TrendSpan, 1800.0f);

    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    trend = views.trendView();
    ASSERT_NE(trend, nullptr);
    span = trend->findChild<QComboBox*>("trendSpan");
    EXPECT_EQ(trend->timeSpan(), 1800.0) << "reopened with it";
    EXPECT_EQ(span->currentText(), "30 min");
    // One minute of points, so there is something to look back at when the wheel pauses the view.
    run(600);

    // The wheel looks back at a narrower width: the control says so, not "30 min".
    QCustomPlot* plot = trend->plot();
    plot->resize(800, 500);
    plot->replot();
    const QPointF centre = plot->axisRect()->rect().center();
    QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    ASSERT_TRUE(trend->isPaused());
    EXPECT_EQ(span->currentText(), TrendView::durationText(plot->xAxis->range().size()) + " shown");
    EXPECT_NE(span->currentText(), "30 min");
    trend->setPaused(false);
    EXPECT_EQ(span->currentText(), "30 min");
    // The width shown is an extra entry in the list while looking back. It must be removed on
    // resuming, or it would stay there as a choice with no span behind it.
    EXPECT_EQ(span->findText(" shown", Qt::MatchEndsWith), -1) << "the width entry goes";

    // The stored span, read back; a value no choice offers gives the default.
    const struct {
        float stored;
        // A stored 0 gives the default of 600 s, so the whole history, a span of 0, is stored as
        // -1. 123 matches no choice, and NaN compares equal to nothing, so both give 600.
        double seconds;
    } stored[] = {{0.0f, 600.0}, {-1.0f, 0.0}, {3600.0f, 3600.0}, {123.0f, 600.0}, {NAN, 600.0}};
    for (const auto& c : stored)
        EXPECT_EQ(TrendView::spanFromStored(c.stored), c.seconds) << c.stored;
    // The round trip matters for 0 above all: stored unchanged it would be read back as 600.
    EXPECT_EQ(TrendView::spanFromStored(TrendView::storedSpan(0.0)), 0.0);
}

TEST_F(TrendViewTest, theReadOutGivesTimeChannelAndValueByKeysAndMouse) {
    clock.setCalendar({2026, 3, 2, 9, 59, 0});
    startAcquisition({3}, "temp1=260,temp2=20.5,temp3=-999.22");
    nameChannel(0, 0, "Top oil");
    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    trend->resize(1100, 640);
    run(100);
    QCustomPlot* plot = trend->plot();
    plot->replot();
    auto* readout = trend->findChild<QLabel*>("trendReadout");
    ASSERT_NE(readout, nullptr);
    EXPECT_FALSE(trend->cursorKey().has_value());

    // Sends the key straight to the plot, so the test does not depend on the window having focus.
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(plot, &press);
    };
    key(Qt::Key_End);
    ASSERT_TRUE(trend->cursorKey().has_value());
    EXPECT_EQ(*trend->cursorKey(), trend->history().lastKey());
    const QString newest =
        TrendClockTicker::clockText(trend->history().wallAt(trend->history().lastKey()), false);
    EXPECT_EQ(readout->text(), newest + ", CH 1 Top oil: 260.0 °C");
    EXPECT_EQ(readout->accessibleName(), "Value read-out");
    EXPECT_EQ(readout->accessibleDescription(), readout->text());
    EXPECT_EQ(plot->accessibleDescription(), readout->text()) << "what the focused chart tells";
    key(Qt::Key_Down);
    EXPECT_TRUE(readout->text().endsWith(", CH 2: 20.5 °C")) << readout->text().toStdString();
    key(Qt::Key_Down);
    // The marker value is put into words: -999.22 must not appear as a temperature.
    EXPECT_TRUE(readout->text().endsWith(", CH 3: silent")) << readout->text().toStdString();
    key(Qt::Key_Left, Qt::ShiftModifier);
    const std::size_t last = trend->history().recentSize() - 1;
    // Shift makes the step ten rows. The opening point and the ten from run(100) make 11 rows, so
    // last is 10 and the cursor lands on row 0. With fewer rows the unsigned subtraction would
    // wrap.
    EXPECT_EQ(*trend->cursorKey(), trend->history().key(last - 10));
    key(Qt::Key_Home);
    EXPECT_EQ(*trend->cursorKey(), trend->history().key(0));
    EXPECT_TRUE(readout->text().startsWith(
        TrendClockTicker::clockText(trend->history().wallAt(trend->history().key(0)), false)));

    // The mouse picks the point nearest the pointer: channel 2 at the fifth point.
    plot->replot();
    const double at = trend->history().key(4);
    // Half a degree above channel 2's 20.5. Channel 1 at 260 is off the axis and channel 3 has no
    // reading, so the nearest point is channel 2's, and the read-out must show its value and not
    // the pointer's 21.0.
    const QPointF pointer(plot->xAxis->coordToPixel(at), plot->yAxis->coordToPixel(21.0));
    QMouseEvent move(QEvent::MouseMove, pointer, plot->mapToGlobal(pointer), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &move);
    EXPECT_EQ(*trend->cursorKey(), at);
    // Trace numbers start at 0, so 1 is channel 2.
    EXPECT_EQ(trend->cursorTrace(), 1);
    EXPECT_TRUE(readout->text().endsWith(", CH 2: 20.5 °C"));
    EXPECT_FALSE(trend->isPaused()) << "hovering does not stop the scrolling";
}

TEST(TrendViewDrawingTest, tracesAreDrawnInTheirColoursWithGapsWhereThereWasNoReading) {
    TrendView trend;
    const QColor red(0xff, 0x20, 0x20), cyan(0x20, 0xff, 0xff);
    // Room for 4096 rows, more than the 3001 appended below, so the whole run from key 0 stays in
    // the history.
    trend.setTraces({{red, 1, "A", {}}, {cyan, 2, "B", {}}}, 4096);
    trend.setTemperatureRange(150, 0);
    trend.setTimeSpan(0);  // the whole history
    trend.resize(900, 500);
    // A fixed start instead of the current time makes the run repeatable. Points come one second
    // apart, so the keys used below are simply seconds since the first point.
    const auto start = std::chrono::steady_clock::time_point{};
    for (int i = 0; i <= 3000; ++i) {
        // Channel B is silent from 1000 s to 2000 s.
        const float b = i >= 1000 && i < 2000 ? -999.22f : 50.0f;
        const std::vector<float> row{100.0f, b};
        trend.appendPoint(start + std::chrono::seconds(i), {2026, 1, 5, 8, i / 60 % 60, i % 60},
                          row);
    }
    QCustomPlot* plot = trend.plot();
    plot->replot();
    const QImage image = plot->grab().toImage();
    // Maps a reading to the image through the plot's own axes, so it holds for the range and size
    // last drawn.
    const auto pixel = [&](double key, double value) {
        return QColor(image.pixel(int(plot->xAxis->coordToPixel(key)),
                                  int(plot->yAxis->coordToPixel(value))));
    };
    // The key 1500 lies inside B's silence: a gap in one trace must not break the other.
    for (double key : {200.0, 1500.0, 2800.0}) EXPECT_EQ(pixel(key, 100), red) << key;
    EXPECT_EQ(pixel(500, 50), cyan);
    EXPECT_EQ(pixel(2500, 50), cyan);
    EXPECT_NE(pixel(1500, 50), cyan) << "no line where the channel was silent";
    EXPECT_NE(pixel(1500, 0), cyan) << "and no plunge to the markers";
    // Two traces with a minimum and a maximum for each pixel column, plus a few end points. The
    // plot is at most 900 pixels wide, so the bound is 3604 at most, while about 5000 valid
    // readings were appended: drawing them all would fail.
    EXPECT_EQ(trend.traces()->drawnPoints() <= std::size_t(2 * 2 * plot->axisRect()->width() + 4),
              true)
        << "decimated to the plot's width";
}

TEST(TrendViewDrawingTest, marksOfTracesOffTheAxisTogetherStackSoNoneIsHidden) {
    TrendView trend;
    const QColor red(0xff, 0x20, 0x20), cyan(0x20, 0xff, 0xff);
    trend.setTraces({{red, 1, "A", {}}, {cyan, 2, "B", {}}}, 4096);
    trend.setTemperatureRange(150, 0);
    trend.setTimeSpan(0);
    trend.resize(900, 500);
    const auto start = std::chrono::steady_clock::time_point{};
    for (int i = 0; i < 600; ++i) {
        // Both readings are above the limit of 150 for the whole run, so the two traces compete
        // for the same stretch of the top edge.
        const std::vector<float> row{200.0f, 300.0f};
        trend.appendPoint(start + std::chrono::seconds(i), {2026, 1, 5, 8, i / 60, i % 60}, row);
    }
    QCustomPlot* plot = trend.plot();
    plot->replot();
    const QImage image = plot->grab().toImage();
    std::map<int, std::set<int>> levels;  // per trace
    for (const TrendTraces::EdgeMark& m : trend.traces()->edgeMarks()) {
        EXPECT_TRUE(m.above);
        levels[m.trace].insert(m.level);
    }
    // Equality with a set of one level says that all of the trace's marks share it. A trace
    // without marks would give an empty set and fail as well.
    EXPECT_EQ(levels[0], std::set<int>{0});
    EXPECT_EQ(levels[1], std::set<int>{1}) << "the second trace's marks sit inside the first's";
    const int top = plot->axisRect()->rect().top();
    EXPECT_GT(pixelsInRow(image, top + 6, red), 0);
    EXPECT_GT(pixelsInRow(image, top + 15, cyan), 0);
}

TEST(TrendViewDrawingTest, pausedViewsOfTheReducedHoursShowTheirPeaksAndGaps) {
    // Over three hours at 0.1 s: the first hour or so is held reduced.
    TrendView trend;
    const QColor red(0xff, 0x20, 0x20), cyan(0x20, 0xff, 0xff);
    trend.setTraces({{red, 1, "A", {}}, {cyan, 2, "B", {}}}, TrendView::historyRowsFor(0.1));
    trend.setTemperatureRange(150, 0);
    trend.setTimeSpan(3600);
    trend.resize(1000, 500);
    const auto start = std::chrono::steady_clock::time_point{};
    // Appends point i at i / 10 seconds. It is called in two runs, before and after the pause, and
    // i carries on between them so that keys keep rising. The clock's hour is counted too, since
    // 120600 points last 12060 s, or 3 h 21 min.
    const auto pointAt = [&](int i) {
        // A spike of A to 130 for 0.3 s at 1800 s; B silent from 2500 s to 2700 s.
        const float a = i >= 18000 && i < 18003 ? 130.0f : 100.0f;
        const float b = i >= 25000 && i < 27000 ? -999.22f : 50.0f;
        const std::vector<float> row{a, b};
        const int s = i / 10;
        trend.appendPoint(start + std::chrono::milliseconds(100 * i),
                          {2026, 1, 5, 8 + s / 3600, s / 60 % 60, s % 60}, row);
    };
    int i = 0;
    for (; i < 120000; ++i) pointAt(i);
    ASSERT_GT(trend.history().reducedSize(), 0u);
    // key(0) is the oldest row still held as it was. With it beyond 3000 s, the whole range from
    // 1500 to 3000 set below is drawn from the reduced part.
    ASSERT_GT(trend.history().key(0), 3000.0) << "the span looked at is held reduced";

    QCustomPlot* plot = trend.plot();
    trend.findChild<QPushButton*>("trendPause")->click();
    ASSERT_TRUE(trend.isPaused());
    plot->xAxis->setRange(1500, 3000);  // as a drag to the left leaves it
    for (; i < 120600; ++i) pointAt(i);
    EXPECT_EQ(plot->xAxis->range(), QCPRange(1500, 3000)) << "still paused";
    EXPECT_EQ(trend.history().appended(), 120600u);

    plot->replot();
    const QImage image = plot->grab().toImage();
    // Looks two columns to either side because one pixel covers at least 1.5 s here (1500 s across
    // less than 1000 pixels), so the spike of 0.3 s is narrower than a column and may be drawn
    // slightly off the computed one.
    const auto near = [&](double key, double value, const QColor& colour) {
        const int x = int(plot->xAxis->coordToPixel(key));
        const int y = int(plot->yAxis->coordToPixel(value));
        for (int dx = -2; dx <= 2; ++dx) {
            if (QColor(image.pixel(x + dx, y)) == colour) return true;
        }
        return false;
    };
    EXPECT_TRUE(near(1600, 100, red));
    // 125 is on the stroke between the level of 100 and the peak of 130. It is reached because the
    // reduction keeps each block's maximum; an average would flatten three points.
    EXPECT_TRUE(near(1800.5, 125, red)) << "the short spike is kept in the reduced hour";
    // The counterpart away from the spike: it shows that the red found at 125 is the peak and not
    // something drawn along the whole plot.
    EXPECT_FALSE(near(1700, 125, red));
    EXPECT_TRUE(near(2400, 50, cyan));
    EXPECT_FALSE(near(2600, 50, cyan)) << "no line where the channel was silent";
    EXPECT_FALSE(near(2600, 0, cyan)) << "and no plunge to the markers";
    EXPECT_TRUE(near(2800, 50, cyan));

    // The read-out gives values as they were, which the reduced hour no longer holds.
    const QPointF pointer(plot->xAxis->coordToPixel(1600), plot->yAxis->coordToPixel(100));
    QMouseEvent move(QEvent::MouseMove, pointer, plot->mapToGlobal(pointer), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &move);
    EXPECT_FALSE(trend.cursorKey().has_value());

    // The wheel zooms in further, still paused; a double click follows the newest again.
    const QPointF centre = plot->axisRect()->rect().center();
    QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    EXPECT_TRUE(trend.isPaused());
    EXPECT_LT(plot->xAxis->range().size(), 1500.0);
    // The zoom is about the pointer, here the centre at 2250 s, so the lower end moves up as the
    // upper moves down.
    EXPECT_GT(plot->xAxis->range().lower, 1500.0);
    trend.findChild<QPushButton*>("trendPause")->click();
    EXPECT_FALSE(trend.isPaused());
    EXPECT_NEAR(plot->xAxis->range().upper, trend.history().lastKey(), 1e-9);
    // Resuming drops the zoomed range altogether: the width goes back to the chosen 3600 s and the
    // upper end to the newest point, including those recorded during the pause.
    EXPECT_NEAR(plot->xAxis->range().size(), 3600.0, 1e-9);
}

TEST_F(TrendViewTest, enteringAcquisitionReopensTheTrendEmptyInPlace) {
    startAcquisition({2});
    TrendView* trend = openTrend();
    ASSERT_NE(trend, nullptr);
    trend->move(60, 40);
    const QPoint place = trend->pos();
    run(30);
    // The opening point and three from the 30 ticks.
    EXPECT_EQ(trend->history().size(), 4u);

    app.ChangeDevice(0);
    run(10);
    // The ten ticks would have brought one more point during acquisition. The view itself still
    // exists at this stage; it is replaced on entering Acquisition again.
    EXPECT_EQ(views.trendView()->history().size(), 4u) << "no points outside Acquisition";
    app.ChangeDevice(kAcquisitionView);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TrendView* reopened = views.trendView();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->pos(), place);
    EXPECT_EQ(reopened->history().size(), 1u);

    // The view is gone for its callers as soon as the button is clicked, before any deferred
    // deletion is delivered.
    reopened->findChild<QPushButton*>("trendClose")->click();
    EXPECT_EQ(views.trendView(), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Trend));
    // Two points fall due in these ticks, so the path that records them runs with no view to
    // receive them.
    run(20);  // the tick draws nothing once the view is closed
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tvx
