// XMODEM against an independent peer: lrzsz's rx and sx (Debian package lrzsz) on the far
// end of a pseudo-terminal made by socat, our side on the termios layer with the transfer
// settings.

#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "PeerProcess.h"
#include "TempDir.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPort.h"
#include "transfer/XModem.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSizes[] = {1, 127, 128, 1023, 1024, 1025, 100000};

Bytes content(std::size_t size, bool text, unsigned seed) {
    Bytes b;
    b.reserve(size);
    if (text) {
        for (int n = 1; b.size() < size; ++n) {
            const std::string line = "relay " + std::to_string(n % 16 + 1) + ": above " +
                                     std::to_string(20 + n % 70) + ".5 C, hold 3 s\r\n";
            b.insert(b.end(), line.begin(), line.end());
        }
        b.resize(size);
    } else {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(random()));
        if (b.back() == kXmPad) b.back() = 0x00;  // a file ending in 0x1A has a test of its own
    }
    return b;
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// What one transfer against a peer gave.
struct Outcome {
    XModemResult result = XModemResult::PortError;  // ours
    std::optional<int> status;      // the peer's exit status
    std::string log;                // the peer's standard error
    Bytes got;                      // what arrived (our receiver, or the file rx wrote)
};

// One peer on the far end of a fresh link, and our end opened with the Instruments' transfer
// settings: 9600 baud, odd parity, 8 data bits, 1 stop bit.
struct Link {
    Link(const std::filesystem::path& folder, const std::string& command) {
        std::filesystem::create_directories(folder);
        peer = std::make_unique<peers::SocatPeer>(folder, command);
        if (!peer->ready()) return;
        const PortSettings transfer{9600, 1, 8, 1, 256, 256};
        (void)TermiosPort::open(peer->line().string(), transfer, port);
    }
    std::unique_ptr<peers::SocatPeer> peer;
    std::unique_ptr<TermiosPort> port;
};

// Our sender to "rx -X <rxOptions>" in `folder`.
Outcome sendToRx(const std::filesystem::path& folder, const Bytes& data,
                 const std::string& rxOptions, int packetSize) {
    Outcome o;
    Link link(folder, "rx -X -q " + rxOptions + " received.bin");
    if (!link.port) return o;
    SystemClock clock;
    XModemSettings settings;
    settings.packetSize = packetSize;
    o.result = XModem(*link.port, clock, settings).send(data);
    o.status = link.peer->wait(15s);
    o.log = link.peer->log();
    o.got = readBytes(folder / "received.bin");
    return o;
}

// "sx -X <sxOptions>" in `folder` sends `data` to our receiver.
Outcome receiveFromSx(const std::filesystem::path& folder, const Bytes& data,
                      const std::string& sxOptions) {
    Outcome o;
    std::filesystem::create_directories(folder);
    writeFile(folder / "sent.bin", data);
    Link link(folder, "sx -X -q " + sxOptions + " sent.bin");
    if (!link.port) return o;
    SystemClock clock;
    o.result = XModem(*link.port, clock).receive([&o](std::span<const std::uint8_t> b) {
        o.got.insert(o.got.end(), b.begin(), b.end());
        return true;
    });
    o.status = link.peer->wait(15s);
    o.log = link.peer->log();
    return o;
}

// Runs the transfers side by side, a few at a time: each peer spends most of its time
// waiting (rx checks for a second EOT for a second, sx starts after a second).
std::vector<Outcome> runAll(const std::vector<std::function<Outcome()>>& transfers) {
    constexpr std::size_t kAtOnce = 8;
    std::vector<Outcome> outcomes(transfers.size());
    for (std::size_t first = 0; first < transfers.size(); first += kAtOnce) {
        std::vector<std::thread> running;
        for (std::size_t i = first; i < std::min(first + kAtOnce, transfers.size()); ++i) {
            running.emplace_back([&, i] { outcomes[i] = transfers[i](); });
        }
        for (auto& t : running) t.join();
    }
    return outcomes;
}

class XModemPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peers::programAvailable("socat") && peers::programAvailable("rx") &&
                    peers::programAvailable("sx"))
            << "socat and lrzsz are needed (scripts/setup.sh installs them)";
    }

    test::TempDir m_dir;
};

TEST_F(XModemPeerTest, rxReceivesOurFilesInEveryModeAndPacketSize) {
    struct Mode {
        const char* name;
        std::string rxOptions;  // -c: rx asks for CRC-16, else for the checksum
        int packetSize;
    };
    const Mode modes[] = {
        {"crc-1k", "-c", 1024},
        {"crc-128", "-c", 128},
        {"checksum-1k", "", 1024},
        {"checksum-128", "", 128},
    };
    std::vector<std::string> names;
    std::deque<Bytes> sent;  // stays where it is while it grows
    std::vector<std::function<Outcome()>> transfers;
    for (const Mode& mode : modes) {
        for (std::size_t size : kSizes) {
            for (bool text : {true, false}) {
                names.push_back(std::string("rx-") + mode.name + "-" + std::to_string(size) +
                                (text ? "-text" : "-binary"));
                sent.push_back(content(size, text, static_cast<unsigned>(names.size())));
                transfers.push_back([folder = m_dir.path() / names.back(), &data = sent.back(),
                                     options = mode.rxOptions, packetSize = mode.packetSize] {
                    return sendToRx(folder, data, options, packetSize);
                });
            }
        }
    }
    const std::vector<Outcome> outcomes = runAll(transfers);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Outcome& o = outcomes[i];
        const Bytes& data = sent[i];
        EXPECT_EQ(o.result, XModemResult::Ok) << o.log;
        EXPECT_EQ(o.status, 0) << o.log;
        // rx keeps the padding of the last packet: less than one short packet of 0x1A.
        ASSERT_GE(o.got.size(), data.size());
        EXPECT_LT(o.got.size() - data.size(), 128u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), o.got.begin()));
        EXPECT_TRUE(std::all_of(o.got.begin() + static_cast<std::ptrdiff_t>(data.size()),
                                o.got.end(), [](std::uint8_t b) { return b == kXmPad; }));
    }
}

TEST_F(XModemPeerTest, sxFilesArriveByteForByteInBothPacketSizes) {
    std::vector<std::string> names;
    std::deque<Bytes> sent;  // stays where it is while it grows
    std::vector<std::function<Outcome()>> transfers;
    for (std::string option : {"", "-k"}) {
        for (std::size_t size : kSizes) {
            for (bool text : {true, false}) {
                names.push_back("sx" + option + "-" + std::to_string(size) +
                                (text ? "-text" : "-binary"));
                sent.push_back(content(size, text, static_cast<unsigned>(100 + names.size())));
                transfers.push_back([folder = m_dir.path() / names.back(), &data = sent.back(),
                                     option] { return receiveFromSx(folder, data, option); });
            }
        }
    }
    const std::vector<Outcome> outcomes = runAll(transfers);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(outcomes[i].result, XModemResult::Ok) << outcomes[i].log;
        EXPECT_EQ(outcomes[i].status, 0) << outcomes[i].log;
        EXPECT_EQ(outcomes[i].got, sent[i]);
    }
}

TEST_F(XModemPeerTest, emptyFileGivesAClearResultBothWays) {
    const Outcome up = sendToRx(m_dir.path() / "rx-empty", {}, "-c", 1024);
    EXPECT_EQ(up.result, XModemResult::Ok);
    EXPECT_EQ(up.status, 0) << up.log;
    EXPECT_EQ(up.got, Bytes{});

    const Outcome down = receiveFromSx(m_dir.path() / "sx-empty", {}, "");
    EXPECT_EQ(down.result, XModemResult::Ok);
    EXPECT_EQ(down.status, 0) << down.log;
    EXPECT_TRUE(down.got.empty());
}

TEST_F(XModemPeerTest, cancelHalfWayIsHeardInBothDirections) {
    // rx told to quit sends CAN: our sender stops with the peer's cancel.
    SystemClock clock;
    {
        Link link(m_dir.path() / "rx-quits", "rx -X -q -c received.bin");
        ASSERT_TRUE(link.port);
        XModemProgress progress;
        XModem sender(*link.port, clock, {}, &progress);
        std::atomic<bool> over{false};
        std::thread quit([&] {
            while (progress.packets < 10 && !over) std::this_thread::sleep_for(1ms);
            link.peer->signal(SIGTERM);
        });
        EXPECT_EQ(sender.send(content(100000, false, 7)), XModemResult::CancelledByPeer);
        over = true;
        quit.join();
        EXPECT_NE(link.peer->wait(5s).value_or(0), 0);
    }
    // Our receiver cancelled by the user: sx hears the CAN and gives up at once.
    {
        std::filesystem::create_directories(m_dir.path() / "sx-cancelled");
        writeFile(m_dir.path() / "sx-cancelled" / "sent.bin", content(100000, true, 8));
        Link link(m_dir.path() / "sx-cancelled", "sx -X -q -k sent.bin");
        ASSERT_TRUE(link.port);
        XModemProgress progress;
        XModem receiver(*link.port, clock, {}, &progress);
        std::atomic<bool> over{false};
        std::thread cancel([&] {
            while (progress.packets < 10 && !over) std::this_thread::sleep_for(1ms);
            receiver.cancel();
        });
        EXPECT_EQ(receiver.receive([](auto) { return true; }), XModemResult::CancelledByUser);
        over = true;
        cancel.join();
        const auto status = link.peer->wait(5s);
        ASSERT_TRUE(status.has_value()) << "sx still runs after the cancel";
        EXPECT_NE(*status, 0);
    }
}

}  // namespace
}  // namespace tvx
