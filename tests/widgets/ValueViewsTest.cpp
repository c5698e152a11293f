// The thermometer, digital and analog views on the real core: panel variants and
// warnings, labels, values and markers, alarm colours, limits, rebuild and close.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>

#include "ReadableParameters.h"
#include "ViewTestFixture.h"
#include "graph/widgets/ValueIndicator.h"
#include "graph/widgets/ValueView.h"

namespace tvx {
namespace {

using Command = void (ViewFeed::*)();

Command openerOf(ViewKind kind) {
    switch (kind) {
        case ViewKind::Thermometer:
            return &ViewFeed::Open_Therm;
        case ViewKind::Digital:
            return &ViewFeed::Open_Digital;
        case ViewKind::Analog:
            return &ViewFeed::Open_Analog;
        default:
            return &ViewFeed::Open_Trends;
    }
}

int visibleIndicators(const ValueView& view) {
    int n = 0;
    for (int i = 0; i < view.variant(); ++i) n += view.indicator(i)->isHidden() ? 0 : 1;
    return n;
}

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ValueViewsTest : public test::ViewTestFixture {
  protected:
    ValueView* open(ViewKind kind) {
        (feed.*openerOf(kind))();
        return views.valueView(kind);
    }
};

// --- Panel variants and warnings ---

struct VariantCase {
    const char* name;
    std::vector<int> instruments;  // channel count of each Instrument
    ViewKind kind;
    int variant;
    int shown;
    const char* warning;  // nullptr: none
};

const char* const kThermoWarning =
    "Thermometer view is limited to 16 channels.\nOnly first 16 channels will be displayed";
const char* const kDigitalWarning =
    "Digital view is limited to 32 channels.\nOnly first 32 channels will be displayed";
const char* const kAnalogWarning =
    "Analog view is limited to 16 channels.\nOnly first 16 channels will be displayed";

const VariantCase kVariantCases[] = {
    {"threeThermometers", {3}, ViewKind::Thermometer, 4, 3, nullptr},
    {"threeDigital", {3}, ViewKind::Digital, 4, 3, nullptr},
    {"threeAnalog", {3}, ViewKind::Analog, 4, 3, nullptr},
    {"nineThermometers", {9}, ViewKind::Thermometer, 16, 9, nullptr},
    {"nineDigital", {9}, ViewKind::Digital, 16, 9, nullptr},
    {"nineAnalog", {9}, ViewKind::Analog, 16, 9, nullptr},
    {"twentyThermometers", {16, 4}, ViewKind::Thermometer, 16, 16, kThermoWarning},
    {"twentyDigital", {16, 4}, ViewKind::Digital, 32, 20, nullptr},
    {"twentyAnalog", {16, 4}, ViewKind::Analog, 16, 16, kAnalogWarning},
    {"fortyDigital", {16, 16, 8}, ViewKind::Digital, 32, 32, kDigitalWarning},
};

void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueViewVariantTest : public ValueViewsTest,
                             public ::testing::WithParamInterface<VariantCase> {};

TEST_P(ValueViewVariantTest, opensTheSmallestVariantThatHoldsTheChannels) {
    const VariantCase& c = GetParam();
    startAcquisition(c.instruments);
    nameChannel(0, 0, "Top oil");
    ValueView* view = open(c.kind);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), ValueView::titleOf(c.kind));
    EXPECT_EQ(view->variant(), c.variant);
    EXPECT_EQ(visibleIndicators(*view), c.shown) << "indicators beyond the channels stay hidden";
    for (int i = 0; i < c.shown; ++i) EXPECT_FALSE(view->indicator(i)->isHidden()) << i;

    EXPECT_EQ(view->indicator(0)->label(), "Ch 1 Top oil");
    // Channels are numbered across the Instruments.
    EXPECT_EQ(view->indicator(c.shown - 1)->label(), QStringLiteral("Ch %1 ").arg(c.shown));
    EXPECT_EQ(view->indicator(0)->accessibleName(), "Ch 1 Top oil");

    if (c.warning != nullptr) {
        ASSERT_EQ(warnings(), 1);
        EXPECT_EQ(dialogs.calls.back().text, c.warning);
    } else {
        EXPECT_EQ(warnings(), 0);
    }
    EXPECT_TRUE(c.kind != ViewKind::Thermometer || feed.isOpen(ViewKind::Thermometer));
    EXPECT_TRUE(c.kind != ViewKind::Digital || feed.isOpen(ViewKind::Digital));
    EXPECT_TRUE(c.kind != ViewKind::Analog || feed.isOpen(ViewKind::Analog));
}

INSTANTIATE_TEST_SUITE_P(Channels, ValueViewVariantTest, ::testing::ValuesIn(kVariantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One check for every parameterised test of the widget tests.
TEST(ParameterisedTests, nameTheirCases) {
    test::expectReadableParameterisedTests();
}

// --- Values, markers and alarm colours ---

TEST_F(ValueViewsTest, markerValuesReadAsDashesInTheDigitalViewAndReachTheScalesUnchanged) {
    startAcquisition({2});
    ValueView* digital = open(ViewKind::Digital);
    ValueView* thermometers = open(ViewKind::Thermometer);
    ASSERT_NE(digital, nullptr);
    ASSERT_NE(thermometers, nullptr);
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {-999.66f, "---.-"},  {-999.22f, "---.-"}, {-900.0f, "---.-"},
        {-899.94f, "-899.9"}, {45.06f, "45.1"},    {0.0f, "0.0"},
    };
    for (const auto& c : cases) {
        app.station().display.DisplayReadings.values[1] = c.value;
        feed.RefreshValueViews();
        EXPECT_EQ(digital->indicator(1)->displayText(), c.text) << c.value;
        EXPECT_FLOAT_EQ(static_cast<float>(thermometers->indicator(1)->value()), c.value);
        EXPECT_EQ(thermometers->indicator(1)->accessibleDescription(), c.text);
    }
}

TEST_F(ValueViewsTest, alarmStatesColourTheTextOfEveryView) {
    // Channel 1 above its high limit (250), channel 2 below its low limit (-50), channel 3 normal.
    startAcquisition({3}, "temp1=300,temp2=-60,temp3=20");
    ValueView* thermometers = open(ViewKind::Thermometer);
    ValueView* digital = open(ViewKind::Digital);
    ValueView* gauges = open(ViewKind::Analog);
    run(20);  // readings arrive; the views refresh once a second

    const QColor red(0xFF, 0, 0), blue(0, 0, 0xFF), black(0, 0, 0), green(0, 0xFF, 0);
    for (ValueView* view : {thermometers, gauges}) {
        EXPECT_EQ(view->indicator(0)->textColor(), red);
        EXPECT_EQ(view->indicator(1)->textColor(), blue);
        // The normal state's black is the palette's text, black in the light palette.
        EXPECT_EQ(view->indicator(2)->shownTextColor(), black);
    }
    EXPECT_EQ(digital->indicator(0)->textColor(), red);
    EXPECT_EQ(digital->indicator(1)->textColor(), blue);
    EXPECT_EQ(digital->indicator(2)->textColor(), green);

    EXPECT_EQ(digital->indicator(0)->displayText(), "300.0");
    EXPECT_EQ(gauges->indicator(0)->accessibleDescription(), "300.0, high alarm");
    EXPECT_EQ(thermometers->indicator(1)->accessibleDescription(), "-60.0, low alarm");
    EXPECT_EQ(digital->indicator(2)->accessibleDescription(), "20.0");
    EXPECT_EQ(view.statusLine, "Reading temperatures: Some alarms are active ...");
}

// --- Limits ---

TEST_F(ValueViewsTest, changedLimitsRescaleTheShownIndicatorsAndAreStoredWithTheSettings) {
    startAcquisition({3});
    ValueView* thermometers = open(ViewKind::Thermometer);
    ValueView* gauges = open(ViewKind::Analog);
    EXPECT_EQ(thermometers->indicator(0)->maximum(), 150.0) << "the defaults";
    thermometers->findChild<QDoubleSpinBox*>("scaleMax")->setValue(80.0);
    thermometers->findChild<QDoubleSpinBox*>("scaleMin")->setValue(20.0);
    gauges->findChild<QDoubleSpinBox*>("scaleMax")->setValue(300.0);
    gauges->findChild<QDoubleSpinBox*>("scaleMin")->setValue(-40.0);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(thermometers->indicator(i)->maximum(), 80.0);
        EXPECT_EQ(thermometers->indicator(i)->minimum(), 20.0);
        EXPECT_EQ(gauges->indicator(i)->maximum(), 300.0);
        EXPECT_EQ(gauges->indicator(i)->minimum(), -40.0);
    }
    EXPECT_EQ(app.station().settings.record.ThermoMax, 80.0f);
    EXPECT_EQ(app.station().settings.record.ThermoMin, 20.0f);
    EXPECT_EQ(app.station().settings.record.AnalogMax, 300.0f);
    EXPECT_EQ(app.station().settings.record.AnalogMin, -40.0f);

    // They apply after the next start of the program.
    ASSERT_EQ(app.station().settings.SaveSettings(), 0);
    Settings next(dialogs, [this] { return locateFolder(); });
    ASSERT_EQ(next.LoadSettings(), 0);
    EXPECT_EQ(next.record.ThermoMax, 80.0f);
    EXPECT_EQ(next.record.ThermoMin, 20.0f);
    EXPECT_EQ(next.record.AnalogMax, 300.0f);
    EXPECT_EQ(next.record.AnalogMin, -40.0f);
}

// --- Opening, rebuilding and closing ---

TEST_F(ValueViewsTest, enteringAcquisitionReopensTheOpenViewsInPlaceFromTheNewChannelList) {
    startAcquisition({4});
    ValueView* thermometers = open(ViewKind::Thermometer);
    ValueView* digital = open(ViewKind::Digital);
    thermometers->move(140, 90);
    digital->move(420, 260);
    digital->resize(640, 420);
    const QPoint thermoPlace = thermometers->pos();
    const QPoint digitalPlace = digital->pos();
    const QSize digitalSize = digital->size();
    QPointer<ValueView> oldThermometers = thermometers;

    app.ChangeDevice(0);  // System Configuration: the views stay as they are
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), thermometers);
    app.station().records.devFile[0].GraphEnable[1] = 0;
    app.ChangeDevice(kAcquisitionView);
    flushDeletes();

    EXPECT_TRUE(oldThermometers.isNull()) << "the old window is discarded";
    ValueView* newThermometers = views.valueView(ViewKind::Thermometer);
    ValueView* newDigital = views.valueView(ViewKind::Digital);
    ASSERT_NE(newThermometers, nullptr);
    ASSERT_NE(newDigital, nullptr);
    EXPECT_EQ(newThermometers->pos(), thermoPlace);
    EXPECT_EQ(newDigital->pos(), digitalPlace);
    EXPECT_EQ(newDigital->size(), digitalSize);
    EXPECT_EQ(visibleIndicators(*newThermometers), 3) << "channel 2 is no longer graphed";
    EXPECT_EQ(newThermometers->indicator(1)->label(), "Ch 3 ");
    EXPECT_EQ(views.valueView(ViewKind::Analog), nullptr) << "a closed view stays closed";
}

TEST_F(ValueViewsTest, closeButtonsAndDisconnectAllCloseTheViews) {
    startAcquisition({2});
    ValueView* analog = open(ViewKind::Analog);
    open(ViewKind::Thermometer);
    open(ViewKind::Digital);
    analog->findChild<QPushButton*>("closeButton")->click();
    EXPECT_EQ(views.valueView(ViewKind::Analog), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Analog));
    EXPECT_TRUE(feed.isOpen(ViewKind::Thermometer));

    app.DisconnectAll();
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), nullptr);
    EXPECT_EQ(views.valueView(ViewKind::Digital), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Thermometer));
    EXPECT_FALSE(feed.isOpen(ViewKind::Digital));
    flushDeletes();
}

TEST_F(ValueViewsTest, aViewOpensOnlyWhenAcquisitionCanStart) {
    app.Timer100msTick();  // the start-up scan finds nothing
    app.waitForScan();
    ASSERT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    feed.Open_Therm();
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Thermometer));
    EXPECT_TRUE(dialogs.saw("No Instruments found. COM port busy?"));
}

}  // namespace
}  // namespace tvx
