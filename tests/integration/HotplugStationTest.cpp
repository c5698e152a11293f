// The real program as a station without a screen, against the real instrument-sim: a port
// link that appears after the start, a port this user may not open, and a port another
// process holds.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TempDir.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result is empty for a file that does not exist yet or cannot be opened, so the polling loops
// below can call this before the station or the simulator has written anything.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HotplugStationTest : public ::testing::Test {
  protected:
    // The simulator writes its port map into a folder of its own, not into the station's data
    // folder, so the station knows just the ports that a test puts into its ports.conf.
    HotplugStationTest() : dataFolder(home.path() / ".local/share/Termivox") {
        fs::create_directories(dataFolder);
        fs::create_directories(simFolder.path());
    }
    // A test that stops at a failed assertion leaves the station running. It is ended here, before
    // the members are destroyed, because the folders it writes to are among them.
    ~HotplugStationTest() override {
        if (station.pid() > 0 && !station.wait(0ms)) {
            station.signal(SIGTERM);
            (void)station.wait(10s);
        }
    }

    // One simulated Instrument; its pseudo-terminal's path.
    std::string startSimulator(const std::string& profile) {
        EXPECT_TRUE(sim.start(
            {INSTRUMENT_SIM_PATH, "--data-folder", simFolder.folder(), "--instrument", profile}, {},
            (home.path() / "sim.out").string(), (home.path() / "sim.err").string()));
        const fs::path map = simFolder.path() / "ports.conf";
        // At most 100 rounds of 50 ms, so five seconds. When the map never comes, the text is
        // empty and the caller gets an empty path.
        for (int i = 0; i < 100 && !fs::exists(map); ++i) std::this_thread::sleep_for(50ms);
        const std::string text = readText(map);
        const auto at = text.find("COM1=");
        if (at == std::string::npos) return {};
        // With "COM1=/dev/pts/7" and a line end, `at` is 0 and the line end is at 15, so ten
        // characters from position 5 are taken: "/dev/pts/7". Without a line end the length
        // becomes huge and substr stops at the end of the text.
        return text.substr(at + 5, text.find('\n', at) - at - 5);
    }

    void writeSettings(const std::string& logTarget) {
        ScriptedDialogs dialogs;
        Settings settings(dialogs, [this] { return std::optional(dataFolder.string() + "/"); });
        settings.LoadSettings();
        settings.record.LogInterval = 0.4f;
        settings.setLogTargetPath(logTarget);
        ASSERT_EQ(settings.SaveSettings(), 0);
    }

    // The prefix is a command that runs the program as its argument; when it is empty the program
    // itself is started. The bus address leads nowhere, so the desktop session of the machine is
    // not involved.
    void startStation(std::vector<std::string> prefix = {}) {
        prefix.push_back(TERMIVOX_PATH);
        prefix.push_back("--headless");
        ASSERT_TRUE(station.start(prefix,
                                  {"HOME=" + home.path().string(),
                                   "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
                                  out().string(), err().string()));
    }

    // Waits (at most `limit`) until the station's standard output holds `text`.
    bool waitForOutput(const std::string& text, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The whole output is read again in each round, so a text printed before the call
            // counts as well, and one written in two pieces is still found.
            if (readText(out()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    [[nodiscard]] fs::path out() const { return home.path() / "station.out"; }
    [[nodiscard]] fs::path err() const { return home.path() / "station.err"; }

    test::TempDir home;
    test::TempDir simFolder;
    test::TempDir links;
    fs::path dataFolder;
    test::ChildProcess sim;
    test::ChildProcess station;
};

TEST_F(HotplugStationTest, aPortLinkAppearingAfterTheStartBringsAcquisitionAndTheDataLog) {
    const std::string pty = startSimulator("type=17,channels=2,serial=LATE,temp=33.25,period=0.2");
    ASSERT_FALSE(pty.empty());
    const fs::path link = links.path() / "usb-adapter";
    // The temporary stream is closed at the end of the statement, so the map is complete before
    // the station starts. The link it names does not exist yet.
    std::ofstream(dataFolder / "ports.conf") << "COM2=" << link.string() << "\n";
    const fs::path target = home.path() / "late.tem";
    ASSERT_NO_FATAL_FAILURE(writeSettings(target.string()));
    startStation();
    // The scan at the start has to be over before the link is made. Otherwise it could find the
    // Instrument itself, and the test would not show that the appearing link did it.
    ASSERT_TRUE(waitForOutput("END OF SCAN: No Instrument found")) << readText(out());

    fs::create_symlink(pty, link);
    ASSERT_TRUE(waitForOutput("Serial device " + link.string() + " appeared (COM2)"))
        << readText(out());
    ASSERT_TRUE(waitForOutput("Acquisition started, for Instrument 1")) << readText(out());
    ASSERT_TRUE(waitForOutput("Logging started")) << readText(out());
    EXPECT_NE(readText(out()).find("COM2:Found"), std::string::npos);

    // Readings reach the data log.
    const auto end = std::chrono::steady_clock::now() + 20s;
    int readings = 0;
    while (std::chrono::steady_clock::now() < end && readings < 3) {
        std::stringstream lines(readText(target));
        // The file is read from its beginning in each round, so the count starts at zero again;
        // otherwise the same lines would be counted more than once.
        readings = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\t33.25") != std::string::npos) ++readings;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(readings, 3) << readText(target);
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(10s), 0);
}

TEST_F(HotplugStationTest, aPortHeldByAnotherProcessNamesThatProgram) {
    const std::string pty = startSimulator("type=17,channels=2,serial=HELD");
    ASSERT_FALSE(pty.empty());
    std::ofstream(dataFolder / "ports.conf") << "COM1=" << pty << "\n";
    // A terminal program left open: it holds the port with the lock this program uses.
    test::ChildProcess holder;
    // The script creates this file after flock has returned, so its existence means that the lock
    // is held.
    const fs::path ready = home.path() / "held";
    ASSERT_TRUE(holder.start({"/usr/bin/python3", "-c",
                              "import fcntl, os, sys, time\n"
                              "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                              "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                              "open(sys.argv[2], 'w').close()\n"
                              "time.sleep(120)\n",
                              pty, ready.string()}));
    for (int i = 0; i < 100 && !fs::exists(ready); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(ready));
    // The kernel ends the name in comm with a line end, which has to go before the name is looked
    // for in the station's messages.
    std::string program = readText("/proc/" + std::to_string(holder.pid()) + "/comm");
    if (!program.empty() && program.back() == '\n') program.pop_back();
    ASSERT_NE(program.find("python"), std::string::npos) << program;
    const std::string held = program + " (process " + std::to_string(holder.pid()) + ")";

    startStation();
    ASSERT_TRUE(waitForOutput("END OF SCAN: No Instrument found")) << readText(out());
    EXPECT_NE(readText(out()).find("COM1:Busy: " + pty + " is held by " + held), std::string::npos)
        << readText(out());
    EXPECT_TRUE(waitForOutput("END OF SCAN"));
    // The wait above watches standard output; the message goes to standard error, a separate file,
    // and gets a moment to arrive.
    std::this_thread::sleep_for(300ms);
    const std::string message = readText(err());
    EXPECT_NE(message.find("Serial ports that cannot be used"), std::string::npos) << message;
    EXPECT_NE(
        message.find("COM1 (" + pty + "): in use by " + held + ". Close it, then scan again."),
        std::string::npos)
        << message;
    holder.signal(SIGTERM);
}

// The user the program runs as in the permission test, and the group of the device.
constexpr const char* kUser = "tvx-hotplug";
constexpr const char* kGroup = "tvx-serial";

TEST_F(HotplugStationTest, aUserWhoMayNotOpenThePortIsToldWhichGroupToJoin) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to create the user " << kUser
                     << " and to give a pseudo-terminal to the group " << kGroup;
    }
    // The group, like the user below, is created only when it is missing, so the test can run
    // again on the same machine.
    ASSERT_EQ(
        std::system(
            (std::string("getent group ") + kGroup + " >/dev/null || groupadd " + kGroup).c_str()),
        0);
    ASSERT_EQ(
        std::system(
            (std::string("id -u ") + kUser + " >/dev/null 2>&1 || useradd -M -N " + kUser).c_str()),
        0);
    const passwd* user = ::getpwnam(kUser);
    const group* serial = ::getgrnam(kGroup);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(serial, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;

    const std::string pty = startSimulator("type=17,channels=2,serial=LOCKED");
    ASSERT_FALSE(pty.empty());
    // As a USB adapter's device: mode 0660, root and a group this user is not in.
    ASSERT_EQ(::chown(pty.c_str(), 0, serial->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.c_str(), 0660), 0);
    // Written before the change of owner below, so that this file is handed to the station's user
    // as well.
    std::ofstream(dataFolder / "ports.conf") << "COM1=" << pty << "\n";
    // The station's own folders are the user's.
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    // The iterator gives the content of the folder but not the folder itself.
    ASSERT_EQ(::chown(home.path().c_str(), uid, gid), 0);

    // The supplementary groups are cleared as well, since inherited ones could still open the
    // device. setpriv replaces itself with the program, so the signal at the end reaches the
    // station itself.
    startStation({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                  "--regid=" + std::to_string(gid), "--clear-groups"});
    ASSERT_TRUE(waitForOutput("END OF SCAN: No Instrument found"))
        << readText(out()) << readText(err());
    EXPECT_NE(readText(out()).find("COM1:Permission denied: " + pty + " (group " + kGroup + ")"),
              std::string::npos)
        << readText(out());
    std::this_thread::sleep_for(300ms);
    const std::string message = readText(err());
    EXPECT_NE(
        message.find("COM1 (" + pty + "): permission denied. The device belongs to the group '" +
                     kGroup + "': add your user to the '" + kGroup + "' group (sudo usermod -aG " +
                     kGroup + " " + kUser + ") and log in again."),
        std::string::npos)
        << message;
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(10s), 0);
}

}  // namespace
}  // namespace tvx
