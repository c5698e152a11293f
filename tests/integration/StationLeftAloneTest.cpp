// The real program on a data folder left to itself, against instrument-sim over
// pseudo-terminals: its saves at quit under faults injected with strace and on a full file
// system, inputs that are not files, two programs on one folder, quit signals at start and
// during the scan, a data folder that cannot be written.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "BadInputs.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both the simulated serial and the name of the Instrument's file in the data folder. The expected
// log lines spell LEFT-1 out, so they must change together with it.
constexpr const char* kSerial = "LEFT-1";
// The bound on the quit that the program promises.
constexpr auto kQuitLimit = 5s;
// Bounds that only tell a hang from a slow machine.
constexpr auto kHangLimit = 60s;

// The condition is tested before the clock, so it is looked at once even with a limit of zero, and
// then about every 20 ms.
bool waitUntilDone(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A save that renames a new file over the old one changes the inode number even when the content
// is the same, so an equal number shows that the file was not replaced. A path that cannot be read
// gives 0.
ino_t inodeNumber(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Looks at the top level of the folder only. A folder that cannot be opened gives an empty list,
// not an exception.
std::vector<std::string> namesWith(const fs::path& folder, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(part) != std::string::npos) found.push_back(name);
    }
    return found;
}

// Every test has a home of its own, shared by all the programs it starts, which is how two of them
// meet on one data folder. The simulator is started before the station because it supplies
// ports.conf. A test that runs the station repeatedly must clear the old log and lock in between,
// or its waits would be met by the previous run.
class StationLeftAloneTest : public ::testing::Test {
  protected:
    StationLeftAloneTest() : data(home.path() / ".local/share/Termivox") {
        fs::create_directories(data);
        fs::create_directories(home.path() / "run");
        // The runtime folder has to belong to its user alone, as the XDG rules ask.
        fs::permissions(home.path() / "run", fs::perms::owner_all);
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"HOME=" + home.path().string(),
                "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "QT_QPA_PLATFORM=offscreen"};
    }

    // Each profile becomes an --instrument option of its own. Returns once ports.conf exists, and
    // keeps its text for the test that empties the data folder between runs.
    void startSimulator(std::vector<std::string> profiles) {
        std::vector<std::string> args = {INSTRUMENT_SIM_PATH, "--data-folder", data.string()};
        for (auto& p : profiles) {
            args.push_back("--instrument");
            args.push_back(std::move(p));
        }
        ASSERT_TRUE(sim.start(args, {}, (home.path() / "sim.out").string(),
                              (home.path() / "sim.err").string()));
        ASSERT_TRUE(waitUntilDone([&] { return fs::exists(data / "ports.conf"); }, 10s));
        portsConf = test::fileText(data / "ports.conf");
    }

    // Starts `program` (the real termivox, or strace running it) with its output in
    // <name>.out and <name>.err.
    void start(test::ChildProcess& program, std::vector<std::string> args, const std::string& name,
               std::vector<std::string> extra = {}) {
        // The extra variables are added after the common ones.
        std::vector<std::string> env = environment();
        env.insert(env.end(), extra.begin(), extra.end());
        ASSERT_TRUE(program.start(args, env, out(name).string(), err(name).string()));
    }
    [[nodiscard]] fs::path out(const std::string& name) const {
        return home.path() / (name + ".out");
    }
    [[nodiscard]] fs::path err(const std::string& name) const {
        return home.path() / (name + ".err");
    }

    // Searches the whole current log, so a line from an earlier run counts as well while that log
    // is still in place.
    [[nodiscard]] bool logHas(const std::string& text) const {
        return test::fileText(data / "system.log").find(text) != std::string::npos;
    }
    [[nodiscard]] bool waitForLog(const std::string& text,
                                  std::chrono::milliseconds limit = kHangLimit) const {
        return waitUntilDone([&] { return logHas(text); }, limit);
    }

    // The process that holds the data folder, as its lock file names it.
    [[nodiscard]] pid_t holder() const {
        // Gives 0 while the lock file has no text yet, which is no child's process id. Other text
        // must begin with a number, since stol throws otherwise.
        const std::string text = test::fileText(data / "termivox.lock");
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }

    // A settings file with a 2 s logging interval and the Instrument's file with a high
    // alarm limit of 77 on channel 3: values a damaged save would lose.
    void writeStationFiles() {
        // The settings go through the program's own Settings class, and the Instrument's file is
        // the raw bytes of a DevFile, so both follow the layout this build uses. No station may be
        // running, as it would write the same files at quit.
        ScriptedDialogs dialogs;
        Settings settings(dialogs, [this] { return std::optional(data.string() + "/"); });
        settings.LoadSettings();
        settings.record.LogInterval = 2.0f;
        ASSERT_EQ(settings.SaveSettings(), 0);
        auto records = std::make_unique<InstrumentRecords>();
        ResetDevFile(*records, 0);
        // The index counts from 0, so 2 is channel 3.
        records->devFile[0].AlarmHigh[2] = 77.0f;
        std::ofstream(data / kSerial, std::ios::binary)
            .write(reinterpret_cast<const char*>(&records->devFile[0]), sizeof(DevFile));
    }

    // So that the lines and the lock's process id waited for are the next run's.
    void forgetLastRun() const {
        // Only for use between runs, when no program holds the folder. A name that is not there is
        // passed over without an error.
        for (const char* name : {"system.log", "system.log.1", "termivox.lock"})
            fs::remove(data / name);
    }

    // Declared first and so destroyed last: the simulator is gone before the folder is.
    test::TempDir home;
    fs::path data;
    test::ChildProcess sim;
    std::string portsConf;
};

// ---- Saves at quit under injected faults ------------------------------------------------

TEST_F(StationLeftAloneTest, aSaveThatFailsAtQuitKeepsTheOldFilesWholeAndSaysSo) {
    startSimulator({std::string("type=17,channels=4,serial=") + kSerial});
    const std::string settingsPath = (data / "Termivox153.dat").string();
    const std::string instrumentPath = (data / kSerial).string();
    // strace's -P would match only a rename's first path, the save's temporary file, whose
    // name is not known beforehand; the program renames nothing else in these runs (the
    // event log it keeps as system.log.1 is removed before each).
    enum class Outcome { Refused, KilledMidSave, Saved };
    // The outcome picks the checks below. Refused means a normal exit with the failure logged and
    // no temporary file left; KilledMidSave means death by SIGKILL and a leftover that the next
    // start removes; Saved means the fault never struck. The reason stays empty where nothing is
    // refused.
    const struct {
        const char* fault;
        std::vector<std::string> strace;  // what strace injects, and where
        Outcome outcome;
        const char* reason = "";  // the event lines' reason when the saves are refused
    } cases[] = {
        {"rename fails with EIO",
         {"-e", "inject=rename:error=EIO"},
         Outcome::Refused,
         "input/output error"},
        {"fsync fails with EIO",
         {"-e", "inject=fsync:error=EIO"},
         Outcome::Refused,
         "input/output error"},
        {"fsync finds the disk full",
         {"-e", "inject=fsync:error=ENOSPC"},
         Outcome::Refused,
         "the disk is full"},
        {"SIGKILL at the rename", {"-e", "inject=rename:signal=SIGKILL"}, Outcome::KilledMidSave},
        // A write into the files themselves would be killed: the saves never write there.
        {"SIGKILL at a write into the files",
         {"-P", settingsPath, "-P", instrumentPath, "-e", "inject=write:signal=SIGKILL", "-e",
          "inject=writev:signal=SIGKILL"},
         Outcome::Saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        forgetLastRun();
        // Written anew for each case, so that every run starts from the same known values whatever
        // the case before did to the files.
        writeStationFiles();
        const std::string settingsBefore = test::fileText(settingsPath);
        const std::string instrumentBefore = test::fileText(instrumentPath);
        // Taken before the start, for the comparison that shows whether a save put a new file in
        // place.
        const ino_t settingsInode = inodeNumber(settingsPath);
        const ino_t instrumentInode = inodeNumber(instrumentPath);

        test::ChildProcess traced;
        // -f follows the program's threads and children too. The trace itself is thrown away, so
        // the captured output holds what the program prints.
        std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
        args.insert(args.end(), c.strace.begin(), c.strace.end());
        args.insert(args.end(), {TERMIVOX_PATH, "--headless"});
        // A sanitizer build's leak check cannot run in a traced process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The leak option is appended, so options already set in the environment stay in force; if
        // none are set, the value is just ":detect_leaks=0".
        start(traced, args, "traced",
              {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"});
        // The faults are armed from the first system call on, so reaching this line under a
        // SIGKILL case also shows that the start makes no such call.
        ASSERT_TRUE(waitForLog("Acquisition started")) << test::fileText(err("traced"));
        // The program is strace's child.
        const std::string children =
            test::fileText("/proc/" + std::to_string(traced.pid()) + "/task/" +
                           std::to_string(traced.pid()) + "/children");
        // The list holds process ids separated by spaces, and stol takes the first. The signal
        // goes to the program itself and not to strace, so that the program's own quit sequence
        // runs.
        ASSERT_FALSE(children.empty());
        ::kill(static_cast<pid_t>(std::stol(children)), SIGTERM);
        // The longer bound, because the program runs under strace here.
        const std::optional<int> status = traced.wait(kHangLimit);
        ASSERT_TRUE(status.has_value());

        // Holds for all outcomes: a save that succeeds writes the same values back, byte for byte.
        EXPECT_EQ(test::fileText(settingsPath), settingsBefore);
        EXPECT_EQ(test::fileText(instrumentPath), instrumentBefore);
        if (c.outcome == Outcome::Saved) {
            EXPECT_EQ(*status, 0);
            EXPECT_FALSE(logHas("could not be saved"));
            EXPECT_TRUE(namesWith(data, ".tmp-").empty());
            continue;
        }
        // Checked only after the Saved case has left the loop body, because a successful save may
        // put a new file with equal content in place.
        EXPECT_EQ(inodeNumber(settingsPath), settingsInode) << "never replaced";
        EXPECT_EQ(inodeNumber(instrumentPath), instrumentInode);
        if (c.outcome == Outcome::Refused) {
            // A refused save is no reason for a failed exit: the quit goes through and the log
            // carries the trouble.
            EXPECT_EQ(*status, 0);
            EXPECT_TRUE(logHas(std::string("Settings file Termivox153.dat could not be saved (") +
                               c.reason + "); the file keeps its previous settings"))
                << test::fileText(data / "system.log");
            EXPECT_TRUE(logHas("Error while saving Instrument 1 (LEFT-1) configuration file"));
            EXPECT_TRUE(logHas(std::string("Configuration file LEFT-1: ") + c.reason));
            EXPECT_TRUE(namesWith(data, ".tmp-").empty());
            continue;
        }
        // 128 + 9 = 137, the usual number for an end by SIGKILL.
        EXPECT_EQ(*status, 128 + SIGKILL);
        EXPECT_FALSE(namesWith(data, ".tmp-").empty()) << "the kill came in the middle of a save";
        // The next start takes the files as they were and clears what the kill left.
        forgetLastRun();
        // Runs without strace, so its saves meet no fault and the shorter quit bound applies.
        test::ChildProcess next;
        start(next, {TERMIVOX_PATH, "--headless"}, "next");
        ASSERT_TRUE(waitForLog("Acquisition started"));
        next.signal(SIGTERM);
        EXPECT_EQ(next.wait(kQuitLimit), std::optional(0));
        EXPECT_TRUE(namesWith(data, ".tmp-").empty());
        EXPECT_TRUE(namesWith(data, ".bad-").empty());
        EXPECT_TRUE(logHas("Loading configuration file for LEFT-1"));
        // This run has saved the files again at its own quit, so a part of each is compared and
        // not the whole: 4 bytes from offset 1060 of the settings and the first 200 bytes of the
        // Instrument's file.
        EXPECT_EQ(test::fileText(settingsPath).substr(1060, 4), settingsBefore.substr(1060, 4));
        EXPECT_EQ(test::fileText(instrumentPath).substr(0, 200), instrumentBefore.substr(0, 200));
    }
}

// A small file system of its own, filled while the station runs: the saves at quit meet a
// real full disk.
TEST_F(StationLeftAloneTest, aFullDiskAtQuitKeepsTheOldFilesWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // The mount covers the data folder, so it has to come before the simulator writes ports.conf;
    // files put there earlier would be hidden.
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    // Unmounts on every way out, a failed ASSERT included. It is declared before the station and
    // so runs after the station object is gone. MNT_DETACH lets the unmount succeed even while a
    // process still has a file open there.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{data.string()};
    startSimulator({std::string("type=17,channels=4,serial=") + kSerial});
    writeStationFiles();
    const std::string settingsBefore = test::fileText(data / "Termivox153.dat");
    // Both files are written and read back while there is still room.
    const std::string instrumentBefore = test::fileText(data / kSerial);

    test::ChildProcess station;
    start(station, {TERMIVOX_PATH, "--headless"}, "station");
    ASSERT_TRUE(waitForLog("Acquisition started"));
    {
        // The inner block closes the filler before the signal is sent, so the disk is already full
        // when the saves begin.
        std::ofstream filler(data / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Each pass adds 4096 bytes until the stream fails. A file system of 1 MiB holds at most
        // 256 such blocks, so the loop ends soon.
        while (filler.write(block.data(), block.size())) {
        }
    }
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(kQuitLimit), std::optional(0));
    EXPECT_EQ(test::fileText(data / "Termivox153.dat"), settingsBefore);
    EXPECT_EQ(test::fileText(data / kSerial), instrumentBefore);
    // The event log is on the full disk too: standard output still tells.
    const std::string printed = test::fileText(out("station"));
    EXPECT_NE(printed.find("Settings file Termivox153.dat could not be saved (the disk is full)"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Configuration file LEFT-1: the disk is full"), std::string::npos);
    EXPECT_TRUE(namesWith(data, ".tmp-").empty());
    fs::remove(data / "filler");
    // The simulator is a member of the fixture and would outlive the unmount at the end of this
    // test, so it is ended by hand first.
    sim.signal(SIGTERM);
    (void)sim.wait(kHangLimit);
}

// ---- Inputs that are not files -----------------------------------------------------------

TEST_F(StationLeftAloneTest, whatStandsInPlaceOfEachInputFileIsNamedAndTheProgramQuitsInTime) {
    startSimulator({std::string("type=17,channels=4,serial=") + kSerial});
    // Each file is paired with the line expected for it. The line serves as a printf format and
    // must hold exactly one %s, which takes the kind of thing found in the file's place.
    const std::pair<const char*, const char*> inputs[] = {
        {"Termivox153.dat", "Settings file Termivox153.dat is %s, not a file: using the defaults"},
        {kSerial, "Configuration file LEFT-1 is %s, not a file: using the defaults"},
        {"ports.conf", "ports.conf is %s, not a file; no COM port is mapped"},
        {"publishing.conf",
         "publishing.conf is %s, not a file: using the defaults; publishing is off"},
        {"alarms.conf", "alarms.conf is %s, not a file: using the defaults"},
        {"station.conf", "station.conf is %s, not a file: using the defaults"},
    };
    int runs = 0;
    for (const auto& [file, line] : inputs) {
        // Opening a FIFO for reading waits until a writer comes, and /dev/zero never ends, so a
        // program that simply read its input would hang on either.
        for (const test::BadInput bad :
             {test::BadInput::Fifo, test::BadInput::Folder, test::BadInput::DevZeroLink}) {
            SCOPED_TRACE(std::string(file) + " as " + test::badInputName(bad));
            // Clears the last run's log, lock and planted input. remove_all takes away a symbolic
            // link itself and not its target, so /dev/zero is not touched.
            for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
            // Put back before the bad input is placed, so that it is the file replaced when
            // ports.conf is the one under test. The simulator has kept running, so the old text
            // still names its ports.
            std::ofstream(data / "ports.conf") << portsConf;
            test::placeBadInput((data / file).string(), bad);
            char expected[200];
            std::snprintf(expected, sizeof expected, line, test::badInputKind(bad));

            test::ChildProcess station;
            start(station, {TERMIVOX_PATH, "--headless"}, "station");
            const bool said = waitUntilDone(
                [&] { return test::fileText(out("station")).find(expected) != std::string::npos; },
                kHangLimit);
            EXPECT_TRUE(said) << test::fileText(out("station"));
            // The expected line can come early in the start, so this signal need not find
            // Acquisition running; the quit must keep its bound all the same.
            station.signal(SIGTERM);
            EXPECT_EQ(station.wait(kQuitLimit), std::optional(0)) << test::fileText(err("station"));
            ++runs;
        }
    }
    // Six files in three forms each; this guards against a loop that silently skips some.
    EXPECT_EQ(runs, 18);
}

// ---- One program per data folder ----------------------------------------------------------

TEST_F(StationLeftAloneTest, aSecondProgramOnTheFolderTouchesNothingOfTheFirst) {
    startSimulator({std::string("type=17,channels=4,serial=") + kSerial});
    test::ChildProcess first;
    start(first, {TERMIVOX_PATH, "--headless"}, "first");
    ASSERT_TRUE(waitForLog("Acquisition started"));
    // The first program goes on logging, so the later check compares only this much of the file's
    // beginning.
    const std::string logBefore = test::fileText(data / "system.log");
    const ino_t logInode = inodeNumber(data / "system.log");
    const std::string running =
        "Termivox is already running (process " + std::to_string(first.pid()) + ")\n";

    test::ChildProcess second;
    start(second, {TERMIVOX_PATH, "--headless"}, "second");
    // A headless start that finds the folder taken ends by itself with status 1, and its error
    // output is this one line and nothing else.
    EXPECT_EQ(second.wait(kHangLimit), std::optional(1));
    EXPECT_EQ(test::fileText(err("second")), running);

    // A window program cannot bring a window to the front that does not exist: it says so.
    test::ChildProcess window;
    // Started without --headless, the program does not end by itself after the message, so it is
    // sent SIGTERM. Its error output may hold other lines too, hence the search, and any exit
    // status will do.
    start(window, {TERMIVOX_PATH}, "window");
    EXPECT_TRUE(waitUntilDone(
        [&] { return test::fileText(err("window")).find(running) != std::string::npos; },
        kHangLimit))
        << test::fileText(err("window"));
    window.signal(SIGTERM);
    EXPECT_TRUE(window.wait(kHangLimit).has_value());

    // The same inode, the same beginning and no system.log.1 together show that neither later
    // start moved or rewrote the log in use.
    EXPECT_EQ(inodeNumber(data / "system.log"), logInode);
    EXPECT_EQ(test::fileText(data / "system.log").substr(0, logBefore.size()), logBefore);
    EXPECT_FALSE(fs::exists(data / "system.log.1"));
    EXPECT_FALSE(fs::exists(data / "Termivox153.dat")) << "the first saves it when it quits";
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(kQuitLimit), std::optional(0));
    EXPECT_TRUE(fs::exists(data / "Termivox153.dat"));
}

// Here the first program does have a window, so the second start hands over to it and ends with
// status 0, where the headless case above gives 1.
TEST_F(StationLeftAloneTest, aSecondWindowBringsTheFirstToTheFront) {
    startSimulator({std::string("type=17,channels=4,serial=") + kSerial});
    test::ChildProcess first;
    start(first, {TERMIVOX_PATH}, "first");
    ASSERT_TRUE(waitForLog("Acquisition started")) << test::fileText(err("first"));

    test::ChildProcess second;
    start(second, {TERMIVOX_PATH}, "second");
    EXPECT_EQ(second.wait(kHangLimit), std::optional(0)) << test::fileText(err("second"));
    // The line is written to the log by the program already running, which shows that the request
    // reached it.
    EXPECT_TRUE(waitForLog("Termivox was started again: its window is brought to the front"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(kQuitLimit), std::optional(0));
    // The next start keeps the first one's log beside its own.
    test::ChildProcess third;
    start(third, {TERMIVOX_PATH, "--headless"}, "third");
    // This wait has to come before the one for Acquisition: until the third program has moved the
    // old log aside, system.log still holds the first run's "Acquisition started", and that wait
    // would be met at once.
    ASSERT_TRUE(waitUntilDone([&] { return fs::exists(data / "system.log.1"); }, kHangLimit));
    ASSERT_TRUE(waitForLog("Acquisition started"));
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(kQuitLimit), std::optional(0));
    EXPECT_NE(test::fileText(data / "system.log.1").find("Termivox was started again"),
              std::string::npos);
    // The old line must be in the kept log only, which shows that the new run began an empty one.
    EXPECT_EQ(test::fileText(data / "system.log").find("Termivox was started again"),
              std::string::npos);
}

// ---- Quit signals --------------------------------------------------------------------------

TEST_F(StationLeftAloneTest, aQuitSignalAtStartOrDuringTheScanEndsTheProgramInOrder) {
    // Two Instruments of 16 channels: a scan of a few seconds.
    startSimulator({"type=17,channels=16,serial=SIG-1", "type=17,channels=16,serial=SIG-2"});
    // Both modes are tried at both moments, with the signals crossed so that SIGTERM and SIGINT
    // each meet each mode once and each moment once.
    const struct {
        const char* mode;
        std::vector<std::string> args;
        const char* moment;  // what the program has done when the signal comes
        int signal;
    } cases[] = {
        {"headless", {TERMIVOX_PATH, "--headless"}, "start", SIGTERM},
        {"headless", {TERMIVOX_PATH, "--headless"}, "scan", SIGINT},
        {"window", {TERMIVOX_PATH}, "start", SIGINT},
        {"window", {TERMIVOX_PATH}, "scan", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " at " + c.moment);
        forgetLastRun();
        // Removed so that the file checked at the end can only come from this run's save.
        fs::remove(data / "Termivox153.dat");
        test::ChildProcess station;
        start(station, c.args, "station");
        // At start: as soon as it holds the data folder.
        ASSERT_TRUE(waitUntilDone(
            [&] { return fs::exists(data / "termivox.lock") && holder() == station.pid(); },
            kHangLimit));
        // For the scan cases the signal waits further, until the log shows that the scan has
        // begun.
        if (std::string(c.moment) == "scan") {
            ASSERT_TRUE(waitForLog("SYSTEM IS SCANNING COM PORTS"))
                << test::fileText(err("station"));
        }
        station.signal(c.signal);
        EXPECT_EQ(station.wait(kQuitLimit), std::optional(0)) << test::fileText(err("station"));
        // The whole size is checked, so a file that was only begun fails here. If the file is
        // missing, file_size throws and the test fails too.
        EXPECT_EQ(fs::file_size(data / "Termivox153.dat"), 1388u) << "the settings were saved";
        // The scan must be cut short by the signal, not finished first.
        if (std::string(c.moment) == "scan") EXPECT_FALSE(logHas("Acquisition started"));
    }
}

// ---- A data folder that cannot be written ---------------------------------------------------

TEST_F(StationLeftAloneTest, aReadOnlyDataFolderIsSaidAtStart) {
    // Written while the folder still takes files. The one mapped device does not exist, so this
    // test needs no simulator.
    std::ofstream(data / "ports.conf")
        << "COM1=" << (home.path() / "no-such-device").string() << "\n";
    // Declared before the station, so it runs after the station object is gone, and also when the
    // test is skipped or fails. Without it the temporary home could not be removed.
    struct Restore {
        fs::path path;
        bool mounted = false;
        ~Restore() {
            // The unmount goes first, because permissions cannot be changed on a read-only file
            // system.
            if (mounted) ::umount2(path.c_str(), MNT_DETACH);
            fs::permissions(path, fs::perms::owner_all);
        }
    } restore{data};
    // The folder is bound onto itself and then remounted, in two calls, because the kernel ignores
    // the read-only flag when it is given along with the bind itself.
    if (::geteuid() == 0) {
        // Root writes through permissions: a read-only file system instead.
        if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, data.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "no read-only bind mount here: " << std::strerror(errno);
        restore.mounted = true;
    } else {
        // Read and execute still let the program list the folder and open ports.conf; only
        // creating or removing files is refused.
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The two ways of closing the folder fail with different errors, so the expected reason
    // follows the user the test runs as.
    const std::string reason =
        ::geteuid() == 0 ? "the file system is read-only" : "permission denied";

    test::ChildProcess station;
    start(station, {TERMIVOX_PATH, "--headless"}, "station");
    const std::string said = "termivox: Read-only data folder: The data folder " + data.string() +
                             "/ cannot be written (" + reason + ")";
    EXPECT_TRUE(waitUntilDone(
        [&] { return test::fileText(err("station")).find(said) != std::string::npos; }, kHangLimit))
        << test::fileText(err("station"));
    // The reason has to be on standard output as well, since the folder cannot take a log file.
    EXPECT_NE(test::fileText(out("station")).find("cannot be written (" + reason + ")"),
              std::string::npos);
    station.signal(SIGTERM);
    // Nothing can be saved at this quit either, yet it must end with status 0 and in time.
    EXPECT_EQ(station.wait(kQuitLimit), std::optional(0));
    EXPECT_FALSE(fs::exists(data / "system.log"));
}

}  // namespace
}  // namespace tvx
