// The real program, headless, against simulated Instruments on pseudo-terminals: SIGTERM
// with the trend and digital views open ends it with status 0 after the quit sequence. A
// small driver loaded with LD_PRELOAD opens the views as a user would once Acquisition runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PtyInstruments.h"
#include "TempDir.h"

extern char** environ;

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ProgramQuitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_data = m_home.path() / ".local/share/Termivox";
        fs::create_directories(m_data);
        std::string error;
        ASSERT_TRUE(m_instruments.start(
            m_data, {"type=17,channels=4,serial=PROG-1", "type=7,channels=2,serial=PROG-2"}, error))
            << error;
    }

    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_instruments.stop();
    }

    // Starts the program with the driver pressing the buttons `press` and reporting when the
    // windows `expect` are shown (comma-separated objectNames).
    void start(const std::string& press, const std::string& expect) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view v(*e);
            if (v.starts_with("HOME=") || v.starts_with("XDG_DATA_HOME=") ||
                v.starts_with("QT_QPA_PLATFORM=") || v.starts_with("LD_PRELOAD=")) {
                continue;
            }
            env.emplace_back(v);
        }
        env.push_back("HOME=" + m_home.path().string());
        env.push_back("XDG_DATA_HOME=" + (m_home.path() / ".local/share").string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back(std::string("LD_PRELOAD=") + WINDOW_DRIVER_PATH);
        // A sanitizer build would otherwise refuse a preloaded library ahead of its runtime.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        env.push_back("TERMIVOX_DRIVER_PRESS=" + press);
        env.push_back("TERMIVOX_DRIVER_EXPECT=" + expect);
        env.push_back("TERMIVOX_DRIVER_REPORT=" + report().string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TERMIVOX_PATH;
        char* argv[] = {program.data(), nullptr};

        const std::string output = (m_home.path() / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    [[nodiscard]] fs::path report() const { return m_home.path() / "driver.report"; }

    // Waits (at most `limit`, only so that a broken run cannot hang) for the file.
    static bool waitForFile(const fs::path& path, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // The program's exit status, or -1 when it did not end within `limit` or was killed.
    int exitStatus(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    [[nodiscard]] std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempDir m_home;
    fs::path m_data;
    test::PtyInstruments m_instruments;
    pid_t m_pid = -1;
};

TEST_F(ProgramQuitTest, sigtermWithViewsOpenEndsTheProgramWithStatusZero) {
    start("trendButton,digitalButton", "trendView,digitalView");
    ASSERT_TRUE(waitForFile(report(), 60s)) << read(m_home.path() / "output.txt");

    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    // The quit sequence takes well under a second; the bound only tells a hang from it.
    EXPECT_EQ(exitStatus(10s), 0) << read(m_home.path() / "output.txt");

    const std::string log = read(m_data / "system.log");
    EXPECT_NE(log.find("Acquisition stopped, for Instrument 2"), std::string::npos) << log;
    for (const char* file : {"Termivox153.dat", "PROG-1", "PROG-2"}) {
        EXPECT_TRUE(fs::exists(m_data / file)) << file;
    }
}

}  // namespace
}  // namespace tvx
