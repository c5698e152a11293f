// A timed run of the SCADA server: the station's logic (core, alarm center, SCADA server) in
// this process against four simulated Instruments of 16 channels (instrument-sim, a child
// process), polled over 127.0.0.1 by CLIENTS clients (threads of this process, one socket
// each) 20 times a second, each poll reading the 128 float registers (two requests of 64)
// and every discrete input of the map (five blocks of 64 and the four station bits: six
// requests), one request after the other as a SCADA master does.
//
//   build/bench/scada_run [SECONDS=60] [CLIENTS=16] [pipelined]
//
// With "pipelined" each client sends a poll's eight requests at once and then reads the eight
// answers (several transactions in flight, as some masters do), in place of one by one.
//
// Prints: requests and errors (an exception, a wrong or missing answer), the latency of a
// request (send to complete answer: median, 99th percentile, maximum), the CPU of the
// server's thread and the program's added CPU (the process's CPU less the clients' own,
// less what the station took in a first stretch without clients), and the acquisition
// ticks that came late (more than 150 ms after the one before) without and with clients.

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "BenchSupport.h"
#include "alarms/AlarmCenter.h"
#include "model/DataLog.h"
#include "scada/ScadaServer.h"

using namespace tvx;
using namespace tvx::bench;

namespace {

// The server's constructor takes a DataLog; this one keeps no log and always answers that none is
// running, so no logging work enters the figures.
class IdleDataLog final : public DataLog {
  public:
    void settingsLoaded() override {}
    void panelReady() override {}
    void serviceDataLog(int) override {}
    [[nodiscard]] bool running() const override { return false; }
    void completeLogStopOnLeave() override {}
    void StartLogging(bool) override {}
};

// Counts the acquisition ticks that come more than 150 ms after the one before.
class TickWatch final : public FeedSubscriber {
  public:
    // The first tick has no predecessor, which an m_last of 0 marks. Ticks at 10.00, 10.10 and
    // 10.30 s give one late tick and a longest gap of 0.20 s.
    void recordTaken(const FeedRecord& r) override {
        if (m_last > 0.0 && r.tickSeconds - m_last > 0.150) {
            ++late;
        }
        if (m_last > 0.0) maxGap = std::max(maxGap.load(), r.tickSeconds - m_last);
        m_last = r.tickSeconds;
        ++ticks;
    }
    // m_last is kept, so the first tick after a reset is still measured against the last one
    // before it.
    void reset() {
        late = 0;
        ticks = 0;
        maxGap = 0.0;
    }
    std::atomic<int> late{0};
    std::atomic<int> ticks{0};
    std::atomic<double> maxGap{0.0};

  private:
    double m_last = 0.0;
};

double processCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
// Counts the calling thread alone, so a client has to take both its readings on its own thread.
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU seconds of this process's thread named `name` (from /proc, 10 ms steps).
double namedThreadCpu(const std::string& name) {
    double total = 0.0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0.0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        // The thread's name stands in parentheses and may itself hold spaces or parentheses, so
        // the line is cut after the last closing one. What follows starts with field 3, hence i =
        // 3; fields 14 and 15 are the user and system time in clock ticks. At 100 ticks a second,
        // 230 + 20 ticks make 2.5 s.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string f;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stoll(f);
            if (i == 15) stime = std::stoll(f);
        }
        total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    closedir(dir);
    return total;
}

// Each client thread fills its own element and main reads it only after the join, so no lock is
// needed.
struct ClientResult {
    std::vector<double> latenciesMs;
    long requests = 0;
    long errors = 0;
    double cpu = 0.0;
};

bool exchange(int fd, std::uint16_t id, std::uint8_t function, int address, int count,
              std::size_t answerBytes) {
    // A Modbus TCP frame: transaction id, protocol 0, length 6 (the bytes that follow it), unit 1,
    // function, address and count, high byte first. Address 500 goes out as 1, 244.
    const std::uint8_t request[] = {static_cast<std::uint8_t>(id >> 8),
                                    static_cast<std::uint8_t>(id),
                                    0,
                                    0,
                                    0,
                                    6,
                                    1,
                                    function,
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address),
                                    static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count)};
    // MSG_NOSIGNAL makes a connection closed by the server show as a failed send; otherwise
    // SIGPIPE would by default end the whole process.
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request))
        return false;
    std::uint8_t reply[300];
    // Seven header bytes, the function and the byte count come before the data: 64 registers make
    // 9 + 128 = 137 bytes.
    const std::size_t wanted = 9 + answerBytes;
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
        // An exception answer has the top bit of the function set and is only 9 bytes long.
        // Without this test the loop would go on waiting for the rest until the receive timeout.
        if (got >= 8 && (reply[7] & 0x80) != 0) return false;
    }
    return got == wanted && reply[0] == request[0] && reply[1] == request[1] &&
           reply[7] == function && reply[8] == answerBytes;
}

// The eight requests of a poll sent at once (Modbus TCP allows several transactions in
// flight); true when every answer came, in order and complete.
bool pipelinedPoll(int fd, std::uint16_t& id, const std::vector<std::array<int, 4>>& poll) {
    std::vector<std::uint8_t> out;
    std::size_t wanted = 0;
    // id is the caller's counter and goes on from poll to poll. Both it and expect are 16 bits
    // wide, so they wrap from 65535 to 0 together and the comparison below holds across the wrap.
    const std::uint16_t first = static_cast<std::uint16_t>(id + 1);
    for (const auto& [function, address, count, bytes] : poll) {
        ++id;
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 6,
                    1, static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(count)});
        wanted += 9 + static_cast<std::size_t>(bytes);
    }
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return false;
    std::vector<std::uint8_t> reply(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        // TCP keeps no message borders, so the answers are gathered as one run of bytes up to the
        // expected total and taken apart afterwards. For the poll of runClient that is 2 * 137 + 5
        // * 17 + 10 = 369 bytes.
        const ssize_t n = ::recv(fd, reply.data() + got, wanted - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    std::size_t at = 0;
    std::uint16_t expect = first;
    // Each answer must start exactly where the one before ends. The offset steps by the expected
    // size, and a wrong id, function or byte count ends the check before a later answer is read at
    // the wrong place.
    for (const auto& [function, address, count, bytes] : poll) {
        if (((reply[at] << 8) | reply[at + 1]) != expect++ || reply[at + 7] != function ||
            reply[at + 8] != bytes)
            return false;
        at += 9 + static_cast<std::size_t>(bytes);
    }
    return true;
}

void runClient(int port, std::chrono::steady_clock::time_point end, bool pipelined,
               ClientResult& result) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Nagle's algorithm could hold back a small request until earlier data is acknowledged, which
    // would show up as latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // After 2 s without data recv fails and the request counts as an error, so a silent server
    // cannot block a client in recv for good and keep main from joining it.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // One error without a single request is enough to make main return 1.
        result.errors = 1;
        ::close(fd);
        return;
    }
    struct Request {
        std::uint8_t function;
        int address;
        int count;
        std::size_t bytes;
    };
    // Function, address, count and the data bytes expected: two per register for function 4 (64
    // give 128), eight inputs to a byte, rounded up, for function 2 (64 give 8, 4 give 1).
    const Request poll[] = {{4, 0, 64, 128}, {4, 64, 64, 128}, {2, 0, 64, 8},   {2, 100, 64, 8},
                            {2, 200, 64, 8}, {2, 300, 64, 8},  {2, 400, 64, 8}, {2, 500, 4, 1}};
    const double cpu0 = threadCpu();
    std::uint16_t id = 0;
    auto next = std::chrono::steady_clock::now();
    while (next < end) {
        if (pipelined) {
            std::vector<std::array<int, 4>> all;
            for (const Request& r : poll)
                all.push_back({r.function, r.address, r.count, static_cast<int>(r.bytes)});
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = pipelinedPoll(fd, id, all);
            const auto t1 = std::chrono::steady_clock::now();
            // Eight requests are counted but one latency is stored, that of the whole poll, and a
            // failed poll is one error however many of its answers were wrong.
            result.requests += static_cast<long>(all.size());
            if (!ok) ++result.errors;
            result.latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        for (const Request& r : poll) {
            if (pipelined) break;
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = exchange(fd, ++id, r.function, r.address, r.count, r.bytes);
            const auto t1 = std::chrono::steady_clock::now();
            ++result.requests;
            if (!ok) ++result.errors;
            result.latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        // The next start is worked out from the last planned one, not from the present, so delays
        // do not add up. After a first poll of 70 ms the planned moment is already 20 ms past,
        // sleep_until returns at once and the client catches up. In 60 s that makes about 1200
        // polls, or 9600 requests a client.
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
    }
    result.cpu = threadCpu() - cpu0;
    ::close(fd);
}

// v is a copy, so sorting leaves the caller's order alone. The index is p * n cut to a whole
// number and held at n - 1: with 1000 values 0.5 takes index 500, and 1.0 takes 999, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The zeroed address asks for port 0, which lets the kernel choose an unused port; getsockname
// then tells which, and the socket is closed so that the server can bind it.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 16;
    const bool pipelined = argc > 3 && std::string(argv[3]) == "pipelined";
    const double baselineSeconds = std::min(20.0, seconds);
    const std::string sim = simulatorPath(argv[0]);
    QCoreApplication qt(argc, argv);
    RunRig rig("scada");
    std::vector<std::string> four;
    for (int i = 1; i <= 4; ++i)
        four.push_back("type=17,channels=16,period=1.0,serial=SCADA-" + std::to_string(i) +
                       ",wave=240:20:30");
    const pid_t simPid = startSimulator(sim, rig.folder, four);

    Application app(rig.platform(), rig.view);
    AlarmCenter alarms(app.station(), rig.clock, "bench");
    IdleDataLog dataLog;
    ScadaServer server(app.station(), app, dataLog);
    TickWatch ticks;
    app.station().feed.subscribe(&ticks);
    app.InitApplication();
    ScadaConfig config;
    config.enabled = true;
    config.bind = "127.0.0.1";
    config.port = freePort();
    config.maxClients = std::max(clients, 1);
    server.apply(config);

    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] { app.Timer100msTick(); });
    tick.start();
    // The timer fires only while events are processed, so a wait that is to keep the acquisition
    // going has to use runFor and not a plain sleep.
    auto runFor = [&](double s) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(5ms);
        }
    };
    // The start-up scan, then Acquisition settles.
    while (app.operatingMode() != OperatingMode::Acquisition) runFor(0.5);
    runFor(5.0);
    std::printf("%d Instruments, %d channels, SCADA server on port %d; %d clients for %.0f s\n",
                app.station().records.table.InstrumentCount,
                app.station().records.table.TotalChannels, server.port(), clients, seconds);

    ticks.reset();
    const double baseCpu0 = processCpu();
    const auto base0 = std::chrono::steady_clock::now();
    runFor(baselineSeconds);
    const double baseWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - base0).count();
    // This is a share of one core, not seconds, since this stretch lasts about 20 s at most and
    // may be shorter than the one with clients.
    const double baseCpu = (processCpu() - baseCpu0) / baseWall;
    const int baseLate = ticks.late;
    const int baseTicks = ticks.ticks;
    const double baseGap = ticks.maxGap;

    ticks.reset();
    // Sized before the first thread starts: the threads hold references to the elements, which a
    // growing vector would move.
    std::vector<ClientResult> results(static_cast<std::size_t>(clients));
    const double cpu0 = processCpu();
    const double serverCpu0 = namedThreadCpu("scada-server");
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            runClient(server.port(), end, pipelined, results[static_cast<std::size_t>(c)]);
        });
    // Main keeps the station ticking while the clients poll; joining straight away would stop the
    // ticks for the whole stretch.
    runFor(seconds);
    for (auto& t : threads) t.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processCpu() - cpu0;
    const double serverCpu = namedThreadCpu("scada-server") - serverCpu0;

    ClientResult all;
    for (const ClientResult& r : results) {
        all.requests += r.requests;
        all.errors += r.errors;
        all.cpu += r.cpu;
        all.latenciesMs.insert(all.latenciesMs.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    std::printf("requests: %ld (%.0f a second), errors: %ld\n", all.requests, all.requests / wall,
                all.errors);
    std::printf(pipelined ? "latency of a poll (8 requests sent at once): median %.3f ms, p99 "
                            "%.3f ms, max %.3f ms\n"
                          : "latency of a request: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(all.latenciesMs, 0.5), percentile(all.latenciesMs, 0.99),
                percentile(all.latenciesMs, 1.0));
    std::printf("SCADA server thread: %.2f s CPU in %.1f s = %.2f %% of one core\n", serverCpu,
                wall, 100.0 * serverCpu / wall);
    // cpu and all.cpu are seconds, while baseCpu is already a share. With 9 s for the process, 3 s
    // for the clients, 60 s of wall time and a baseCpu of 0.04 the first figure is 100 * (6 / 60 -
    // 0.04) = 6 %.
    std::printf(
        "program's added CPU: %.2f %% of one core (process %.2f %% less clients %.2f %% "
        "less the station without clients %.2f %%)\n",
        100.0 * ((cpu - all.cpu) / wall - baseCpu), 100.0 * cpu / wall, 100.0 * all.cpu / wall,
        100.0 * baseCpu);
    std::printf(
        "late acquisition ticks (> 150 ms apart): %d of %d without clients (longest gap "
        "%.0f ms), %d of %d with clients (longest gap %.0f ms)\n",
        baseLate, baseTicks, baseGap * 1000.0, ticks.late.load(), ticks.ticks.load(),
        ticks.maxGap.load() * 1000.0);
    std::printf("server state: %s; requests in the last minute %llu\n", server.state().text.c_str(),
                static_cast<unsigned long long>(server.state().requestsLastMinute));

    server.shutdown();
    // ticks is declared after app and so destroyed before it; unsubscribing first keeps the feed
    // from being left with a subscriber that is gone.
    app.station().feed.unsubscribe(&ticks);
    app.ChangeDevice(0);
    app.DisconnectAll();
    stopSimulator(simPid, rig.folder);
    return all.errors == 0 ? 0 : 1;
}
