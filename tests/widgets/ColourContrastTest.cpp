// The colours the program paints its own texts in, in a light and a dark desktop palette:
// every such text reaches a contrast of 4.5 against what it stands on (the value views'
// readings in each alarm state, the status line, the alarm list's rows, problem notes),
// check boxes' outlines 3 against the window, and the Instruments' alarm colours stay
// exactly what they are where they are readable (red and green on the digital read-out's
// black).

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include "AlarmRig.h"
#include "MainWindowRig.h"
#include "WaitFor.h"
#include "alarms/widgets/AlarmListModel.h"
#include "alarms/widgets/AlarmWindow.h"
#include "graph/widgets/ValueIndicator.h"
#include "graph/widgets/ValueView.h"
#include "widgets/ReadableColors.h"
#include "widgets/ReadableStyle.h"
#include "widgets/ValueLabel.h"

namespace tvx {
namespace {

// A dark palette as the desktop's dark themes give it (Adwaita dark's colours).
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2d, 0x2d, 0x2d), text(0xee, 0xee, 0xec);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return p;
}

struct NamedPalette {
    const char* name;
    QPalette palette;
};

std::vector<NamedPalette> palettes() {
    return {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
}

TEST(ColourContrastTest, readableColoursKeepWhatIsReadableAndMoveTheRestJustEnough) {
    const struct {
        QColor wanted;
        QColor background;
        bool unchanged;
    } cases[] = {
        {QColor(0xff, 0, 0), Qt::black, true},                  // the Instruments' red on the read-out
        {QColor(0, 0xff, 0), Qt::black, true},                  // and its green
        {QColor(0, 0, 0xff), Qt::black, false},                 // its blue: 2.4 there
        {QColor(0xff, 0, 0), QColor(0xef, 0xef, 0xef), false},  // red on a light window
        {Qt::black, QColor(0xef, 0xef, 0xef), true},
        {Qt::black, QColor(0x35, 0x35, 0x35), false},
        {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), false},  // none at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted.name().toStdString() + " on " + c.background.name().toStdString());
        const QColor shown = readableOn(c.wanted, c.background);
        EXPECT_GE(contrastRatio(shown, c.background), kMinimumTextContrast);
        EXPECT_EQ(shown == c.wanted, c.unchanged);
        // Moved just enough: one step less would not do.
        if (!c.unchanged && shown != Qt::black && shown != Qt::white) {
            EXPECT_LT(contrastRatio(shown, c.background), kMinimumTextContrast + 0.15);
        }
    }
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0xff), Qt::black), 2.44, 0.01);
}

TEST(ColourContrastTest, theValueViewsReadingsAreReadableInEveryAlarmState) {
    const QColor red(0xff, 0, 0), green(0, 0xff, 0), blue(0, 0, 0xff);
    for (const NamedPalette& p : palettes()) {
        for (const ViewKind kind : {ViewKind::Thermometer, ViewKind::Digital, ViewKind::Analog}) {
            SCOPED_TRACE(std::string(p.name) + " " + ValueView::titleOf(kind).toStdString());
            ValueView view(kind, 4);
            view.setPalette(p.palette);
            const struct {
                double value;
                int alarmState;
            } readings[] = {{300.0, 1}, {-60.0, -1}, {20.0, 0}};
            for (int i = 0; i < 3; ++i) {
                view.showChannel(i, QStringLiteral("Ch %1").arg(i + 1), Qt::red);
                view.setReading(i, readings[i].value, readings[i].alarmState);
            }
            for (int i = 0; i < 3; ++i) {
                const ValueIndicator* ind = view.indicator(i);
                EXPECT_GE(contrastRatio(ind->shownTextColor(), ind->valueBackground()),
                          kMinimumTextContrast)
                    << "alarm state " << readings[i].alarmState;
            }
            if (kind == ViewKind::Digital) {
                // The read-out's own black, whatever the palette, and the alarm colours on it.
                EXPECT_EQ(view.indicator(0)->valueBackground(), QColor(Qt::black));
                EXPECT_EQ(view.indicator(0)->shownTextColor(), red);
                EXPECT_EQ(view.indicator(2)->shownTextColor(), green);
                EXPECT_NE(view.indicator(1)->shownTextColor(), blue);
            } else {
                // The readings stand on the palette's colours.
                const QColor background = view.indicator(2)->valueBackground();
                EXPECT_TRUE(background == p.palette.color(QPalette::Window) ||
                            background == p.palette.color(QPalette::Base));
            }
        }
    }
}

TEST(ColourContrastTest, theStatusLineFollowsThePaletteAndStaysReadable) {
    test::MainWindowRig rig;
    auto* status = rig.find<ValueLabel>("statusLine");
    ASSERT_NE(status, nullptr);
    for (const NamedPalette& p : palettes()) {
        SCOPED_TRACE(p.name);
        rig.window.setPalette(p.palette);
        const QPalette shown = status->palette();
        EXPECT_TRUE(status->autoFillBackground());
        EXPECT_GE(contrastRatio(shown.color(QPalette::WindowText), shown.color(QPalette::Window)),
                  kMinimumTextContrast);
        // Light on dark in the dark palette, dark on light in the light one.
        EXPECT_EQ(isDarkPalette(shown), isDarkPalette(p.palette));
    }
}

TEST(ColourContrastTest, theAlarmListsRowsAreReadableOnThePalettesField) {
    test::AlarmRig rig;
    AlarmWindow window(rig.center, rig.clock);
    window.show();
    rig.start();
    rig.tick({{0, 300.0f}, {1, -60.0f}});
    ASSERT_TRUE(test::waitFor([&] { return window.model().rowCount() == 2; }));
    ASSERT_TRUE(rig.center.acknowledge(rig.center.events()[0].id, "alice", AckSource::Local));
    const QPalette before = QGuiApplication::palette();
    for (const NamedPalette& p : palettes()) {
        SCOPED_TRACE(p.name);
        QApplication::setPalette(p.palette);
        const QColor base = p.palette.color(QPalette::Base);
        for (int row = 0; row < 2; ++row) {  // one unacknowledged, one acknowledged
            const auto brush =
                window.model().index(row, 0).data(Qt::ForegroundRole).value<QBrush>();
            EXPECT_GE(contrastRatio(brush.color(), base), kMinimumTextContrast) << row;
        }
    }
    QApplication::setPalette(before);
}

TEST(ColourContrastTest, problemNotesAndCheckBoxOutlinesStandOutOfTheWindow) {
    for (const NamedPalette& p : palettes()) {
        SCOPED_TRACE(p.name);
        const QColor window = p.palette.color(QPalette::Window);
        EXPECT_GE(contrastRatio(problemTextColor(p.palette), window), kMinimumTextContrast);
        const QColor problem = problemTextColor(p.palette);
        EXPECT_GT(problem.red(), std::max(problem.green(), problem.blue()));  // still a red
        EXPECT_GE(contrastRatio(ReadableStyle::indicatorOutline(
                                    window, p.palette.color(QPalette::WindowText)),
                                window),
                  kMinimumOutlineContrast);
    }
}

}  // namespace
}  // namespace tvx
