// The views' feed without its windows: which channels the views draw, what the trend points
// carry and when, when the value views are refreshed and what raises the alarm, and the view
// commands behind the switch to Acquisition.

#include <gtest/gtest.h>

#include <vector>

#include "AppFixture.h"
#include "graph/ViewFeed.h"
#include "model/AcquisitionSwitch.h"
#include "model/ViewHost.h"

namespace tvx {
namespace {

// Records what the feed asks of the views.
class RecordingViewHost final : public ViewHost {
  public:
    void openView(ViewKind kind) override { opened.push_back(kind); }
    void rebuildOpenViews() override { ++rebuilds; }
    void refreshValueViews() override { ++valueRefreshes; }
    void plotTrendPoint(const TrendPoint& point) override {
        points.emplace_back(point.values.begin(), point.values.end());
    }
    void closeAllViews() override {}
    void setTrendRange(float, float) override {}
    void setThermometerScale(float, float) override {}
    void setAnalogScale(float, float) override {}

    std::vector<ViewKind> opened;
    int rebuilds = 0;
    int valueRefreshes = 0;
    std::vector<std::vector<float>> points;
};

// Answers the feed's switch to Acquisition as told.
class ScriptedSwitch final : public AcquisitionSwitch {
  public:
    bool enterAcquisition() override {
        ++calls;
        return answer;
    }
    bool answer = true;
    int calls = 0;
};

class ViewFeedTest : public test::AppFixture {
  protected:
    ViewFeedTest() { views.setViewHost(&host); }

    // Instrument 1 with 3 channels (channel 2 not drawn), Instrument 2 with 2 channels (its
    // channel 1 disabled in the Instrument): the views draw global channels 0, 2 and 17.
    void twoInstruments() {
        placeInstrument(0, 17, 3, "V-1");
        placeInstrument(1, 17, 2, "V-2");
        app.station().records.devFile[0].GraphEnable[1] = 0;
        app.station().records.channels[0][1].Enable &= ~0x01;
    }

    RecordingViewHost host;
    ScriptedSwitch acquisition;
    ViewFeed views{app.station(), clock, acquisition};
};

TEST_F(ViewFeedTest, trendPointsCarryTheDrawnChannelsInListOrderAtTheTrendRate) {
    twoInstruments();
    ASSERT_EQ(views.RebuildViews(), 3);
    EXPECT_EQ(views.GraphChannelList(), (std::vector<int>{0, 2, 17}));
    EXPECT_EQ(host.rebuilds, 1) << "the open views are rebuilt from the new list";

    float* values = app.station().display.DisplayReadings.values;
    values[0] = 10.0f;
    values[1] = 11.0f;
    values[2] = 12.0f;
    values[16] = 20.0f;
    values[17] = 21.0f;
    views.set_trends_rate(0.5f);
    EXPECT_EQ(app.station().settings.record.TrendRate, 0.5f);
    EXPECT_EQ(views.trendTickCount(), 5u);

    for (int i = 0; i < 10; ++i) views.countTrendTick();
    EXPECT_TRUE(host.points.empty()) << "no point while the trend view is closed";

    views.setOpen(ViewKind::Trend, true);
    for (int i = 0; i < 10; ++i) views.countTrendTick();
    ASSERT_EQ(host.points.size(), 2u) << "a point every 5 ticks";
    for (const auto& point : host.points) EXPECT_EQ(point, (std::vector<float>{10, 12, 21}));
}

TEST_F(ViewFeedTest, valueViewsRefreshOnlyWhileOneIsOpenAndOnlyDrawnChannelsRaiseTheAlarm) {
    twoInstruments();
    views.RebuildViews();
    const struct {
        int channel;  // the one channel in alarm
        bool alarm;
    } cases[] = {{1, false}, {16, false}, {0, true}, {17, true}};
    for (const auto& c : cases) {
        app.station().display.DisplayAlarmStates.fill(0);
        app.station().display.DisplayAlarmStates[static_cast<std::size_t>(c.channel)] = -1;
        EXPECT_EQ(views.RefreshValueViews(), c.alarm) << c.channel;
    }

    views.setOpen(ViewKind::Trend, true);
    views.RefreshValueViews();
    EXPECT_EQ(host.valueRefreshes, 0) << "the trend view alone takes no values";
    for (ViewKind kind : {ViewKind::Thermometer, ViewKind::Digital, ViewKind::Analog}) {
        views.setOpen(kind, true);
        views.RefreshValueViews();
        views.setOpen(kind, false);
    }
    EXPECT_EQ(host.valueRefreshes, 3);
}

TEST_F(ViewFeedTest, aViewOpensOnlyOnceAcquisitionRuns) {
    using Command = void (ViewFeed::*)();
    const struct {
        Command command;
        ViewKind kind;
    } commands[] = {{&ViewFeed::Open_Trends, ViewKind::Trend},
                    {&ViewFeed::Open_Therm, ViewKind::Thermometer},
                    {&ViewFeed::Open_Digital, ViewKind::Digital},
                    {&ViewFeed::Open_Analog, ViewKind::Analog}};
    acquisition.answer = false;  // a scan runs, or Acquisition cannot start
    for (const auto& c : commands) (views.*c.command)();
    EXPECT_EQ(acquisition.calls, 4);
    EXPECT_TRUE(host.opened.empty());

    acquisition.answer = true;
    for (const auto& c : commands) {
        (views.*c.command)();
        ASSERT_FALSE(host.opened.empty());
        EXPECT_EQ(host.opened.back(), c.kind);
    }
    EXPECT_EQ(host.opened.size(), 4u);
}

}  // namespace
}  // namespace tvx
