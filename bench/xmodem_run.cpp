// Timed run: XMODEM throughput of our sender and receiver next to lrzsz talking to itself,
// over the same kind of link: a pseudo-terminal made by socat, with the peer on its far
// end. Our side opens the near end with the transfer settings (9600 baud, odd parity, 8N1);
// a pseudo-terminal does not pace the bytes, so the figures measure the protocol's own
// turn-arounds, not a line speed.
//
//   ours -> rx -c      our sender, 1K packets, CRC-16
//   sx -k -> ours      our receiver
//   sx -k -> rx -c     lrzsz to lrzsz (sx on the near end)
//
// Each exchange is timed from the peer's start to the end of both sides, for a 256 KiB
// file and for a 1-byte file; the difference removes the fixed waits of lrzsz (sx starts
// after about a second, rx waits a second to be sure of the end of file), so
// 256 KiB / (t(256 KiB) - t(1 byte)) is the throughput of the data phase. Median of 5.
//
// Usage: xmodem_run [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPort.h"
#include "transfer/XModem.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Seconds = std::chrono::duration<double>;
namespace fs = std::filesystem;

constexpr std::size_t kBig = 256 * 1024;

Bytes randomFile(std::size_t size) {
    std::mt19937 random(42);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    if (!b.empty() && b.back() == tvx::kXmPad) b.back() = 0;
    return b;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<tvx::TermiosPort> openNearEnd(const tvx::peers::SocatPeer& peer) {
    std::unique_ptr<tvx::TermiosPort> port;
    const tvx::PortSettings transfer{9600, 1, 8, 1, 256, 256};
    if (!peer.ready() || tvx::TermiosPort::open(peer.line().string(), transfer, port) != 0) {
        return nullptr;
    }
    return port;
}

// One exchange; returns its time, or a negative number when it failed.
double oursToRx(const fs::path& folder, const Bytes& data) {
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    tvx::peers::SocatPeer rx(folder, "rx -X -q -c -y received.bin");
    auto port = openNearEnd(rx);
    if (!port) return -1;
    tvx::SystemClock clock;
    tvx::XModemSettings settings;
    settings.packetSize = 1024;
    const tvx::XModemResult r = tvx::XModem(*port, clock, settings).send(data);
    const auto status = rx.wait(30s);
    const double t = Seconds(std::chrono::steady_clock::now() - start).count();
    return r == tvx::XModemResult::Ok && status == 0 ? t : -1;
}

double sxToOurs(const fs::path& folder, const Bytes& data) {
    fs::create_directories(folder);
    writeFile(folder / "sent.bin", data);
    const auto start = std::chrono::steady_clock::now();
    tvx::peers::SocatPeer sx(folder, "sx -X -q -k sent.bin");
    auto port = openNearEnd(sx);
    if (!port) return -1;
    tvx::SystemClock clock;
    std::size_t got = 0;
    const tvx::XModemResult r = tvx::XModem(*port, clock).receive([&got](std::span<const std::uint8_t> b) {
        got += b.size();
        return true;
    });
    const auto status = sx.wait(30s);
    const double t = Seconds(std::chrono::steady_clock::now() - start).count();
    return r == tvx::XModemResult::Ok && status == 0 && got == data.size() ? t : -1;
}

double sxToRx(const fs::path& folder, const Bytes& data) {
    fs::create_directories(folder);
    writeFile(folder / "sent.bin", data);
    const auto start = std::chrono::steady_clock::now();
    tvx::peers::SocatPeer rx(folder, "rx -X -q -c -y received.bin");
    if (!rx.ready()) return -1;
    tvx::peers::PeerProcess sx;
    if (!sx.start({"sx", "-X", "-q", "-k", "sent.bin"}, folder, rx.line(), folder / "sx.log")) {
        return -1;
    }
    const auto sxStatus = sx.wait(60s);
    const auto rxStatus = rx.wait(30s);
    const double t = Seconds(std::chrono::steady_clock::now() - start).count();
    return sxStatus == 0 && rxStatus == 0 ? t : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const char* program : {"socat", "rx", "sx"}) {
        if (!tvx::peers::programAvailable(program)) {
            std::fprintf(stderr, "xmodem_run: %s is needed (scripts/setup.sh installs it)\n",
                         program);
            return 1;
        }
    }
    char templ[] = "/tmp/termivox-xmodem-run.XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path root(templ);
    const Bytes big = randomFile(kBig);
    const Bytes tiny = randomFile(1);

    struct Setup {
        const char* name;
        double (*run)(const fs::path&, const Bytes&);
        std::vector<double> big, tiny;
    };
    Setup setups[] = {
        {"ours -> rx -c   ", &oursToRx, {}, {}},
        {"sx -k -> ours   ", &sxToOurs, {}, {}},
        {"sx -k -> rx -c  ", &sxToRx, {}, {}},
    };
    int run = 0;
    bool failed = false;
    for (int i = 0; i < repetitions; ++i) {
        for (Setup& s : setups) {  // interleaved, so load changes hit every setup alike
            const double b = s.run(root / ("run" + std::to_string(++run)), big);
            const double t = s.run(root / ("run" + std::to_string(++run)), tiny);
            if (b < 0 || t < 0) failed = true;
            s.big.push_back(b);
            s.tiny.push_back(t);
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (failed) std::printf("WARNING: some exchanges failed; their times are negative\n");

    std::printf("XMODEM over a socat pseudo-terminal, %zu bytes, 1K packets, median of %d\n", kBig,
                repetitions);
    std::printf("%s  %10s  %10s  %14s\n", "exchange        ", "t(256 KiB)", "t(1 byte)",
                "data phase");
    double rate[3] = {};
    for (int i = 0; i < 3; ++i) {
        const double b = median(setups[i].big);
        const double t = median(setups[i].tiny);
        rate[i] = b > t ? (kBig - 1) / (b - t) / 1024.0 : 0.0;
        std::printf("%s  %9.3fs  %9.3fs  %9.1f KiB/s\n", setups[i].name, b, t, rate[i]);
    }
    std::printf("ratio, our sender to lrzsz:   %.2f\n", rate[2] > 0 ? rate[0] / rate[2] : 0.0);
    std::printf("ratio, our receiver to lrzsz: %.2f\n", rate[2] > 0 ? rate[1] / rate[2] : 0.0);
    return failed ? 1 : 0;
}
