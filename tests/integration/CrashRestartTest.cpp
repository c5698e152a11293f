// The real program, headless, killed with SIGKILL at random moments (during Acquisition with
// a data log running, and during its quit) and started again, as systemd restarts a station,
// against four simulated Instruments on pseudo-terminals that nobody tells to stop: each
// restart finds the four, and the text log holds only whole lines.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "PtyInstruments.h"
#include "TempDir.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class CrashRestartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_data = m_home.path() / ".local/share/Termivox";
        fs::create_directories(m_data);
        // Each Instrument streams a record every 0.05 s once started, as one of many
        // channels does.
        std::string error;
        ASSERT_TRUE(m_instruments.start(m_data,
                                        {"type=17,channels=1,serial=CR-1,period=0.05",
                                         "type=7,channels=1,serial=CR-2,period=0.05",
                                         "type=5,channels=1,serial=CR-3,period=0.05",
                                         "type=17,channels=1,serial=CR-4,period=0.05"},
                                        error))
            << error;
        ScriptedDialogs dialogs;
        Settings settings(dialogs, [this] { return std::optional(m_data.string() + "/"); });
        settings.LoadSettings();
        settings.record.LogInterval = 0.2f;
        settings.setLogTargetPath(logPath().string());
        ASSERT_EQ(settings.SaveSettings(), 0);
    }

    void TearDown() override {
        m_station.reset();
        m_instruments.stop();
    }

    [[nodiscard]] fs::path logPath() const { return m_data / "crash.tem"; }
    [[nodiscard]] fs::path outPath(int run) const {
        return m_home.path() / ("run" + std::to_string(run) + ".out");
    }

    void start(int run) {
        m_station = std::make_unique<test::ChildProcess>();
        ASSERT_TRUE(m_station->start({TERMIVOX_PATH, "--headless"},
                                     {"HOME=" + m_home.path().string(),
                                      "XDG_DATA_HOME=" + (m_home.path() / ".local/share").string(),
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
                                     outPath(run).string(), outPath(run).string() + ".err"));
    }

    // Waits for `part` in the output of `run` (the limit only ends a broken run).
    bool waitForOutput(int run, const std::string& part) {
        for (int i = 0; i < 600; ++i) {
            if (test::fileText(outPath(run)).find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    test::TempDir m_home;
    fs::path m_data;
    test::PtyInstruments m_instruments;
    std::unique_ptr<test::ChildProcess> m_station;
};

TEST_F(CrashRestartTest, everyRestartAfterAKillFindsTheFourInstrumentsStillStreaming) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(100, 1500);  // ms
    // Runs 1 and 2 are killed while they log, run 3 while it quits; run 4 quits in order.
    constexpr int kRuns = 4;
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        start(run);
        ASSERT_TRUE(waitForOutput(run, "Logging started")) << test::fileText(outPath(run));
        const std::string out = test::fileText(outPath(run));
        EXPECT_EQ(occurrences(out, "END OF SCAN: Found 4 Instruments"), 1) << out;
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(occurrences(out, "Acquisition started, for Instrument " + std::to_string(i)),
                      1)
                << out;
        // The Instruments of a run killed in Acquisition streamed on: the scan stopped them
        // first. (A run killed while it quits may have stopped some itself; on a loaded
        // machine a stream may also miss the scan's short listen and come out by itself.)
        if (run > 1 && run < kRuns)
            EXPECT_GE(occurrences(out, "Temperature stream stopped before identification"), 1)
                << out;
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        if (run == kRuns) {
            m_station->signal(SIGTERM);
            EXPECT_EQ(m_station->wait(20s), std::optional(0));
        } else if (run == kRuns - 1) {
            m_station->signal(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random) / 10));
            m_station->signal(SIGKILL);
            ASSERT_TRUE(m_station->wait(10s).has_value());
        } else {
            m_station->signal(SIGKILL);
            ASSERT_EQ(m_station->wait(10s), std::optional(128 + SIGKILL));
        }
    }

    // Only whole lines: a header block per run and data lines of the four channels.
    std::istringstream lines(test::fileText(logPath()));
    int data = 0;
    int headers = 0;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line " << data + headers;
        line.pop_back();
        if (line == "Harrowell Corporation") ++headers;
        if (line.size() < 3 || line[2] != '/' || line[0] == 'd') continue;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2 + 4) << line;
        ++data;
    }
    EXPECT_EQ(headers, kRuns);
    EXPECT_GT(data, kRuns);
}

}  // namespace
}  // namespace tvx
