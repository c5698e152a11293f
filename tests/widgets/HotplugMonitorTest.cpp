// Serial devices plugged in later: real file-system events (links made and removed in
// temporary folders that a ports.conf maps) against a core that records the scans it is
// asked for; the window's note; and the real core over an Instrument on a pseudo-terminal
// whose link appears after the start-up scan.

#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeMainView.h"
#include "PtyAppFixture.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "hotplug/HotplugMonitor.h"
#include "hotplug/StationConfig.h"
#include "hotplug/widgets/DeviceNote.h"
#include "model/CoreState.h"
#include "model/Station.h"
#include "model/StationScans.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A core that records the scans it is asked for; a scan "runs" until endScan().
class RecordingCore final : public CoreState, public StationScans {
  public:
    OperatingMode operatingMode() const override { return mode; }
    bool scanInProgress() const override { return scanning; }
    int instrumentCount() const override { return instruments; }
    // A scan is refused while a full one runs or the mode is Acquisition, and a refused request is
    // not counted. A quiet scan is over as soon as it is counted: the scanning flag stays false,
    // so the rescan test gets one after another without endScan(). A full scan sets the flag and
    // blocks further requests until endScan().
    bool startStationScan(bool quiet) override {
        if (scanning || mode == OperatingMode::Acquisition) return false;
        (quiet ? quietScans : scans) += 1;
        scanning = !quiet;
        return true;
    }
    void userScan() override { ++userScans; }
    void setScanEndedListener(std::function<void()> listener) override {
        ended = std::move(listener);
    }
    // The flag is cleared before the listener runs, so a scan that the monitor held back can start
    // from inside this call. The flapping test relies on it: scans goes from 1 to 2 before
    // endScan() returns.
    void endScan() {
        scanning = false;
        if (ended) ended();
    }

    OperatingMode mode = OperatingMode::NoInstrument;
    bool scanning = false;
    int instruments = 0;
    int scans = 0;
    int quietScans = 0;
    int userScans = 0;
    std::function<void()> ended;
};

class HotplugMonitorTest : public ::testing::Test {
  protected:
    HotplugMonitorTest() {
        station.settings.DataFolder = dataDir.folder();
        fs::create_directories(dev);
        fs::create_directories(links);
        std::ofstream(device).put('x');  // what the links point to: it exists
    }

    void mapPorts(const std::string& text) { dataDir.write("ports.conf", text); }

    // The two folder options are overwritten whatever the caller set, which keeps the machine's
    // own serial devices out of these tests. No test creates run-udev, so the monitor finds no
    // udev and says so. The core goes in twice, once for each of its two interfaces. start() is
    // called here too, so ports.conf and the state of the core have to be set before this helper
    // is used.
    std::unique_ptr<HotplugMonitor> monitor(HotplugMonitor::Options options,
                                            HotplugMonitor::OfferScan offer = {}) {
        options.devFolder = dev.string();
        options.udevFolder = (dataDir.path() / "run-udev").string();
        auto m =
            std::make_unique<HotplugMonitor>(station, core, core, clock, options, std::move(offer));
        m->start();
        return m;
    }
    static HotplugMonitor::Options headless() {
        HotplugMonitor::Options o;
        o.scanByItself = true;
        return o;
    }
    void plug(const fs::path& link) { fs::create_symlink(device, link); }
    void unplug(const fs::path& link) { fs::remove(link); }
    // Counts occurrences of the text, not whole lines: the search goes on one character behind the
    // start of each hit, so two mentions in one line count as two. A caller that passes a text
    // ending in a newline also checks that the line ends there.
    [[nodiscard]] int lines(const std::string& part) const {
        int n = 0;
        for (std::size_t at = view.eventLogBox.find(part); at != std::string::npos;
             at = view.eventLogBox.find(part, at + 1))
            ++n;
        return n;
    }
    // Lets the event loop run for `d` (settle time and late events included).
    static void pass(std::chrono::milliseconds d) {
        (void)test::waitFor([] { return false; }, static_cast<int>(d.count()));
    }

    test::TempDir dataDir;
    test::TempDir folders;
    // These three paths are built from folders, so they must stay declared below it: members are
    // initialised in the order of their declaration.
    fs::path dev = folders.path() / "dev";
    fs::path links = folders.path() / "links";
    fs::path device = folders.path() / "device";
    VirtualClock clock;
    ScriptedDialogs dialogs;
    test::FakeMainView view;
    Station station{clock, dialogs, view, [this] { return std::optional(dataDir.folder()); },
                    nullptr};
    RecordingCore core;
};

TEST_F(HotplugMonitorTest, aLinkAppearingOnAMappedPortIsToldAndScannedForByAStationWithoutScreen) {
    mapPorts("COM3=" + (links / "adapter").string() + "\n");
    auto m = monitor(headless());
    EXPECT_EQ(lines("udev is not running (no "), 1) << "told once, and the watching goes on";
    plug(links / "adapter");
    ASSERT_TRUE(test::waitFor([&] { return core.scans == 1; })) << view.eventLogBox;
    EXPECT_EQ(lines("Serial device " + (links / "adapter").string() + " appeared (COM3)\n"), 1);
    EXPECT_EQ(core.quietScans, 0);

    // Unmapped entries in the same folder are not ports: nothing is said of them.
    std::ofstream(links / "other").put('x');
    pass(600ms);
    EXPECT_EQ(lines("appeared"), 1);
}

TEST_F(HotplugMonitorTest, aFlappingAdapterGivesOneScanAtATimeAndOneQueuedAtMost) {
    mapPorts("COM1=" + (links / "flap").string() + "\n");
    auto m = monitor(headless());
    // Fifty rounds of two 10 ms sleeps spread the changes over at least a second. Events are
    // processed after each step, so that the monitor gets the chance to see the link come and go
    // and not just its final state.
    for (int i = 0; i < 50; ++i) {
        plug(links / "flap");
        std::this_thread::sleep_for(10ms);
        QCoreApplication::processEvents();
        unplug(links / "flap");
        std::this_thread::sleep_for(10ms);
        QCoreApplication::processEvents();
    }
    plug(links / "flap");
    pass(800ms);
    EXPECT_EQ(core.scans, 1) << "the first scan still runs";
    core.endScan();
    EXPECT_EQ(core.scans, 2) << "the one that waited";
    core.endScan();
    pass(400ms);
    EXPECT_EQ(core.scans, 2) << "nothing else was queued";
}

TEST_F(HotplugMonitorTest, whatEachKindOfStationDoesWhenADeviceAppears) {
    struct Case {
        const char* name;
        bool window;
        OperatingMode mode;
        int instruments;
        bool scanning;
        int scans;   // scans the monitor starts
        int offers;  // notes the window shows (after a scan that ran has ended)
    };
    const Case cases[] = {
        {"headless without Instrument", false, OperatingMode::NoInstrument, 0, false, 1, 0},
        {"headless acquiring: the line only", false, OperatingMode::Acquisition, 2, false, 0, 0},
        {"headless during its start-up scan: queued", false, OperatingMode::Startup, 0, true, 1, 0},
        {"window in Configuration", true, OperatingMode::Configuration, 1, false, 0, 1},
        {"window without Instrument", true, OperatingMode::NoInstrument, 0, false, 0, 1},
        {"window acquiring: nothing behind the user's back", true, OperatingMode::Acquisition, 1,
         false, 0, 0},
        {"window during a scan: offered once it ended", true, OperatingMode::Configuration, 1, true,
         0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = links / ("dev" + std::to_string(n++));
        mapPorts("COM7=" + link.string() + "\n");
        // Assigning a new core resets the counters and drops the listener of the previous case's
        // monitor, which is already destroyed. This has to come before monitor() below, or the new
        // monitor would lose its listener too.
        core = RecordingCore{};
        core.mode = c.mode;
        core.instruments = c.instruments;
        core.scanning = c.scanning;
        // Declared before the monitor because the offer callback writes into it: locals are
        // destroyed in reverse order, so the list outlives the monitor.
        std::vector<std::pair<std::string, int>> offers;
        HotplugMonitor::Options options = c.window ? HotplugMonitor::Options{} : headless();
        auto m = monitor(options,
                         c.window ? HotplugMonitor::OfferScan([&](const std::string& p, int com) {
                             offers.emplace_back(p, com);
                         })
                                  : HotplugMonitor::OfferScan{});
        // The view serves all cases, and each of them uses COM7. With the old text left in, the
        // wait below would be satisfied at once by the line of the previous case.
        view.eventLogBox.clear();
        plug(link);
        ASSERT_TRUE(test::waitFor([&] { return lines("appeared (COM7)") == 1; }));
        pass(300ms);
        if (c.scanning) {
            EXPECT_EQ(core.scans + static_cast<int>(offers.size()), 0) << "not during a scan";
            // A start-up scan that finds nothing leaves the mode at NoInstrument. The mode is
            // changed before endScan() because the listener runs inside that call and may look at
            // it.
            if (c.mode == OperatingMode::Startup) core.mode = OperatingMode::NoInstrument;
            core.endScan();
        }
        EXPECT_EQ(core.scans, c.scans);
        ASSERT_EQ(static_cast<int>(offers.size()), c.offers);
        if (c.offers > 0) {
            EXPECT_EQ(offers[0].first, link.string());
            EXPECT_EQ(offers[0].second, 7);
        }
    }
}

TEST_F(HotplugMonitorTest, aFolderMadeAfterTheStartIsWatchedFromItsCreation) {
    // As /dev/serial/by-id, made by udev with the first adapter.
    const fs::path byId = folders.path() / "serial" / "by-id";
    mapPorts("COM2=" + (byId / "usb-FTDI_FT232R-if00").string() + "\n");
    auto m = monitor(headless());
    // Two levels of folders are made in one call, and the link follows before the event loop runs
    // again. When the monitor hears of the folders the link is already in place, so it has to look
    // into a new folder as well as wait for changes in it.
    fs::create_directories(byId);
    plug(byId / "usb-FTDI_FT232R-if00");
    ASSERT_TRUE(test::waitFor([&] { return core.scans == 1; })) << view.eventLogBox;
    EXPECT_EQ(lines("usb-FTDI_FT232R-if00 appeared (COM2)\n"), 1);
}

TEST_F(HotplugMonitorTest, withoutPortsConfANewUsbDeviceInDevIsItsComPort) {
    auto m = monitor(headless());
    std::ofstream(dev / "ttyUSB3").put('x');
    std::ofstream(dev / "ttyS9").put('x');  // built-in ports do not come and go
    ASSERT_TRUE(test::waitFor([&] { return core.scans == 1; })) << view.eventLogBox;
    EXPECT_EQ(lines("Serial device " + (dev / "ttyUSB3").string() + " appeared (COM1)\n"), 1);
    pass(300ms);
    EXPECT_EQ(lines("ttyS9"), 0);
}

TEST_F(HotplugMonitorTest, aStationWithoutInstrumentRescansQuietlyWithOneLineAboutIt) {
    HotplugMonitor::Options options = headless();
    options.rescanInterval = 200ms;
    auto m = monitor(options);
    // Two times are at work. The rescans run in real time, every 200 ms, while the line about them
    // is timed by the virtual clock, which stands still here. So three rescans pass with a single
    // line.
    ASSERT_TRUE(test::waitFor([&] { return core.quietScans >= 3; })) << view.eventLogBox;
    const std::string line = "No Instrument yet: the ports are scanned again every";
    EXPECT_EQ(lines(line), 1);
    EXPECT_EQ(core.scans, 0);
    // The line comes again once its interval has passed on the clock, not before.
    const auto rescanAfter = [&] {
        const int seen = core.quietScans;
        return test::waitFor([&] { return core.quietScans > seen; });
    };
    // One millisecond short of the interval must not bring the line again. The next millisecond
    // makes the interval exactly full and must bring it, so the limit itself counts as passed.
    clock.advance(HotplugMonitor::kRescanLineInterval - 1ms);
    ASSERT_TRUE(rescanAfter());
    EXPECT_EQ(lines(line), 1);
    clock.advance(1ms);
    ASSERT_TRUE(rescanAfter());
    EXPECT_EQ(lines(line), 2) << view.eventLogBox;

    core.instruments = 1;
    core.mode = OperatingMode::Acquisition;
    const int before = core.quietScans;
    pass(600ms);
    EXPECT_EQ(core.quietScans, before) << "a station with Instruments does not rescan";
}

TEST(StationConfigTest, rescanIntervalAndItsRepairs) {
    struct Case {
        const char* text;
        int seconds;
        std::size_t problems;
    };
    // 0 is a valid value, whereas -3 and 86401 are refused, as is a word. A refused value falls
    // back to 60 and adds one problem. A key under another section is passed over without either
    // effect: 5 under [mqtt] leaves 60 and no problem.
    const Case cases[] = {
        {"", 60, 0},
        {"[station]\nrescan_interval=15\n", 15, 0},
        {"[station]\nrescan_interval = 0 # off\n", 0, 0},
        {"[mqtt]\nrescan_interval=5\n", 60, 0},
        {"[station]\nrescan_interval=soon\n", 60, 1},
        {"[station]\nrescan_interval=-3\n", 60, 1},
        {"[station]\nrescan_interval=86401\n", 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StationConfig config = StationConfig::parse(c.text);
        EXPECT_EQ(config.rescanInterval.count(), c.seconds);
        EXPECT_EQ(config.problems.size(), c.problems);
    }
}

TEST(DeviceNoteTest, offersTheScanWithoutBlockingAndScansOnlyWhenAsked) {
    RecordingCore core;
    DeviceNote note(core);
    note.offer("/dev/serial/by-id/usb-FTDI-if00", 4);
    ASSERT_TRUE(note.isVisible());
    EXPECT_FALSE(note.isModal());
    EXPECT_EQ(note.text().toStdString(),
              "Serial device /dev/serial/by-id/usb-FTDI-if00 appeared (COM4).\nScan the COM "
              "ports for Instruments now?");
    EXPECT_EQ(note.scanButton()->accessibleName(), "Scan now");
    EXPECT_EQ(note.laterButton()->accessibleName(), "Not now");
    note.laterButton()->click();
    EXPECT_FALSE(note.isVisible());
    EXPECT_EQ(core.userScans, 0);

    note.offer("/dev/ttyUSB0", 1);
    note.scanButton()->click();
    EXPECT_FALSE(note.isVisible());
    EXPECT_EQ(core.userScans, 1);
}

// The real core and an Instrument on a pseudo-terminal that ports.conf reaches through a
// link made only after the start-up scan: the note comes, and its scan finds the Instrument.
class HotplugPtyTest : public test::PtyAppFixture {};

TEST_F(HotplugPtyTest, theOfferedScanFindsAnInstrumentWhoseLinkAppearedLater) {
    // An ASSERT inside a helper only leaves the helper. The wrapper passes the failure on, so the
    // test stops here and does not index an empty list below.
    ASSERT_NO_FATAL_FAILURE(startInstruments({"type=17,channels=2,serial=LATE-1"}));
    const std::string pty = instruments[0].slavePath();
    test::TempDir linkDir;
    const fs::path link = linkDir.path() / "adapter";
    dataDir.write("ports.conf", "COM5=" + link.string() + "\n");
    test::FakeMainView view;
    buildApp(view);
    provider->setDataFolderSource([this] { return dataDir.folder(); });
    ASSERT_EQ(app->InitApplication(), 0);
    DeviceNote note(*app);
    HotplugMonitor::Options options;
    // This folder is never made, so the machine's own /dev adds no devices: the port comes from
    // ports.conf.
    options.devFolder = (linkDir.path() / "no-dev").string();
    HotplugMonitor monitor(app->station(), *app, *app, clock, options,
                           [&](const std::string& path, int com) { note.offer(path, com); });
    monitor.start();
    app->Timer100msTick();  // the start-up scan: nothing behind COM5 yet
    app->waitForScan();
    ASSERT_EQ(app->operatingMode(), OperatingMode::NoInstrument);
    ASSERT_EQ(app->instrumentCount(), 0);

    // scanByItself is left at its default and an offer callback is given, so the monitor brings up
    // the note and leaves the scan to its button.
    fs::create_symlink(pty, link);
    ASSERT_TRUE(test::waitFor([&] { return note.isVisible(); }, 10000)) << view.eventLogBox;
    EXPECT_NE(view.eventLogBox.find("Serial device " + link.string() + " appeared (COM5)"),
              std::string::npos);
    note.scanButton()->click();
    app->waitForScan();
    EXPECT_EQ(app->instrumentCount(), 1);
    // A scan asked for by the user ends in Configuration, unlike the start-up scan, which goes on
    // to Acquisition when it finds an Instrument.
    EXPECT_EQ(app->operatingMode(), OperatingMode::Configuration);
    EXPECT_NE(view.eventLogBox.find("COM5:Found"), std::string::npos) << view.eventLogBox;
}

}  // namespace
}  // namespace tvx
