// The excluded-ports panel as the main window opens it from the real core: what it shows,
// what Clear all does, and which ways of closing it store its values.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTabWidget>
#include <functional>
#include <memory>

#include "TempDir.h"
#include "app/Application.h"
#include "app/widgets/MainWindow.h"
#include "graph/ViewFeed.h"
#include "app/widgets/PortExclusionPanel.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

using PortValues = PortExclusionPanel::PortValues;

// Drives the real core and main window over scripted ports, scripted dialogs and a virtual clock.
// Members are constructed in declaration order, which the constructor depends on: app is built
// from the ones declared before it, and feed is built from app.
class PortExclusionPanelTest : public ::testing::Test {
  protected:
    // The folder callback reads data through this, so data has to live as long as app may ask for
    // the folder. It is declared first and therefore destroyed last.
    PortExclusionPanelTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); }}, window) {
        app.setViews(&feed);
        window.setApplication(app, feed);
        // COM1 and COM7 have a device; every other port has none.
        ports.addPort(1, std::make_shared<ScriptedPort>(clock));
        ports.addPort(7, std::make_shared<ScriptedPort>(clock));
    }

    // InitApplication is checked here because a fatal gtest assertion returns from its function
    // and so cannot be used in a constructor.
    void SetUp() override {
        ASSERT_EQ(app.InitApplication(), 0);
        // Index is the COM number minus one, so the 1 at index 2 is COM3 and the 1 at index 6 is
        // COM7. Values left out of the braces are zero.
        store({0, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 1});  // COM3, COM5 excluded; COM7 flagged
    }

    // Writes straight into the settings record, bypassing the panel. std::copy checks no bounds,
    // so the record's arrays must hold at least as many elements as PortValues.
    void store(const PortValues& excluded, const PortValues& flags) {
        std::copy(excluded.begin(), excluded.end(), app.station().settings.record.ExcludedPorts);
        std::copy(flags.begin(), flags.end(), app.station().settings.record.PortFlags);
    }
    // Returns a copy, so a test can keep it as the state before an action and compare it with a
    // later call.
    PortValues storedExcluded() const {
        PortValues v{};
        std::copy(std::begin(app.station().settings.record.ExcludedPorts),
                  std::end(app.station().settings.record.ExcludedPorts), v.begin());
        return v;
    }
    PortValues storedFlags() const {
        PortValues v{};
        std::copy(std::begin(app.station().settings.record.PortFlags),
                  std::end(app.station().settings.record.PortFlags), v.begin());
        return v;
    }

    // Opens the panel through the menu command and returns it.
    PortExclusionPanel* open() {
        app.MenuExcludePort();
        // Returns null when there is no panel and also when there is more than one. A closed panel
        // whose deletion is still pending counts as a child of the window, so run flushDeletes
        // before opening another.
        const auto panels = window.findChildren<PortExclusionPanel*>();
        return panels.size() == 1 ? panels.front() : nullptr;
    }
    // The object name is the prefix followed by the COM number: "excludedPort" and 7 give
    // "excludedPort7". An unknown name gives null, which the callers here dereference without a
    // check.
    static QCheckBox* box(PortExclusionPanel* panel, const char* prefix, int com) {
        return panel->findChild<QCheckBox*>(QString::fromLatin1(prefix) + QString::number(com));
    }
    // Puts COM1 at index 0 and COM32 at index 31. A ticked box becomes 1, so comparing the result
    // with stored values works as long as those are 0 or 1.
    static PortValues ticks(PortExclusionPanel* panel, const char* prefix) {
        PortValues v{};
        for (int com = 1; com <= 32; ++com) v[com - 1] = box(panel, prefix, com)->isChecked();
        return v;
    }
    // Runs the deletions the window asked for.
    static void flushDeletes() {
        // A deleteLater request waits for an event loop, and none runs in these tests, so the
        // posted deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    MainWindow window;
    Application app;
    ViewFeed feed{app.station(), clock, app};
};

TEST_F(PortExclusionPanelTest, showsTheStoredValuesAndEachPortsDeviceOnBothPages) {
    PortExclusionPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // A panel that blocked in its own event loop would keep open() from returning, and the menu
    // command could not be given a second time below.
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(app.openWindows().portExclusion);
    EXPECT_EQ(ticks(panel, "excludedPort"), storedExcluded());
    EXPECT_EQ(ticks(panel, "portFlag"), storedFlags());

    const struct {
        int com;
        const char* label;
    } labels[] = {
        {1, "COM1  scripted:COM1"},
        {2, "COM2  (no device)"},
        {7, "COM7  scripted:COM7"},
        {32, "COM32  (no device)"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.com);
        EXPECT_EQ(box(panel, "excludedPort", l.com)->text(), l.label);
        EXPECT_EQ(box(panel, "portFlag", l.com)->text(), l.label);
        // Both boxes of a port show the same text, so only the accessible name tells a screen
        // reader user which page a box belongs to.
        EXPECT_NE(box(panel, "excludedPort", l.com)->accessibleName(),
                  box(panel, "portFlag", l.com)->accessibleName());
    }

    auto* tabs = panel->findChild<QTabWidget*>("portTabs");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(0)->objectName(), "excludedPortsPage");
    EXPECT_EQ(tabs->widget(1)->objectName(), "portFlagsPage");
    EXPECT_TRUE(tabs->widget(0)->isAncestorOf(box(panel, "excludedPort", 32)));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(box(panel, "portFlag", 32)));

    // The menu command while it is open brings up no second panel.
    app.MenuExcludePort();
    EXPECT_EQ(window.findChildren<PortExclusionPanel*>().size(), 1);
}

TEST_F(PortExclusionPanelTest, clearAllUnticksTheExcludedPortsOnScreenOnly) {
    PortExclusionPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    // Taken before the click: COM3 and COM5 are excluded. Afterwards no box on that page is
    // ticked, yet the record still holds both, and the COM7 flag is still ticked on the other
    // page.
    const PortValues excludedBefore = storedExcluded();
    panel->findChild<QAbstractButton*>("clearAllButton")->click();

    EXPECT_EQ(ticks(panel, "excludedPort"), PortValues{});
    EXPECT_EQ(ticks(panel, "portFlag"), storedFlags());
    EXPECT_EQ(storedExcluded(), excludedBefore);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(app.openWindows().portExclusion);
}

TEST_F(PortExclusionPanelTest, onlyOkStoresBothPagesAndEveryWayOfClosingDiscardsThePanel) {
    const struct {
        const char* way;
        std::function<void(PortExclusionPanel*)> close;
        bool stores;
    } cases[] = {
        {"OK", [](PortExclusionPanel* p) { p->findChild<QAbstractButton*>("okButton")->click(); },
         true},
        {"Cancel",
         [](PortExclusionPanel* p) { p->findChild<QAbstractButton*>("cancelButton")->click(); },
         false},
        {"title bar close", [](PortExclusionPanel* p) { p->close(); }, false},
        {"Escape",
         [](PortExclusionPanel* p) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(p, &escape);
         },
         false},
        {"disconnect all", [this](PortExclusionPanel*) { app.DisconnectAll(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const PortValues oldExcluded{0, 0, 1, 0, 1};
        const PortValues oldFlags{0, 0, 0, 0, 0, 0, 1};
        // Each case starts from the same record, because the OK case has changed it.
        store(oldExcluded, oldFlags);
        // QPointer turns null when the panel is deleted, so the checks after closing can look at
        // it without touching a dead object.
        QPointer<PortExclusionPanel> panel = open();
        ASSERT_NE(panel, nullptr);

        // Changes on both pages: COM3 no longer excluded, COM32 excluded, COM2 flagged.
        box(panel, "excludedPort", 3)->click();
        box(panel, "excludedPort", 32)->click();
        box(panel, "portFlag", 2)->click();
        PortValues newExcluded = oldExcluded;
        newExcluded[2] = 0;
        newExcluded[31] = 1;
        PortValues newFlags = oldFlags;
        newFlags[1] = 1;

        c.close(panel);
        EXPECT_EQ(storedExcluded(), c.stores ? newExcluded : oldExcluded);
        EXPECT_EQ(storedFlags(), c.stores ? newFlags : oldFlags);
        EXPECT_FALSE(app.openWindows().portExclusion);
        // Closing may delete the panel at once or only hide it and post the deletion. Both are
        // accepted here, but after flushDeletes it must be gone.
        EXPECT_TRUE(panel.isNull() || !panel->isVisible());
        flushDeletes();
        EXPECT_TRUE(panel.isNull());

        // It opens again, showing what is stored now.
        PortExclusionPanel* again = open();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(ticks(again, "excludedPort"), storedExcluded());
        EXPECT_EQ(ticks(again, "portFlag"), storedFlags());
        // Leaves no panel behind, so that open() in the next case finds exactly one.
        app.closePortExclusion();
        flushDeletes();
    }
}

}  // namespace
}  // namespace tvx
