// The thermometer, digital and analog views on the real core: panel variants and
// warnings, labels, values and markers, alarm colours, limits, rebuild and close.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QPushButton>

#include "ReadableParameters.h"
#include "ViewTestFixture.h"
#include "graph/widgets/ValueIndicator.h"
#include "graph/widgets/ValueView.h"

namespace tvx {
namespace {

using Command = void (ViewFeed::*)();

// Maps a view kind to the ViewFeed member function that opens it, so that one test body can open
// whichever view its case names. A kind without a case of its own falls to the default and yields
// Open_Trends, so a new value view needs a case here.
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

// Counts the indicators that were not hidden themselves. isHidden() is used because isVisible()
// would also be false for an indicator whose window is not on screen. The loop runs to variant(),
// so it covers the unused indicators of the panel as well.
int visibleIndicators(const ValueView& view) {
    int n = 0;
    for (int i = 0; i < view.variant(); ++i) n += view.indicator(i)->isHidden() ? 0 : 1;
    return n;
}

// Destroys the objects that deleteLater() has queued; the null receiver means those of every
// object. The test program never enters QApplication::exec(), so a test that needs a discarded
// window to be gone has to ask for it.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ValueViewsTest : public test::ViewTestFixture {
  protected:
    // Opens the view through the feed's own command and then looks it up in the view manager. The
    // result is null when the command was refused. The pointer goes stale once the view is closed
    // or rebuilt, so look it up again after either.
    ValueView* open(ViewKind kind) {
        (feed.*openerOf(kind))();
        return views.valueView(kind);
    }
};

// --- Panel variants and pages ---

struct VariantCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::vector<int> instruments;  // channel count of each Instrument
    ViewKind kind;
    // The number of indicators the panel is built with, used or not.
    int variant;
    int shown;          // on the first page
    QStringList pages;  // empty: no page buttons
};

// The channels of a case are the sum over its Instruments: {16, 4} gives 20. Thermometers and
// gauges then stay at 16 indicators and need a second page, while the digital view takes 32 and
// keeps one page with 12 indicators hidden. {16, 1} covers a last page with a single channel,
// whose button reads "CH 17" and not a range.
const VariantCase kVariantCases[] = {
    {"threeThermometers", {3}, ViewKind::Thermometer, 4, 3, {}},
    {"threeDigital", {3}, ViewKind::Digital, 4, 3, {}},
    {"threeAnalog", {3}, ViewKind::Analog, 4, 3, {}},
    {"nineThermometers", {9}, ViewKind::Thermometer, 16, 9, {}},
    {"nineDigital", {9}, ViewKind::Digital, 16, 9, {}},
    {"nineAnalog", {9}, ViewKind::Analog, 16, 9, {}},
    {"twentyThermometers", {16, 4}, ViewKind::Thermometer, 16, 16, {"CH 1–16", "CH 17–20"}},
    {"twentyDigital", {16, 4}, ViewKind::Digital, 32, 20, {}},
    {"twentyAnalog", {16, 4}, ViewKind::Analog, 16, 16, {"CH 1–16", "CH 17–20"}},
    {"fortyDigital", {16, 16, 8}, ViewKind::Digital, 32, 32, {"CH 1–32", "CH 33–40"}},
    {"seventeenAnalog", {16, 1}, ViewKind::Analog, 16, 16, {"CH 1–16", "CH 17"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VariantCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ValueViewVariantTest : public ValueViewsTest,
                             public ::testing::WithParamInterface<VariantCase> {};

TEST_P(ValueViewVariantTest, opensTheSmallestVariantThatHoldsTheChannelsOnItsFirstPage) {
    const VariantCase& c = GetParam();
    startAcquisition(c.instruments);
    // Only the first channel is named. Its label shows number and name, while the label of the
    // last one ends in the space after the number, as in "Ch 3 ".
    nameChannel(0, 0, "Top oil");
    ValueView* view = open(c.kind);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->variant(), c.variant);
    EXPECT_EQ(visibleIndicators(*view), c.shown) << "indicators beyond the channels stay hidden";
    // The count above does not tell which indicators are shown. Together the two checks pin them
    // to the first c.shown ones, without gaps.
    for (int i = 0; i < c.shown; ++i) EXPECT_FALSE(view->indicator(i)->isHidden()) << i;

    EXPECT_EQ(view->indicator(0)->label(), "Ch 1 Top oil");
    // Channels are numbered across the Instruments.
    EXPECT_EQ(view->indicator(c.shown - 1)->label(), QStringLiteral("Ch %1 ").arg(c.shown));
    EXPECT_EQ(view->indicator(0)->accessibleName(), "Ch 1 Top oil");
    EXPECT_EQ(warnings(), 0) << "every channel can be reached, so nothing is left out";

    EXPECT_EQ(view->currentPage(), 0);
    // A view without page buttons still counts as one page, hence the lower bound for an empty
    // list.
    EXPECT_EQ(view->pageCount(), std::max<int>(1, static_cast<int>(c.pages.size())));
    EXPECT_EQ(view->pageButton(0) != nullptr, !c.pages.isEmpty());
    for (int p = 0; p < c.pages.size(); ++p) {
        ASSERT_NE(view->pageButton(p), nullptr);
        EXPECT_EQ(view->pageButton(p)->text(), c.pages[p]);
    }
    // The title names the channel range only when there is more than one page.
    EXPECT_EQ(view->windowTitle(), c.pages.isEmpty()
                                       ? ValueView::titleOf(c.kind)
                                       : ValueView::titleOf(c.kind) + " – " + c.pages[0]);
    EXPECT_TRUE(feed.isOpen(c.kind));
}

// The generator puts the case's name into the test name, where GoogleTest would otherwise put its
// index.
INSTANTIATE_TEST_SUITE_P(Channels, ValueViewVariantTest, ::testing::ValuesIn(kVariantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One check for every parameterised test of the widget tests.
TEST(ParameterisedTests, nameTheirCases) {
    test::expectReadableParameterisedTests();
}

TEST_F(ValueViewsTest, pagesReachChannel64AndThePageOfAnAlarmIsMarked) {
    // Four Instruments of 16 channels; only the last channel of the last is above its high
    // limit (250).
    for (int com = 1; com <= 4; ++com) {
        // Attached by hand because startAcquisition gives every Instrument the same temperatures,
        // and here only the fourth may get temp16. That is channel 3 * 16 + 16 = 64 in the
        // numbering of the views.
        attach(com, "type=17,channels=16,serial=S" + std::to_string(com) + ",period=0.4,temp=20" +
                        (com == 4 ? ",temp16=300" : ""));
    }
    app.Timer100msTick();
    app.waitForScan();
    ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    ValueView* thermometers = open(ViewKind::Thermometer);
    ValueView* gauges = open(ViewKind::Analog);
    ValueView* digital = open(ViewKind::Digital);
    // Twenty ticks of 0.1 s make two seconds, enough for readings to arrive and for the views,
    // which refresh once a second, to show them.
    run(20);

    // 64 channels fill 64 / 16 = 4 pages of thermometers or gauges and 64 / 32 = 2 digital pages.
    // Page numbers start at 0, so the alarm of channel 64 belongs to page 3 or page 1.
    const struct {
        ValueView* view;
        int pages;
        int alarmPage;
    } cases[] = {{thermometers, 4, 3}, {gauges, 4, 3}, {digital, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ValueView::titleOf(c.view->kind()).toStdString());
        ASSERT_EQ(c.view->pageCount(), c.pages);
        EXPECT_EQ(c.view->indicator(0)->label(), "Ch 1 ");
        for (int p = 0; p < c.pages; ++p) {
            // Page 0 is still the one shown here, so the alarm has to be found among channels that
            // no indicator displays at the moment.
            EXPECT_EQ(c.view->isPageInAlarm(p), p == c.alarmPage) << p;
            const QString text = c.view->pageButton(p)->text();
            // Not by colour alone: a sign on the button and words for a screen reader.
            EXPECT_EQ(text.startsWith(QStringLiteral("\u26a0")), p == c.alarmPage) << p;
            EXPECT_EQ(c.view->pageButton(p)->accessibleName().contains("in alarm"),
                      p == c.alarmPage);
        }
        // Page Down turns a page; the last page's button shows channel 64.
        QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        // sendEvent delivers the key to the view before it returns, so neither focus nor an event
        // loop is needed for the checks that follow.
        QCoreApplication::sendEvent(c.view, &pageDown);
        EXPECT_EQ(c.view->currentPage(), 1);
        // The second page starts one past the variant: channel 17 for 16 indicators, channel 33
        // for 32.
        EXPECT_EQ(c.view->indicator(0)->label(),
                  QStringLiteral("Ch %1 ").arg(c.view->variant() + 1));
        // In the digital view Page Down has already reached the last of the two pages, so this
        // toggles a button that is checked already; the page and the checked state must both stay.
        c.view->pageButton(c.pages - 1)->toggle();  // as a screen reader's action does
        ASSERT_EQ(c.view->currentPage(), c.pages - 1);
        EXPECT_TRUE(c.view->pageButton(c.pages - 1)->isChecked());
        // Index of channel 64 on the last page: 64 - 3 * 16 - 1 = 15 with four pages, 64 - 1 * 32
        // - 1 = 31 with two.
        const int last = 64 - (c.pages - 1) * c.view->variant() - 1;
        EXPECT_EQ(c.view->indicator(last)->label(), "Ch 64 ");
        EXPECT_EQ(c.view->indicator(last)->displayText(), "300.0");
        EXPECT_EQ(c.view->indicator(last)->statusText(), "high alarm");
        EXPECT_EQ(c.view->indicator(last - 1)->displayText(), "20.0");
    }

    // A rebuild keeps the page looked at.
    thermometers->setCurrentPage(2);
    // Leaving Acquisition and entering it again is what rebuilds the open views. The pointers
    // taken above are not used after this; the view is looked up afresh.
    app.ChangeDevice(0);
    app.ChangeDevice(kAcquisitionView);
    flushDeletes();
    ASSERT_NE(views.valueView(ViewKind::Thermometer), nullptr);
    EXPECT_EQ(views.valueView(ViewKind::Thermometer)->currentPage(), 2);
    // Page 2 is the third page, so it starts at channel 2 * 16 + 1 = 33.
    EXPECT_EQ(views.valueView(ViewKind::Thermometer)->indicator(0)->label(), "Ch 33 ");
}

// --- Values, markers and alarm colours ---

TEST_F(ValueViewsTest, markerValuesReadAsDashesInTheDigitalViewAndReachTheScalesUnchanged) {
    startAcquisition({2});
    ValueView* digital = open(ViewKind::Digital);
    ValueView* thermometers = open(ViewKind::Thermometer);
    ASSERT_NE(digital, nullptr);
    ASSERT_NE(thermometers, nullptr);
    // The dashes begin somewhere between -899.94, which still reads as a number, and -900. Other
    // values are rounded to one decimal, as 45.06 to 45.1.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {-999.66f, "---.-"},  {-999.22f, "---.-"}, {-900.0f, "---.-"},
        {-899.94f, "-899.9"}, {45.06f, "45.1"},    {0.0f, "0.0"},
    };
    for (const auto& c : cases) {
        // The reading is written straight into the display data and pushed out by hand, with no
        // tick in between that could bring in a streamed value.
        app.station().display.DisplayReadings.values[1] = c.value;
        feed.RefreshValueViews();
        EXPECT_EQ(digital->indicator(1)->displayText(), c.text) << c.value;
        // Compared as floats, because the reading is a float and most of these decimals have no
        // exact binary form.
        EXPECT_FLOAT_EQ(static_cast<float>(thermometers->indicator(1)->value()), c.value);
        // The scale gets the raw number, but its spoken description must still carry the dashes.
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

    // Black and green both mean a normal reading: black on thermometers and gauges, green in the
    // digital view.
    const QColor red(0xFF, 0, 0), blue(0, 0, 0xFF), black(0, 0, 0), green(0, 0xFF, 0);
    for (ValueView* view : {thermometers, gauges}) {
        EXPECT_EQ(view->indicator(0)->textColor(), red);
        EXPECT_EQ(view->indicator(1)->textColor(), blue);
        EXPECT_EQ(view->indicator(2)->textColor(), black);
    }
    EXPECT_EQ(digital->indicator(0)->textColor(), red);
    EXPECT_EQ(digital->indicator(1)->textColor(), blue);
    EXPECT_EQ(digital->indicator(2)->textColor(), green);

    EXPECT_EQ(digital->indicator(0)->displayText(), "300.0");
    // The description is the value followed by the alarm state; a normal channel has the value
    // alone.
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
    // The boxes are found by object name, so renaming one makes findChild return null here.
    // Setting the value emits valueChanged, as an edit by the user does.
    thermometers->findChild<QDoubleSpinBox*>("scaleMax")->setValue(80.0);
    thermometers->findChild<QDoubleSpinBox*>("scaleMin")->setValue(20.0);
    gauges->findChild<QDoubleSpinBox*>("scaleMax")->setValue(300.0);
    gauges->findChild<QDoubleSpinBox*>("scaleMin")->setValue(-40.0);

    // Stops at the three channels in use; the fourth indicator of the panel is hidden and not
    // checked.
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
    // A second Settings object has a record of its own, so the limits can only get there through
    // what was saved.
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
    // Read back after the move, so the comparison uses the place the window really took.
    const QPoint thermoPlace = thermometers->pos();
    const QPoint digitalPlace = digital->pos();
    const QSize digitalSize = digital->size();
    // A QPointer turns null when its object is destroyed, which is how the test sees the deletion;
    // the plain pointer would dangle.
    QPointer<ValueView> oldThermometers = thermometers;

    app.ChangeDevice(0);  // System Configuration: the views stay as they are
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), thermometers);
    // Index 1 is channel 2. It is switched off while the old views are still open, so only a
    // rebuild from the new list can drop it.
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
    // Channels 1, 3 and 4 remain. They close up on the panel but keep their numbers, so the second
    // indicator shows channel 3.
    EXPECT_EQ(newThermometers->indicator(1)->label(), "Ch 3 ");
    EXPECT_EQ(views.valueView(ViewKind::Analog), nullptr) << "a closed view stays closed";
}

TEST_F(ValueViewsTest, closeButtonsAndDisconnectAllCloseTheViews) {
    startAcquisition({2});
    ValueView* analog = open(ViewKind::Analog);
    open(ViewKind::Thermometer);
    open(ViewKind::Digital);
    analog->findChild<QPushButton*>("closeButton")->click();
    // Window and open flag are kept in two places, the view manager and the feed, and both must
    // change together.
    EXPECT_EQ(views.valueView(ViewKind::Analog), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Analog));
    EXPECT_TRUE(feed.isOpen(ViewKind::Thermometer));

    app.DisconnectAll();
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), nullptr);
    EXPECT_EQ(views.valueView(ViewKind::Digital), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Thermometer));
    EXPECT_FALSE(feed.isOpen(ViewKind::Digital));
    // Runs the pending deletions inside this test, so that none is left over for a later one.
    flushDeletes();
}

TEST_F(ValueViewsTest, aViewOpensOnlyWhenAcquisitionCanStart) {
    app.Timer100msTick();  // the start-up scan finds nothing
    app.waitForScan();
    ASSERT_EQ(app.operatingMode(), OperatingMode::NoInstrument);
    // A refused command must leave neither a window nor an open flag behind, and must tell the
    // user why.
    feed.Open_Therm();
    EXPECT_EQ(views.valueView(ViewKind::Thermometer), nullptr);
    EXPECT_FALSE(feed.isOpen(ViewKind::Thermometer));
    EXPECT_TRUE(dialogs.saw("No Instruments found. COM port busy?"));
}

}  // namespace
}  // namespace tvx
