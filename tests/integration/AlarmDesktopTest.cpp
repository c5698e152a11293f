// The alarms of the real program on a desktop: termivox on an Xvfb display with a private
// session bus, Debian's dunst as the notification daemon, and instrument-sim with a wave
// that crosses a channel's high threshold. The window driver (LD_PRELOAD) stands in for the
// sound server (it records the event ids libcanberra is asked to play), records what the
// screen reader is told, and presses the alarm list's buttons. One crossing gives a
// notification, a sound, an announcement and an alarms.log line; "Acknowledge" in the
// notification and "Acknowledge all" in the list both acknowledge. A channel shelved in the
// alarm window records its alarm and is not notified; another channel's is.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TempDir.h"
#include "model/Records.h"
#include "model/Settings.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string desktopText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int desktopCount(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Polls `condition` every 50 ms for at most `limit` (only so that a broken run ends).
template <typename Condition>
bool desktopEventually(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A session bus's configuration that listens on `socket` and starts no service by itself.
void writeBusConfig(const std::string& path, const std::string& socket) {
    std::ofstream(path) << "<busconfig>\n<type>session</type>\n<listen>unix:path=" << socket
                        << "</listen>\n<policy context=\"default\">\n<allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n"
                           "</policy>\n</busconfig>\n";
}

class AlarmDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data = home.path() / ".local/share/Termivox";
        fs::create_directories(data);
        busAddress = "unix:path=" + (home.path() / "bus").string();
        display = ":" + std::to_string(100 + ::getpid() % 190);
        writeBusConfig(file("bus.conf"), (home.path() / "bus").string());
        ASSERT_TRUE(
            bus.start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + file("bus.conf")}, {},
                      file("dbus.out"), file("dbus.err")));
        ASSERT_TRUE(xvfb.start(
            {"/usr/bin/Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"}, {},
            file("xvfb.out"), file("xvfb.err")));
        ASSERT_TRUE(desktopEventually([&] { return fs::exists(home.path() / "bus"); }, 5s));
        const fs::path menu = home.path() / "menu.sh";
        std::ofstream(menu) << "#!/bin/sh\ngrep -m1 '^#Acknowledge '\n";
        fs::permissions(menu, fs::perms::owner_all);
        std::ofstream(home.path() / "dunstrc") << "[global]\n    dmenu = " << menu.string() << "\n";
        std::this_thread::sleep_for(500ms);  // the X server's socket
        ASSERT_TRUE(dunst.start({"/usr/bin/dunst", "-config", file("dunstrc"), "-print"}, desktop(),
                                file("dunst.out"), file("dunst.err")));
    }

    [[nodiscard]] std::string file(const std::string& name) const {
        return (home.path() / name).string();
    }
    [[nodiscard]] std::vector<std::string> desktop() const {
        return {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
    }

    // The Instrument file of `serial`: channel 3 "Top oil" with the high threshold `high`.
    void writeInstrumentFile(const std::string& serial, float high) {
        auto records = std::make_unique<InstrumentRecords>();
        ResetDevFile(*records, 0);
        DevFile& f = records->devFile[0];
        setFixedText(f.Name[2], sizeof f.Name[2], "Top oil");
        f.AlarmHigh[2] = high;
        std::ofstream(data / serial, std::ios::binary)
            .write(reinterpret_cast<const char*>(&f), sizeof f);
    }

    void startProgram(const std::string& press) {
        std::vector<std::string> env = desktop();
        env.push_back("HOME=" + home.path().string());
        env.push_back("XDG_DATA_HOME=" + (home.path() / ".local/share").string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back(std::string("LD_PRELOAD=") + WINDOW_DRIVER_PATH);
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        env.push_back("TERMIVOX_DRIVER_PRESS=" + press);
        env.push_back("TERMIVOX_DRIVER_EXPECT=alarmWindow");
        env.push_back("TERMIVOX_DRIVER_REPORT=" + file("driver.report"));
        env.push_back("TERMIVOX_DRIVER_START=" + file("press.now"));
        env.push_back("TERMIVOX_DRIVER_SOUNDS=" + file("sounds.txt"));
        env.push_back("TERMIVOX_DRIVER_ANNOUNCEMENTS=" + file("announced.txt"));
        ASSERT_TRUE(
            program.start({TERMIVOX_PATH}, env, file("termivox.out"), file("termivox.err")));
    }

    test::TempDir home;
    fs::path data;
    std::string busAddress, display;
    test::ChildProcess bus, xvfb, dunst, sim, program;
};

TEST_F(AlarmDesktopTest, aCrossingReachesThePersonAndIsAcknowledgedFromTheNotificationAndTheList) {
    writeInstrumentFile("DESK-1", 62.0f);
    // Channel 3 swings between 40 and 80 degrees every 6 s.
    ASSERT_TRUE(sim.start({INSTRUMENT_SIM_PATH, "--data-folder", data.string(), "--instrument",
                           "type=17,channels=3,serial=DESK-1,temp=45.0,wave3=60:20:6"},
                          {}, file("sim.out"), file("sim.err")));
    ASSERT_TRUE(desktopEventually([&] { return fs::exists(data / "ports.conf"); }, 5s));
    startProgram("alarmButton,acknowledgeAllButton");

    const fs::path alarmLog = data / "alarms.log";
    ASSERT_TRUE(desktopEventually(
        [&] { return desktopText(alarmLog).find("entered") != std::string::npos; }, 60s))
        << desktopText(file("termivox.err"));
    const auto entered = std::chrono::steady_clock::now();
    const std::string summaryStart = "High alarm: CH 3 Top oil ";
    ASSERT_TRUE(desktopEventually(
        [&] {
            return desktopText(file("dunst.out")).find("summary: '" + summaryStart) !=
                   std::string::npos;
        },
        10s))
        << desktopText(file("dunst.out")) << desktopText(file("dunst.err"));
    const auto notified = std::chrono::steady_clock::now();
    ASSERT_TRUE(desktopEventually(
        [&] { return desktopCount(desktopText(file("sounds.txt")), "alarm-clock-elapsed") > 0; },
        10s));
    ASSERT_TRUE(desktopEventually(
        [&] { return desktopText(file("announced.txt")).find("HIGH " + summaryStart) == 0; }, 10s))
        << desktopText(file("announced.txt"));
    const auto ms = [&](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - entered).count();
    };
    std::printf("notification %lld ms after the alarms.log line\n",
                static_cast<long long>(ms(notified)));
    const std::string got = desktopText(file("dunst.out"));
    EXPECT_NE(got.find("urgency: CRITICAL"), std::string::npos);
    EXPECT_NE(got.find("appname: 'Termivox'"), std::string::npos);

    // "Acknowledge" chosen in the daemon's menu.
    passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string byUser = std::string("acknowledged by ") + user->pw_name;
    test::ChildProcess ctl;
    ASSERT_TRUE(ctl.start({"/usr/bin/dunstctl", "context"}, desktop()));
    ASSERT_TRUE(ctl.wait(10s).has_value());
    ASSERT_TRUE(
        desktopEventually([&] { return desktopCount(desktopText(alarmLog), byUser) == 1; }, 10s))
        << desktopText(alarmLog);

    // The alarm list: opened with the main window's button; "Acknowledge all" once the wave
    // has entered again.
    std::ofstream(file("press.now")) << "go\n";
    ASSERT_TRUE(desktopEventually([&] { return fs::exists(file("driver.report")); }, 20s));
    ASSERT_TRUE(
        desktopEventually([&] { return desktopCount(desktopText(alarmLog), byUser) >= 2; }, 30s))
        << desktopText(alarmLog);
    EXPECT_GE(desktopCount(desktopText(alarmLog), "High alarm left (back in range): CH 3 Top oil"),
              1);

    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait(20s).has_value());
}

TEST_F(AlarmDesktopTest, aShelvedChannelsAlarmIsRecordedButNotNotifiedWhileAnotherChannelsIs) {
    // Channel 1 ramps up by a degree a second from 40 and crosses 62 some 22 s after the
    // simulator started: by then the alarm window has shelved it (its first channel, 1 h).
    // Channel 2, not shelved, crosses 5 s later: its alarm is notified.
    auto records = std::make_unique<InstrumentRecords>();
    ResetDevFile(*records, 0);
    DevFile& f = records->devFile[0];
    setFixedText(f.Name[0], sizeof f.Name[0], "Winding A");
    f.AlarmHigh[0] = 62.0f;
    f.AlarmHigh[1] = 62.0f;
    std::ofstream(data / "DESK-2", std::ios::binary)
        .write(reinterpret_cast<const char*>(&f), sizeof f);
    ASSERT_TRUE(sim.start({INSTRUMENT_SIM_PATH, "--data-folder", data.string(), "--instrument",
                           "type=17,channels=3,serial=DESK-2,temp=45.0,ramp1=40:60,ramp2=35:60"},
                          {}, file("sim.out"), file("sim.err")));
    ASSERT_TRUE(desktopEventually([&] { return fs::exists(data / "ports.conf"); }, 5s));
    startProgram("alarmButton,shelveButton");
    // Only the channels of a running Acquisition can be shelved.
    ASSERT_TRUE(desktopEventually(
        [&] {
            return desktopText(data / "system.log").find("Acquisition started") !=
                   std::string::npos;
        },
        20s));
    std::ofstream(file("press.now")) << "go\n";
    const fs::path alarmLog = data / "alarms.log";
    ASSERT_TRUE(desktopEventually(
        [&] {
            return desktopText(alarmLog).find("Alarms of CH 1 Winding A shelved by ") !=
                   std::string::npos;
        },
        30s))
        << desktopText(alarmLog) << desktopText(file("termivox.err"));
    EXPECT_EQ(desktopText(alarmLog).find("entered"), std::string::npos) << desktopText(alarmLog);
    ASSERT_TRUE(desktopEventually(
        [&] {
            return desktopText(alarmLog).find("High alarm entered: CH 1 Winding A ") !=
                   std::string::npos;
        },
        60s))
        << desktopText(alarmLog);
    EXPECT_NE(
        desktopText(alarmLog).find("(threshold 62.0 \u00b0C, Instrument 1 channel 1) [shelved]"),
        std::string::npos)
        << desktopText(alarmLog);
    ASSERT_TRUE(desktopEventually(
        [&] {
            return desktopText(file("dunst.out")).find("summary: 'High alarm: CH 2 ") !=
                   std::string::npos;
        },
        30s))
        << desktopText(file("dunst.out")) << desktopText(alarmLog);
    EXPECT_EQ(desktopText(file("dunst.out")).find("summary: 'High alarm: CH 1"), std::string::npos)
        << desktopText(file("dunst.out"));
    EXPECT_EQ(desktopText(file("announced.txt")).find("High alarm: CH 1"), std::string::npos);

    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait(20s).has_value());
}

}  // namespace
}  // namespace tvx
