// Timed run of plant-wide publishing: N headless stations (the real termivox --headless),
// each with four simulated Instruments of 16 channels, publish to one real Mosquitto
// broker at a 1 s interval; one subscriber receives everything.
//
//   build/bench/publishing_run [STATIONS=50] [SECONDS=60]
//
// Prints: messages per second received, the latency from a reading entering the display
// queue (the payload's "time") to the subscriber (median, 99th percentile, maximum), the
// CPU share of the stations' publishing threads and of whole stations, missed intervals
// and the readings the stations sent that never arrived.

#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

// Wall-clock time rather than the steady clock, because it is subtracted from the time written in
// a payload by another process on this machine.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SysClock::now().time_since_epoch())
        .count();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& out, const std::string& err) {
    // The extra variables go ahead of the inherited ones: a lookup that takes the first match then
    // finds the station's own HOME, not the one of this process.
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    // The pointers refer into args and env, so both must stay unchanged until the spawn call has
    // returned.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The p variant searches PATH, which the bare name "mosquitto" needs. A failed start is
    // reported as -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port field is still zero here, which asks the kernel to choose an unused port;
    // getsockname then reads back the choice.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// "2026-12-14T10:21:06.123+01:00" as ms since the epoch; -1 when it does not read.
std::int64_t parseIsoMs(const char* s) {
    int y, mo, d, h, mi, sec, ms, oh, om;
    char sign;
    // All ten fields must convert. A time ending in "Z" stops after eight, as no offset digits
    // follow, and gives -1.
    if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &y, &mo, &d, &h, &mi, &sec, &ms,
                    &sign, &oh, &om) != 10) {
        return -1;
    }
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    const std::int64_t offset = (oh * 60 + om) * 60 * (sign == '-' ? -1 : 1);
    // timegm reads the local fields as if they were UTC, so the offset is taken off afterwards:
    // 10:21:06.123+01:00 loses 3600 s and becomes 09:21:06.123 UTC.
    return (static_cast<std::int64_t>(timegm(&t)) - offset) * 1000 + ms;
}

// Shared by the main thread and the Mosquitto client's thread, which runs onMessage; the mutex
// guards the other members once that thread has started. The totals cover the whole run so that
// they can be set against what the stations say they sent, while times, latencies and
// windowMessages grow only while measuring is true.
struct Stats {
    std::mutex mutex;
    bool measuring = false;
    std::map<std::string, std::vector<std::int64_t>>
        times;                           // channel topic -> payload times (window)
    std::map<std::string, long> totals;  // channel topic -> messages (whole run)
    std::vector<std::int64_t> latencies;
    std::map<std::string, std::string> status;
    long windowMessages = 0;
};

void onMessage(mosquitto*, void* obj, const mosquitto_message* m) {
    auto* stats = static_cast<Stats*>(obj);
    // Taken before the lock, so that waiting for the main thread does not count as latency.
    const std::int64_t received = nowMs();
    const std::string topic = m->topic;
    std::lock_guard lock(stats->mutex);
    if (topic.ends_with("/status")) {
        stats->status[topic] = std::string(static_cast<const char*>(m->payload),
                                           static_cast<std::size_t>(m->payloadlen));
        return;
    }
    if (topic.find("/channel/") == std::string::npos) return;
    // Counted ahead of the measuring check: the start-up wait and the final loss figure both need
    // messages from outside the window.
    ++stats->totals[topic];
    if (!stats->measuring) return;
    const std::string payload(static_cast<const char*>(m->payload),
                              static_cast<std::size_t>(m->payloadlen));
    const auto at = payload.find("\"time\":\"");
    // The 8 skips the searched text itself, leaving the pointer on the first digit of the year.
    const std::int64_t t = at == std::string::npos ? -1 : parseIsoMs(payload.c_str() + at + 8);
    if (t < 0) return;
    ++stats->windowMessages;
    stats->times[topic].push_back(t);
    stats->latencies.push_back(received - t);
}

// utime + stime of a process or one of its threads, in clock ticks.
long cpuTicks(const fs::path& statFile) {
    std::ifstream in(statFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Only the last ")" marks its end, and two characters further on field 3 begins,
    // hence the loop's start at 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// The stat file of the station's publishing network thread.
fs::path networkThreadStat(pid_t pid) {
    // The thread is found by its name, so it must already be running. Without a match the path is
    // empty, and cpuTicks then gives 0.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "tvx-mqtt") return task.path() / "stat";
    }
    return {};
}

// Takes a copy, so sorting leaves the caller's order alone. With 150 values, p = 0.99 picks index
// 148, and p = 1.0 gives 150, which is held to 149, the largest value.
double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(
        v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int stations = argc > 1 ? std::atoi(argv[1]) : 50;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const fs::path bin = fs::path(argv[0]).parent_path() / "..";
    std::string templ = "/tmp/termivox-publishing-run.XXXXXX";
    const fs::path root = mkdtemp(templ.data());
    const int port = freePort();

    {
        std::ofstream conf(root / "mosquitto.conf");
        conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\n";
        // Mosquitto started as root otherwise switches to an unprivileged user.
        if (getuid() == 0) conf << "user root\n";
        conf << "max_connections -1\n";
    }
    const pid_t broker = spawn({"mosquitto", "-c", (root / "mosquitto.conf").string()}, {},
                               (root / "broker.log").string(), (root / "broker.err").string());
    // The connect below is tried once, so the broker gets time to open its listener first.
    std::this_thread::sleep_for(500ms);

    Stats stats;
    mosquitto_lib_init();
    mosquitto* sub = mosquitto_new("publishing-run", true, &stats);
    mosquitto_message_callback_set(sub, &onMessage);
    if (mosquitto_connect(sub, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "no broker on port %d\n", port);
        return 1;
    }
    mosquitto_subscribe(sub, nullptr, "bench/#", 0);
    // From here onMessage runs on the library's own thread, and stats may be touched only under
    // its mutex.
    mosquitto_loop_start(sub);

    std::vector<pid_t> sims, termivox;
    const std::string sim = (bin / "instrument-sim").string();
    const std::string program = (bin / "termivox").string();
    const auto startAll = std::chrono::steady_clock::now();
    for (int i = 0; i < stations; ++i) {
        const fs::path home = root / ("s" + std::to_string(i));
        const fs::path data = home / ".local/share/Termivox";
        fs::create_directories(data);
        // The temporary stream closes the file at the end of this statement, so the settings are
        // complete on disk before the station starts.
        std::ofstream(data / "publishing.conf")
            << "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" << port << "\nstation=s" << i
            << "\ninterval=1.0\ntopic_prefix=bench\n";
        std::vector<std::string> args{sim, "--data-folder", data.string()};
        for (int k = 0; k < 4; ++k) {
            args.push_back("--instrument");
            args.push_back("type=17,channels=16,serial=S" + std::to_string(i) + "-" +
                           std::to_string(k) + ",wave=60:20:" + std::to_string(30 + k));
        }
        sims.push_back(spawn(args, {}, (home / "sim.out").string(), (home / "sim.err").string()));
        // Waits up to 5 s (100 x 50 ms) for the simulator's port map, so that the station finds it
        // when it starts.
        for (int w = 0; w < 100 && !fs::exists(data / "ports.conf"); ++w)
            std::this_thread::sleep_for(50ms);
        termivox.push_back(
            spawn({program, "--headless"},
                  {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
                  (home / "station.out").string(), (home / "station.err").string()));
    }

    // Every channel of every station publishes before the measurement starts.
    const std::size_t channels = static_cast<std::size_t>(stations) * 64;
    bool ready = false;
    // Waits at most 300 s. The totals hold one key per channel topic, so 50 stations are ready at
    // 3200 keys; if the limit passes first, the run goes on and says so.
    for (int w = 0; w < 600 && !ready; ++w) {
        std::this_thread::sleep_for(500ms);
        // Taken after the sleep and released at the end of each pass, so the callback is not held
        // up while this thread waits.
        std::lock_guard lock(stats.mutex);
        ready = stats.totals.size() >= channels;
    }
    const double startup =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startAll).count();
    std::printf("stations: %d x 64 channels at 1.0 s; all channels publishing after %.1f s%s\n",
                stations, startup, ready ? "" : " (NOT ALL)");

    std::vector<fs::path> netStats;
    std::vector<long> netStart, procStart;
    // The baselines are read once publishing is under way, so start-up work stays out of the CPU
    // shares.
    for (pid_t pid : termivox) {
        netStats.push_back(networkThreadStat(pid));
        netStart.push_back(cpuTicks(netStats.back()));
        procStart.push_back(cpuTicks("/proc/" + std::to_string(pid) + "/stat"));
    }
    {
        std::lock_guard lock(stats.mutex);
        stats.measuring = true;
    }
    const auto windowStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    {
        std::lock_guard lock(stats.mutex);
        stats.measuring = false;
    }
    const double window =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double netShare = 0, netMax = 0, procShare = 0;
    for (std::size_t i = 0; i < termivox.size(); ++i) {
        // Ticks to seconds, then to a share of the window: 30 ticks at 100 per second over 60 s is
        // 0.5 % of a core.
        const double net =
            static_cast<double>(cpuTicks(netStats[i]) - netStart[i]) / tick / window * 100.0;
        const double proc =
            static_cast<double>(cpuTicks("/proc/" + std::to_string(termivox[i]) + "/stat") -
                                procStart[i]) /
            tick / window * 100.0;
        netShare += net;
        netMax = std::max(netMax, net);
        procShare += proc;
    }

    long missed = 0;
    std::size_t topicsSeen = 0;
    {
        std::lock_guard lock(stats.mutex);
        // A topic gets an entry only with its first message in the window, so a channel silent
        // throughout lowers this count and adds nothing to the missed intervals.
        topicsSeen = stats.times.size();
        for (auto& [topic, times] : stats.times) {
            std::sort(times.begin(), times.end());
            for (std::size_t k = 1; k < times.size(); ++k) {
                const double gap = static_cast<double>(times[k] - times[k - 1]) / 1000.0;
                // The gap is rounded to whole intervals, less the one that is normal: 3.0 s means
                // 2 missed, 1.6 s means 1, and 1.4 s passes as jitter.
                if (gap > 1.5) missed += static_cast<long>(gap + 0.5) - 1;
            }
        }
        std::printf(
            "window: %.1f s, %ld channel messages received = %.0f messages/s (expected %zu/s)\n",
            window, stats.windowMessages, static_cast<double>(stats.windowMessages) / window,
            channels);
        std::printf(
            "latency display queue -> subscriber: median %.0f ms, p99 %.0f ms, max %.0f ms\n",
            percentile(stats.latencies, 0.5), percentile(stats.latencies, 0.99),
            percentile(stats.latencies, 1.0));
    }
    std::printf(
        "channels seen in the window: %zu of %zu; intervals missed (gaps over 1.5 s): %ld\n",
        topicsSeen, channels, missed);
    std::printf(
        "CPU: publishing network thread %.2f %% of a core per station (max %.2f %%); whole station "
        "%.2f %%\n",
        netShare / stations, netMax, procShare / stations);

    // Orderly end: every station says "offline" and what it sent.
    for (pid_t pid : termivox) kill(pid, SIGTERM);
    int cleanExits = 0;
    for (pid_t pid : termivox) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++cleanExits;
    }
    // Lets the last readings and status messages reach the subscriber before the totals are
    // compared.
    std::this_thread::sleep_for(1s);
    long sent = 0, received = 0, offline = 0;
    for (int i = 0; i < stations; ++i) {
        std::ifstream err(root / ("s" + std::to_string(i)) / "station.err");
        for (std::string line; std::getline(err, line);) {
            const auto at = line.find("published ");
            // The 10 is the length of "published " with its space; atol reads the number that
            // follows and stops at the first character that is not a digit.
            if (at != std::string::npos) sent += std::atol(line.c_str() + at + 10);
        }
    }
    {
        std::lock_guard lock(stats.mutex);
        for (const auto& [topic, n] : stats.totals) received += n;
        // The map keeps the latest status of each topic, so this counts stations whose last word
        // was "offline".
        for (const auto& [topic, value] : stats.status) offline += value == "offline" ? 1 : 0;
    }
    std::printf(
        "end: %d of %d stations exited 0, %ld said offline; readings sent %ld, received %ld, lost "
        "%ld\n",
        cleanExits, stations, offline, sent, received, sent - received);

    for (pid_t pid : sims) kill(pid, SIGTERM);
    for (pid_t pid : sims) waitpid(pid, nullptr, 0);
    // The order matters: loop_stop without force waits for the client's thread to finish, which
    // the disconnect brings about. Only then can the client be destroyed, with no callback still
    // using stats.
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, false);
    mosquitto_destroy(sub);
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
    // Setting KEEP_RUN_FOLDER to any value keeps the configurations and the output of each process
    // for inspection.
    if (getenv("KEEP_RUN_FOLDER") == nullptr) fs::remove_all(root);
    return 0;
}
