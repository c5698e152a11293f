#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/PortMap.h"
#include "platform/TermiosPort.h"
#include "platform/TermiosPortProvider.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr auto kPatience = 5s;  // how long a condition may take before the test gives up

// The master side of a pseudo-terminal; the port under test opens the slave.
class PtyMaster {
  public:
    PtyMaster() {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) return;
        std::array<char, 128> name{};
        if (ptsname_r(m_fd, name.data(), name.size()) != 0) return;
        // The master's own line discipline is raw from the start. Terminal settings made
        // through the master would land on the slave (Linux applies them to the pair's
        // slave end) and hide whether the port sets itself raw, so none are made here.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_slave = name.data();
    }
    ~PtyMaster() { close(); }
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    [[nodiscard]] bool ok() const { return m_fd >= 0 && !m_slave.empty(); }
    [[nodiscard]] const std::string& slavePath() const { return m_slave; }

    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    [[nodiscard]] bool send(const Bytes& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t r = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (r > 0) {
                done += static_cast<std::size_t>(r);
            } else if (!waitFor(POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    // Exactly `n` bytes from the port, or fewer when they do not come within the patience.
    [[nodiscard]] Bytes receive(std::size_t n) const {
        Bytes got(n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::read(m_fd, got.data() + done, n - done);
            if (r > 0) {
                done += static_cast<std::size_t>(r);
            } else if (!waitFor(POLLIN)) {
                break;
            }
        }
        got.resize(done);
        return got;
    }

  private:
    [[nodiscard]] bool waitFor(short events) const {
        pollfd pfd{m_fd, events, 0};
        return ::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) > 0;
    }

    int m_fd = -1;
    std::string m_slave;
};

// Waits until the port's input queue holds `n` bytes.
bool waitForQueueLength(TermiosPort& port, int n) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (port.inputQueueLength() == n) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class TermiosPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_master.ok()) << "no pseudo-terminal available";
        ASSERT_EQ(TermiosPort::open(m_master.slavePath(), PortSettings{}, m_port), 0);
        ASSERT_NE(m_port, nullptr);
        m_port->setTimeout(100ms);
    }

    PtyMaster m_master;
    std::unique_ptr<TermiosPort> m_port;
};

TEST_F(TermiosPortTest, bytesCrossBothWaysUntranslated) {
    // Control characters a cooked terminal would translate, echo or obey (CR, LF, XON,
    // XOFF, NUL, 0xFF) first, then every byte value.
    Bytes payload{0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x0D, 0x0D, 0x0A, 0x03, 0x04, 0x7F};
    for (int b = 0; b < 256; ++b) payload.push_back(static_cast<std::uint8_t>(b));
    m_port->setTimeout(kPatience);

    // Towards the port first: an XOFF obeyed here would stop the port's output below.
    ASSERT_TRUE(m_master.send(payload));
    Bytes in(payload.size());
    ASSERT_EQ(m_port->read(in), static_cast<int>(payload.size()));
    EXPECT_EQ(in, payload);

    ASSERT_EQ(m_port->write(payload), static_cast<int>(payload.size()));
    EXPECT_EQ(m_master.receive(payload.size()), payload);  // no echo ahead of it, no CR added
}

TEST_F(TermiosPortTest, readTimesOutWithWhatArrived) {
    const Bytes four{1, 2, 3, 4};
    ASSERT_TRUE(m_master.send(four));
    ASSERT_TRUE(waitForQueueLength(*m_port, 4));

    std::array<std::uint8_t, 10> dest{};
    ASSERT_EQ(m_port->read(dest), 4);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 4), four);
    EXPECT_EQ(m_port->readByte(), kComTimeout);
    EXPECT_EQ(m_port->read(dest), 0);

    ASSERT_TRUE(m_master.send({0xFE}));
    m_port->setTimeout(kPatience);
    EXPECT_EQ(m_port->readByte(), 0xFE);
}

TEST_F(TermiosPortTest, queueLengthAvailableReadAndFlush) {
    ASSERT_TRUE(m_master.send({10, 20, 30, 40, 50}));
    ASSERT_TRUE(waitForQueueLength(*m_port, 5));

    std::array<std::uint8_t, 3> three{};
    ASSERT_EQ(m_port->readAvailable(three), 3);
    EXPECT_EQ(three, (std::array<std::uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(m_port->inputQueueLength(), 2);

    EXPECT_EQ(m_port->flushInput(), 0);
    EXPECT_EQ(m_port->inputQueueLength(), 0);
    EXPECT_EQ(m_port->readAvailable(three), 0);
}

TEST_F(TermiosPortTest, portIsClaimedUntilClosed) {
    std::unique_ptr<TermiosPort> second;
    EXPECT_EQ(TermiosPort::open(m_master.slavePath(), PortSettings{}, second), kComInUse);
    EXPECT_EQ(second, nullptr);

    m_port.reset();
    EXPECT_EQ(TermiosPort::open(m_master.slavePath(), PortSettings{}, second), 0);
}

TEST_F(TermiosPortTest, hangUpGivesIoErrorWithoutWaitingOutTheTimeOut) {
    m_port->setTimeout(20s);  // far longer than the patience: a wait for it fails the test
    auto reader = std::async(std::launch::async, [&] { return m_port->readByte(); });
    m_master.close();
    ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(reader.get(), kComIoError);

    std::array<std::uint8_t, 8> dest{};
    EXPECT_EQ(m_port->read(dest), kComIoError);
    EXPECT_EQ(m_port->readAvailable(dest), kComIoError);
    EXPECT_EQ(m_port->inputQueueLength(), kComIoError);
    EXPECT_EQ(m_port->write(Bytes{1, 2, 3}), kComIoError);
}

TEST(TermiosPortOpen, errorsMapToTheScanCases) {
    const auto file = std::filesystem::temp_directory_path() / "termios-port-not-a-tty";
    std::ofstream(file) << "plain file";
    PtyMaster master;
    ASSERT_TRUE(master.ok());

    PortSettings badBaud;
    badBaud.baud = 12345;
    PortSettings badBits;
    badBits.dataBits = 9;
    PortSettings badParity;
    badParity.parity = 3;
    const struct {
        std::string path;
        PortSettings settings;
        int expected;
    } cases[] = {
        {"/dev/no-such-termivox-port", PortSettings{}, kComNoDevice},
        {file.string(), PortSettings{}, kComNoDevice},
        {master.slavePath(), badBaud, kComBadSettings},
        {master.slavePath(), badBits, kComBadSettings},
        {master.slavePath(), badParity, kComBadSettings},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TermiosPort> port;
        EXPECT_EQ(TermiosPort::open(c.path, c.settings, port), c.expected) << c.path;
        EXPECT_EQ(port, nullptr);
    }
    std::filesystem::remove(file);

    EXPECT_EQ(TermiosPort::openErrorCode(EWOULDBLOCK), kComInUse);
    EXPECT_EQ(TermiosPort::openErrorCode(EBUSY), kComInUse);
    EXPECT_EQ(TermiosPort::openErrorCode(ENXIO), kComNoDevice);
    EXPECT_EQ(TermiosPort::openErrorCode(ENOMEM), kComUnknownError);
}

TEST(TermiosPortProviderTest, opensMappedComNumbersOnly) {
    PtyMaster master;
    ASSERT_TRUE(master.ok());
    TermiosPortProvider provider(PortMap::parse("COM2=" + master.slavePath() + "\n"));
    EXPECT_EQ(provider.deviceName(2), master.slavePath());
    EXPECT_EQ(provider.deviceName(1), "");

    std::unique_ptr<ComPort> port;
    EXPECT_EQ(provider.open(1, PortSettings{}, port), kComNoDevice);
    EXPECT_EQ(port, nullptr);
    ASSERT_EQ(provider.open(2, PortSettings{}, port), 0);
    ASSERT_NE(port, nullptr);

    port->setTimeout(kPatience);
    ASSERT_TRUE(master.send({0x42}));
    EXPECT_EQ(port->readByte(), 0x42);
}

}  // namespace
}  // namespace tvx
