// What assistive technology gets from the main window and the views, read and operated
// through Qt's accessibility interfaces (what the AT-SPI bridge hands to a screen reader):
// labels named by what they show, the status line announced when it changes, controls
// that do through their accessibility action what a click does, views exposed as windows.

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <vector>

#include "MainWindowRig.h"
#include "WaitFor.h"
#include "app/widgets/LedButton.h"
#include "app/widgets/SplashPanel.h"
#include "graph/widgets/TrendView.h"
#include "graph/widgets/ValueView.h"

namespace tvx {
namespace {

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr);
    return iface;
}

std::string accessibleName(QObject* object) {
    return accessible(object)->text(QAccessible::Name).toStdString();
}

// Runs the first accessibility action, as a screen reader's "activate" does.
void operate(QObject* object) {
    QAccessibleActionInterface* actions = accessible(object)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().constFirst());
    QCoreApplication::processEvents();  // the action runs from the event loop
}

// Records the name-changed events that assistive technology would get, while it lives.
class NameEvents {
  public:
    NameEvents() {
        s_names.clear();
        m_previous = QAccessible::installUpdateHandler(&NameEvents::record);
        // What a running screen reader does through the platform: Qt delivers no event
        // while assistive technology is off.
        platform()->setActive(true);
    }
    ~NameEvents() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
    }
    // The names announced for `object`, in order.
    [[nodiscard]] static std::vector<std::string> of(const QObject* object) {
        std::vector<std::string> names;
        for (const auto& [source, name] : s_names) {
            if (source == object) names.push_back(name);
        }
        return names;
    }

  private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void record(QAccessibleEvent* event) {
        if (event->type() != QAccessible::NameChanged) return;
        QAccessibleInterface* iface = event->accessibleInterface();
        s_names.emplace_back(event->object(),
                             iface ? iface->text(QAccessible::Name).toStdString() : std::string());
    }

    static inline std::vector<std::pair<const QObject*, std::string>> s_names;
    QAccessible::UpdateHandler m_previous = nullptr;
};

TEST(AccessibilityTest, labelsThatShowValuesAreNamedByWhatTheyShow) {
    test::MainWindowRig rig;
    rig.attach(2, "type=17,channels=4,serial=SET20,calib=15/07/03");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);

    const struct {
        const char* label;
        std::string name;
    } cases[] = {
        {"statusLine", "Setup Instrument 1"},
        {"infoInstrument", "Instrument 1"},
        {"infoModel", "Model: " + rig.find<QLabel>("infoModel")->text().toStdString()},
        {"infoPort", "COM Port: 2"},
        {"infoSerialNumber", "Serial Number: SET20"},
        {"infoCalibrationDate", "Last Calibration:  3-Jul-2015"},
        {"infoChannels", "Channels: 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(accessibleName(rig.find(c.label)), c.name);
    }
    EXPECT_FALSE(rig.find<QLabel>("infoModel")->text().isEmpty());

    // Fixed captions keep their names.
    EXPECT_EQ(accessibleName(rig.find("scanButton")),
              rig.find("scanButton")->accessibleName().toStdString());
    EXPECT_EQ(accessibleName(rig.find("eventLogBox")), "Event log");
}

TEST(AccessibilityTest, theStatusLineIsAnnouncedOnceForEachChange) {
    test::MainWindowRig rig;
    auto* status = rig.find<QLabel>("statusLine");
    NameEvents events;
    for (const char* text : {"Reading temperatures ...", "Reading temperatures ...",
                             "Reading temperatures: Some alarms are active ...",
                             "Reading temperatures: Some alarms are active ..."}) {
        rig.window.setStatusLine(text);
    }
    EXPECT_EQ(NameEvents::of(status),
              (std::vector<std::string>{"Reading temperatures ...",
                                        "Reading temperatures: Some alarms are active ..."}));
    EXPECT_EQ(status->text(), "Reading temperatures: Some alarms are active ...");
}

// The controls that act on a click, operated through their accessibility action.
TEST(AccessibilityTest, controlsDoThroughTheirActionWhatAClickDoesAndRefreshesSendNothing) {
    test::MainWindowRig rig;
    test::SimulatedPort& sim = rig.attach(1, "type=17,channels=4,serial=ACT-1,unit=C");
    rig.startUp();
    rig.click("instrumentButton1");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
    sim.port()->clearWritten();
    const auto sent = [&] {
        const auto w = sim.port()->written();
        return std::string(w.begin(), w.end());
    };

    // A radio choice: one unit command, and the Instrument and the records follow it.
    QRadioButton* fahrenheit = nullptr;
    for (auto* b : rig.find("unitSelector")->findChildren<QRadioButton*>()) {
        if (b->accessibleName() == "Unit: Fahrenheit") fahrenheit = b;
    }
    ASSERT_NE(fahrenheit, nullptr);
    operate(fahrenheit);
    EXPECT_TRUE(sim.instrument().memory().fahrenheit());
    EXPECT_EQ(rig.app.station().records.eeprom[0].Unit, 1);
    const std::string commands = sent();
    const std::size_t first = commands.find("uf\r");
    EXPECT_NE(first, std::string::npos) << commands;
    EXPECT_EQ(commands.find("uf\r", first + 1), std::string::npos) << commands;
    EXPECT_TRUE(fahrenheit->isChecked());

    // A channel switch: the channel's logging switch changes, as a click changes it.
    auto* logged = rig.find<QCheckBox>("channelLog2");
    const bool wasLogged = rig.app.station().records.devFile[0].LogEnable[1] != 0;
    operate(logged);
    EXPECT_EQ(rig.app.station().records.devFile[0].LogEnable[1] != 0, !wasLogged);
    EXPECT_EQ(logged->isChecked(), !wasLogged);

    // The program showing the records again sends nothing.
    sim.port()->clearWritten();
    rig.window.refreshSetupPanel();
    EXPECT_TRUE(sent().empty()) << sent();

    // The lamps: start logging, then stop it; only the core lights them.
    rig.click("acquisitionButton");
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    rig.app.station().settings.setLogTargetPath((rig.data.path() / "a11y.tem").string());
    auto* start = rig.find<LedButton>("acquisitionState");
    auto* stop = rig.find<LedButton>("loggingState");
    operate(start);
    EXPECT_EQ(rig.dataLog.state(), LogState::StartRequested);
    EXPECT_TRUE(start->isOn());
    rig.run(2);
    ASSERT_EQ(rig.dataLog.state(), LogState::Running);
    EXPECT_TRUE(accessible(stop)->state().checked);
    operate(stop);
    EXPECT_EQ(rig.dataLog.state(), LogState::StopRequested);
    rig.run(1);
    EXPECT_EQ(rig.dataLog.state(), LogState::Idle);
    EXPECT_FALSE(stop->isOn());
    EXPECT_FALSE(accessible(stop)->state().checked);
}

TEST(AccessibilityTest, viewWindowsAreWindowsNamedByTheirTitle) {
    test::MainWindowRig rig;
    rig.attach(1, "type=17,channels=4,serial=VIEW-1");
    rig.startUp();
    const struct {
        const char* button;
        const char* window;
        const char* title;
    } cases[] = {{"trendButton", "trendView", "Trend"},
                 {"thermometerButton", "thermometerView", "Thermometer"},
                 {"digitalButton", "digitalView", "Digital"},
                 {"analogButton", "analogView", "Analog"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        rig.click(c.button);
        QWidget* view = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == c.window && w->isVisible()) view = w;
        }
        ASSERT_NE(view, nullptr);
        QAccessibleInterface* iface = accessible(view);
        EXPECT_EQ(iface->role(), QAccessible::Window);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.title);
    }
}

// The application's windows as a screen reader finds them: the children of its root.
QAccessibleInterface* applicationWindowOf(const QObject* object) {
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; application != nullptr && i < application->childCount(); ++i) {
        QAccessibleInterface* window = application->child(i);
        if (window != nullptr && window->object() == object) return window;
    }
    return nullptr;
}

TEST(AccessibilityTest, theSplashPanelIsNamedWhileItShowsAndLeavesTheTreeAfterwards) {
    SplashPanel splash;
    bool finished = false;
    QObject::connect(&splash, &SplashPanel::finished, [&finished] { finished = true; });
    splash.showFor(std::chrono::milliseconds(100));
    QAccessibleInterface* shown = applicationWindowOf(&splash);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(QAccessible::Name).toStdString(),
              "Termivox Version 1.72 [built 2015-07-30]");

    ASSERT_TRUE(test::waitFor([&finished] { return finished; }));
    EXPECT_EQ(applicationWindowOf(&splash), nullptr) << "a nameless frame left behind";
    // Shown again, it is back.
    splash.showFor(std::chrono::milliseconds(100));
    EXPECT_NE(applicationWindowOf(&splash), nullptr);
}

}  // namespace
}  // namespace tvx
