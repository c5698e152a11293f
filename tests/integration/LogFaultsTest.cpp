// The real program, headless, logging a simulated Instrument to a text log while its log
// file meets real faults: write and sync errors injected with strace (only into the calls on
// the log file, `-P`), and the file or its folder removed during the run. The run goes on,
// and the file ends up holding every record once, in order, after the header of each
// opening.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "PtyInstruments.h"
#include "TempDir.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";

// The seconds column of the data lines of `text`.
std::vector<double> secondsOf(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3 || line[2] != '/' || line[0] == 'd') continue;
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i < 3; ++i) std::getline(cells, cell, '\t');
        out.push_back(std::stod(cell));
    }
    return out;
}

struct LogFaultCase {
    const char* name;
    // strace's fault, e.g. "write:error=ENOSPC:when=20..22"; empty: none.
    const char* inject;
    // What happens to the target while the program logs into it.
    std::function<void(const fs::path& target)> during;
    std::function<void(const fs::path& target)> after;
    const char* reason;  // in the line that says the records are held
};

void PrintTo(const LogFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class LogFaultsTest : public ::testing::TestWithParam<LogFaultCase> {
  protected:
    void SetUp() override {
        m_data = m_home.path() / ".local/share/Termivox";
        fs::create_directories(m_data / "logs");
        std::string error;
        ASSERT_TRUE(
            m_instruments.start(m_data, {"type=17,channels=2,serial=LF-1,period=0.2"}, error))
            << error;
        ScriptedDialogs dialogs;
        Settings settings(dialogs, [this] { return std::optional(m_data.string() + "/"); });
        settings.LoadSettings();
        settings.record.LogInterval = 0.2f;
        settings.setLogTargetPath(target().string());
        ASSERT_EQ(settings.SaveSettings(), 0);
    }
    void TearDown() override {
        m_station.reset();
        m_instruments.stop();
    }

    [[nodiscard]] fs::path target() const { return m_data / "logs" / "faults.tem"; }
    [[nodiscard]] fs::path out() const { return m_home.path() / "station.out"; }

    bool waitForOutput(const std::string& part, int count = 1) {
        for (int i = 0; i < 600; ++i) {
            const std::string text = test::fileText(out());
            int n = 0;
            for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
                ++n;
            if (n >= count) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The program itself (under strace, its child).
    [[nodiscard]] pid_t programPid() const {
        if (m_traced == 0) return m_station->pid();
        return m_traced;
    }

    test::TempDir m_home;
    fs::path m_data;
    test::PtyInstruments m_instruments;
    std::unique_ptr<test::ChildProcess> m_station = std::make_unique<test::ChildProcess>();
    pid_t m_traced = 0;
};

TEST_P(LogFaultsTest, theRunGoesOnAndTheFileGetsEveryRecordOnceInOrder) {
    const LogFaultCase& c = GetParam();
    std::vector<std::string> args;
    if (*c.inject != '\0') {
        if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed (Debian package strace)";
        args = {kStrace,
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-P",
                target().string(),
                "-e",
                "trace=write,fdatasync",
                "-e",
                std::string("inject=") + c.inject};
    }
    args.push_back(TERMIVOX_PATH);
    args.push_back("--headless");
    std::vector<std::string> environment{
        "HOME=" + m_home.path().string(),
        "XDG_DATA_HOME=" + (m_home.path() / ".local/share").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    // LeakSanitizer cannot run under ptrace: a sanitized program under strace leaves it out.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr && *c.inject != '\0')
        environment.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    ASSERT_TRUE(m_station->start(args, environment, out().string(), out().string() + ".err"));
    ASSERT_TRUE(waitForOutput("Logging started"))
        << test::fileText(out()) << test::fileText(out().string() + ".err");
    if (*c.inject != '\0') {
        // strace's child: the program.
        std::ifstream children("/proc/" + std::to_string(m_station->pid()) + "/task/" +
                               std::to_string(m_station->pid()) + "/children");
        children >> m_traced;
        ASSERT_GT(m_traced, 0);
    }
    std::this_thread::sleep_for(2s);
    if (c.during) c.during(target());
    ASSERT_TRUE(waitForOutput(std::string("cannot be written (") + c.reason + ")"))
        << test::fileText(out());
    if (c.after) {
        std::this_thread::sleep_for(3s);
        c.after(target());
    }
    ASSERT_TRUE(waitForOutput(" records written after ")) << test::fileText(out());
    std::this_thread::sleep_for(1s);
    ::kill(programPid(), SIGTERM);
    EXPECT_TRUE(m_station->wait(20s).has_value());

    const std::string output = test::fileText(out());
    for (std::istringstream lines(output); !lines.eof();) {
        std::string line;
        std::getline(lines, line);
        if (line.find("Logging file") != std::string::npos) std::printf("  %s\n", line.c_str());
    }
    EXPECT_EQ(output.find("Logging to file cancelled"), std::string::npos) << output;
    // Each opening of the file starts with a header; below it the records follow one
    // interval apart, none missing, none twice.
    const std::string file = test::fileText(target());
    EXPECT_EQ(file.rfind("Harrowell Corporation\r\n", 0), 0u);
    const std::vector<double> seconds = secondsOf(file);
    ASSERT_GT(seconds.size(), 10u) << file;
    const double first = seconds.front();
    for (std::size_t i = 0; i < seconds.size(); ++i)
        ASSERT_NEAR(seconds[i], first + 0.2 * static_cast<double>(i), 1e-6) << "line " << i;
    if (*c.inject != '\0') EXPECT_EQ(first, 0.0) << "the same file all along";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFaultsTest,
    ::testing::Values(
        // Calls on the log file: the header's write and sync, then one write per line and
        // a sync about once a second. Writes 20 to 22 fail: the line that meets the full disk, then
        // the retries 2 s apart, about 6 s in all.
        LogFaultCase{"writesFailWithAFullDisk",
                     "write:error=ENOSPC:when=20..22",
                     {},
                     {},
                     "the disk is full"},
        LogFaultCase{"syncsFailWithAnInputOutputError",
                     "fdatasync:error=EIO:when=3..4",
                     {},
                     {},
                     "input/output error"},
        LogFaultCase{"theFileIsDeleted",
                     "",
                     [](const fs::path& t) { fs::remove(t); },
                     {},
                     "the file was deleted"},
        LogFaultCase{"itsFolderIsRemovedAndMadeAgain", "",
                     [](const fs::path& t) { fs::remove_all(t.parent_path()); },
                     [](const fs::path& t) { fs::create_directories(t.parent_path()); },
                     "its folder is gone"}),
    [](const ::testing::TestParamInfo<LogFaultCase>& info) { return info.param.name; });

// alarms.log under strace: its first sync fails with EIO. The next alarm line says so, and
// every line in the file is whole.
TEST(AlarmLogFaultsTest, aSyncThatFailsIsSaidAndTheFileGoesOnWithWholeLines) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    test::TempDir home;
    const fs::path data = home.path() / ".local/share/Termivox";
    fs::create_directories(data);
    // Channel 1 crosses its high limit of 75 twice every four seconds.
    auto records = std::make_unique<InstrumentRecords>();
    ResetDevFile(*records, 0);
    records->devFile[0].AlarmHigh[0] = 75.0f;
    std::ofstream(data / "AL-1", std::ios::binary)
        .write(reinterpret_cast<const char*>(&records->devFile[0]), sizeof(DevFile));
    test::PtyInstruments instruments;
    std::string error;
    ASSERT_TRUE(
        instruments.start(data, {"type=17,channels=1,serial=AL-1,wave1=60:30:4,period=0.2"}, error))
        << error;
    const fs::path alarms = data / "alarms.log";
    const fs::path out = home.path() / "station.out";
    std::vector<std::string> environment{"HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr)
        environment.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    test::ChildProcess station;
    ASSERT_TRUE(station.start(
        {kStrace, "-f", "-qq", "-o", "/dev/null", "-P", alarms.string(), "-e", "trace=fdatasync",
         "-e", "inject=fdatasync:error=EIO:when=1", TERMIVOX_PATH, "--headless"},
        environment, out.string(), out.string() + ".err"));
    bool again = false;
    for (int i = 0; i < 600 && !again; ++i) {
        std::this_thread::sleep_for(100ms);
        again =
            test::fileText(out).find("Alarm log " + alarms.string() +
                                     " could not be synced to the device (input/output error); its "
                                     "lines of the last second may be lost") != std::string::npos;
    }
    std::ifstream children("/proc/" + std::to_string(station.pid()) + "/task/" +
                           std::to_string(station.pid()) + "/children");
    pid_t program = 0;
    children >> program;
    if (program > 0) ::kill(program, SIGTERM);
    EXPECT_TRUE(station.wait(20s).has_value());
    instruments.stop();
    const std::string output = test::fileText(out);
    ASSERT_TRUE(again) << output;
    const std::string file = test::fileText(alarms);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\n');
    std::istringstream lines(file);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // One event a line: its time first, one alarm word after it (two: lines merged).
        EXPECT_TRUE(!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) << line;
        EXPECT_NE(line.find(" alarm "), std::string::npos) << line;
        EXPECT_EQ(line.find(" alarm "), line.rfind(" alarm ")) << line;
    }
    EXPECT_GE(count, 2);
}

}  // namespace
}  // namespace tvx
