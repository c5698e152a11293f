// The simulated Instrument on a real pseudo-terminal, talked to with plain POSIX calls the
// way the program's serial layer does, and the instrument-sim program's port map.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "instrument-sim/InstrumentMemory.h"
#include "instrument-sim/PtyInstrument.h"

extern char** environ;

namespace tvx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Opens a serial device raw, as the program does. Returns -1 on failure.
int openRaw(const std::string& path) {
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test, whose hang-up
    // would otherwise signal it.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    // Raw mode switches off echo, line editing and the handling of CR, LF, XON and XOFF, which
    // would alter or swallow bytes of the binary replies.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads until `count` bytes arrived or `limit` passed; returns what arrived.
Bytes readFor(int fd, std::size_t count, std::chrono::milliseconds limit) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
        // The time left is worked out anew for each round, so the limit covers the whole call and
        // not each piece of the reply.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        std::uint8_t buffer[512];
        // No more than is still missing is taken, so later bytes stay for the next call: with 100
        // of 129 bytes read, at most 29 are asked for.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        // On a hang-up poll returns at once and read gives 0 or an error; leaving here keeps the
        // loop from spinning.
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Reads up to and including the byte `last`; false when it does not come within `limit`.
bool readPast(int fd, std::uint8_t last, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One byte at a time, so what follows `last` stays unread. Once the limit has passed the
        // wait is zero, readFor returns nothing and the loop ends.
        const Bytes got = readFor(fd, 1, std::max(left, 0ms));
        if (got.empty()) return false;
        if (got[0] == last) return true;
    }
}

bool writeAll(int fd, std::string_view text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

InstrumentProfile profile17() {
    std::string error;
    return *InstrumentProfile::parse("type=17,channels=8,serial=PTY-0001,calib=24/05/17", error);
}

TEST(PtyInstrument, answersAConfigReadWithTheRawBlock) {
    PtyInstrument instrument(profile17());
    std::string error;
    ASSERT_TRUE(instrument.open(error)) << error;
    instrument.start();
    const int fd = openRaw(instrument.slavePath());
    ASSERT_GE(fd, 0) << instrument.slavePath();

    ASSERT_TRUE(writeAll(fd, "\r"));
    // The answer is taken out of the line here, or it would stand in front of the '}' of the next
    // reply.
    EXPECT_FALSE(readFor(fd, 3, 2s).empty()) << "no answer to the wake-up CR";
    ASSERT_TRUE(writeAll(fd, "^}\r"));
    // The reply is '}' followed by the 128 bytes of the configuration block.
    const Bytes reply = readFor(fd, 129, 2s);

    InstrumentMemory::ConfigBlock expected{};
    instrument.withEngine([&](SimInstrument& sim) { expected = sim.memory().config(); });
    ASSERT_EQ(reply.size(), 129u);
    EXPECT_EQ(reply[0], '}');
    // Byte for byte, CR, LF, XON and XOFF included: neither side translates anything.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reply.begin() + 1));
    ::close(fd);
    instrument.stop();
}

TEST(PtyInstrument, unplugHangsUpTheProgramsSide) {
    PtyInstrument instrument(profile17());
    std::string error;
    ASSERT_TRUE(instrument.open(error)) << error;
    instrument.start();
    const int fd = openRaw(instrument.slavePath());
    ASSERT_GE(fd, 0);

    ASSERT_TRUE(instrument.unplug(2s));
    EXPECT_TRUE(instrument.unplugged());
    pollfd pfd{fd, POLLIN, 0};
    // A hang-up is reported in revents although just POLLIN was asked for.
    ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
    EXPECT_NE(pfd.revents & (POLLHUP | POLLERR), 0);
    std::uint8_t byte = 0;
    errno = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    // After the other side of a pseudo-terminal is gone, a read gives end of file or EIO; both are
    // accepted.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n << " errno " << errno;
    ::close(fd);
    instrument.stop();  // joins a thread that already ended
}

class InstrumentSimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/instrument-sim-test.XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // A child is still there when a test stopped early. It is reaped before its folder is
        // removed, so it cannot write into it any more.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

    void spawn(std::vector<std::string> args) {
        args.insert(args.begin(), INSTRUMENT_SIM_PATH);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // program is started.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits for the program to end (at most `limit`) and returns its exit status, or -1.
    int exitStatus(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The process is reaped and its number may be given to another one; -1 keeps
                // TearDown from killing that.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // exists follows links, so a link counts as there only when its device is there too.
        while (!std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

TEST_F(InstrumentSimProgram, writesThePortMapAndRemovesItOnSigterm) {
    const auto data = m_folder / "Termivox";  // created by the program
    spawn({"--data-folder", data.string(), "--first-com", "3", "--instrument",
           "type=17,channels=8,serial=DEMO-0001,calib=24/05/17", "--instrument",
           "type=7,channels=4,serial=DEMO-0002,calib=23/11/02"});
    const auto conf = data / "ports.conf";
    ASSERT_TRUE(waitForFile(conf, 5s));

    std::ifstream in(conf);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex form(R"(COM(\d+)=(/dev/pts/\d+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[1], match, form)) << lines[1];
    // Numbering starts at --first-com: the first Instrument is COM3 and the second COM4.
    EXPECT_EQ(match[1], "4");
    // This match is not stored, because the groups of the second line are used below.
    ASSERT_TRUE(std::regex_match(lines[0], form)) << lines[0];

    // COM4 is the second Instrument: its configuration block names it.
    const int fd = openRaw(match[2]);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, "^}\r"));
    const Bytes reply = readFor(fd, 129, 2s);
    ASSERT_EQ(reply.size(), 129u);
    EXPECT_EQ(reply[1], 7);
    // The serial number stands at byte 96 of the block as a string ended by a zero; the 1 skips
    // the '}'.
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + 1 + 96), "DEMO-0002");
    ::close(fd);

    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(exitStatus(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(conf));
}

TEST_F(InstrumentSimProgram, anInstrumentThatComesBackAfterItsUnplugKeepsItsDevicePath) {
    const auto data = m_folder / "Termivox";
    spawn({"--data-folder", data.string(), "--instrument",
           "type=17,channels=2,serial=LINK-1,fault=unplug:1:0.5", "--instrument",
           "type=7,channels=2,serial=PLAIN-2"});
    const auto conf = data / "ports.conf";
    ASSERT_TRUE(waitForFile(conf, 5s));
    std::ifstream in(conf);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(COM2=/dev/pts/\d+)"))) << lines[1];
    std::smatch match;
    // A new pseudo-terminal may get another number, so an Instrument that comes back is listed by
    // a link that keeps its path.
    ASSERT_TRUE(std::regex_match(lines[0], match, std::regex(R"(COM1=(/.*/COM1))"))) << lines[0];
    const std::string link = match[1];
    ASSERT_TRUE(std::filesystem::is_symlink(link));

    // One second of streaming, then the line is cut: the link goes with it.
    int fd = openRaw(link);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, "ta+\r"));
    // The cut is due after one second of streaming; the limit only matters on a busy machine.
    const auto cutBy = std::chrono::steady_clock::now() + 15s;
    pollfd pfd{fd, POLLIN, 0};
    bool hungUp = false;
    while (!hungUp && std::chrono::steady_clock::now() < cutBy) {
        if (::poll(&pfd, 1, 100) > 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) hungUp = true;
        // The readings are taken out, otherwise poll would return at once for them in each round
        // and they would pile up in the line's buffer.
        if (!hungUp && (pfd.revents & POLLIN) != 0) (void)readFor(fd, 512, 10ms);
    }
    ASSERT_TRUE(hungUp);
    // symlink_status looks at the link itself; a plain exists would also be false for a link left
    // behind without its device.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    ::close(fd);

    // Half a second later the same Instrument answers under the same path, still streaming.
    ASSERT_TRUE(waitForFile(link, 5s));
    fd = openRaw(link);
    ASSERT_GE(fd, 0);
    // The stream ends with the acknowledgement of the stop ('*', which no reading holds).
    ASSERT_TRUE(writeAll(fd, "ta-\r"));
    // Readings still under way are thrown away up to the acknowledgement, so the next reply begins
    // with '}'.
    ASSERT_TRUE(readPast(fd, '*', 2s)) << "no acknowledgement of the stop";
    ASSERT_TRUE(writeAll(fd, "^}\r"));
    const Bytes reply = readFor(fd, 129, 2s);
    ASSERT_EQ(reply.size(), 129u);
    EXPECT_EQ(reply[0], '}');
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + 1 + 96), "LINK-1");
    ::close(fd);

    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(exitStatus(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(link).parent_path()));
}

TEST_F(InstrumentSimProgram, badOptionsExitWithCodeTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--instrument", "type=99"},
          {"--bogus"},
          {"--first-com", "32", "--instrument", "type=7", "--instrument", "type=7"}}) {
        // exitStatus reaps each program before the next spawn overwrites m_pid. In the last case
        // the second Instrument would need COM33, which is to be refused.
        spawn(args);
        EXPECT_EQ(exitStatus(5s), 2) << args[0];
    }
}

}  // namespace
}  // namespace tvx
