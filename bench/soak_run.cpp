// Soak run with faults: the program (main window offscreen, the real core) against four
// simulated Instruments of 16 channels each for HOURS, with faults on a schedule.
//
//   build/bench/soak_run HOURS [OUT_DIR=./soak-out]
//
// The station is this program started again with --station: a QApplication on the
// offscreen platform, the real main window and Application on termios ports, the dialogs a
// station without a screen uses (every question takes its safe answer). Once Acquisition
// runs it sets the logging interval to 0 (a record every 0.1 s tick, the shortest), opens
// the trend at 0.1 s and starts the text log. When the log stops (the disk filled) it
// starts a new log file as soon as the disk has room again.
//
// The monitor (this process) hosts the simulated Instruments on pseudo-terminals, each
// reached through a symbolic link in the data folder (as a udev by-id link), streaming
// as fast as 9600 baud allows (16 records of ~15 bytes in 0.25 s), mounts a small tmpfs
// for the log, and injects, counted in schedule minutes from the start:
//   - every 6 min from minute 3: Instrument 2 unplugged (the line cut), plugged back
//     30 s later (a new pseudo-terminal behind the same link);
//   - every 4 min from minute 2: a 20 s garbage burst on Instrument 1 (random bytes
//     before 30 % of its records);
//   - every 10 min from minute 5: channel 5 of Instrument 3 silent for 2 min (longer than
//     the 64 s after which the program marks a channel of a 16-channel Instrument silent);
//   - once, at half the run: the log's filesystem filled up for 3 min, then freed.
// The schedule starts when the first log run starts. Every minute it records the station's resident
// memory, open descriptors, threads, the records in the log files, the records expected (0.1 s
// steps since each log started, up to now or to the moment that log stopped), gaps in the seconds
// column, lines that do not read as a record, and marker cells (no reading). Prints the table and
// writes OUT_DIR/soak.csv; the station's event log and output stay in OUT_DIR.
//
// SOAK_MINUTE_SECONDS (default 60) shortens the schedule minute for a quick trial.
// Needs root for the tmpfs mount; without it the log stays on OUT_DIR and the disk-full
// fault is skipped (said in the output).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/widgets/MainWindow.h"
#include "graph/ViewFeed.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/PtyInstrument.h"
#include "platform/HeadlessDialogs.h"
#include "platform/PortMap.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kInstruments = 4;
constexpr double kRecordStep = 0.1;  // seconds between records at logging interval 0

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void appendLine(const fs::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
}

// ---------------------------------------------------------------------------------------
// The station.

int runStation(int argc, char** argv) {
    const fs::path out = argv[2];
    const fs::path logDir = argv[3];
    const fs::path events = out / "station-events.txt";
    // Present while the monitor keeps the log's disk full (until the filler's space is back).
    const fs::path diskFull = out / "disk-full";
    QApplication qtApp(argc, argv);
    tvx::SystemClock clock;
    tvx::TermiosPortProvider ports{tvx::PortMap{}};
    tvx::HeadlessDialogs dialogs;
    tvx::NoBusyCursor cursor;
    tvx::MainWindow window;
    tvx::Application app(tvx::Platform{clock, ports, dialogs, cursor, &tvx::defaultSharedFolder},
                         window);
    tvx::ViewFeed views(app.station(), clock, app);
    app.setViews(&views);
    window.setApplication(app, views);
    window.watchQuitSignals();
    app.station().settings.setLogTargetPath(std::string());
    app.InitApplication();
    ports.setDataFolderSource([&app] { return app.station().settings.DataFolder; });
    window.show();
    app.SetupMainPanel();
    window.startTickTimer();

    int run = 0;
    bool logging = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (app.operatingMode() != tvx::OperatingMode::Acquisition) return;
        if (run == 0) {
            app.set_acqui_speed(0.0);
            views.set_trends_rate(0.1f);
            views.Open_Trends();
            QTimer::singleShot(5000, [&events] {
                std::string shown;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->isVisible())
                        shown += " \"" + w->windowTitle().toStdString() + "\" " +
                                 std::to_string(w->width()) + "x" + std::to_string(w->height());
                }
                appendLine(events, "windows" + shown);
            });
        }
        // The log file is opened on the next tick; only an idle log has ended.
        const bool idle = app.LogState.get() == tvx::kLogIdle;
        if (logging && idle) {
            appendLine(events, "stopped " + std::to_string(run) + " " + std::to_string(epochNow()));
            logging = false;
        }
        if (!logging && !fs::exists(diskFull)) {
            ++run;
            const fs::path target = logDir / ("soak-" + std::to_string(run) + ".tem");
            app.station().settings.setLogTargetPath(target.string());
            const double at = epochNow();
            app.StartLogging(false);
            logging = app.LogState.get() != tvx::kLogIdle;
            appendLine(events, (logging ? "start " : "refused ") + std::to_string(run) + " " +
                                   std::to_string(at) + " " + target.string());
        }
    });
    watch.start();
    return QApplication::exec();
}

// ---------------------------------------------------------------------------------------
// The monitor.

struct Sim {
    tvx::InstrumentProfile profile;
    std::unique_ptr<tvx::PtyInstrument> pty;
    fs::path link;

    bool plugIn() {
        pty = std::make_unique<tvx::PtyInstrument>(profile);
        std::string error;
        if (!pty->open(error)) {
            std::fprintf(stderr, "soak_run: pseudo-terminal: %s\n", error.c_str());
            return false;
        }
        const fs::path temp = link.string() + ".new";
        std::error_code ec;
        fs::remove(temp, ec);
        fs::create_symlink(pty->slavePath(), temp);
        fs::rename(temp, link);
        pty->start();
        return true;
    }
    void unplug() {
        pty->unplug();
        pty->stop();
    }
};

struct ProcSample {
    long rssKb = 0;
    int threads = 0;
    int fds = 0;
};

ProcSample sampleProcess(pid_t pid) {
    ProcSample s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++s.fds;
    }
    return s;
}

// One log run of the station: its files (the first and its continuations), read as they grow.
struct LogRun {
    double start = 0;  // epoch seconds when the station started it
    double stop = 0;   // epoch seconds when the station saw it stopped; 0 while it runs
    long records = 0;
    long missing = 0;    // records absent inside the file (steps of the seconds column)
    long malformed = 0;  // data lines with the wrong cell count or a cell that is no number
    long markers = 0;    // cells holding a no-reading marker
    double lastSeconds = -1;
    int cells = -1;
    std::map<fs::path, std::uintmax_t> offsets;
    std::map<fs::path, std::string> partial;
};

void readLine(LogRun& run, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 3 || line[2] != '/' || line[0] == 'd') return;  // header lines
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        parts.push_back(line.substr(at, tab - at));
    parts.push_back(line.substr(at));
    ++run.records;
    if (run.cells < 0) run.cells = static_cast<int>(parts.size());
    bool bad = static_cast<int>(parts.size()) != run.cells || parts.size() < 4;
    for (std::size_t i = 2; !bad && i < parts.size(); ++i) {
        char* end = nullptr;
        const double v = std::strtod(parts[i].c_str(), &end);
        if (end == parts[i].c_str() || *end != '\0') bad = true;
        if (i >= 3 && v <= -999.0) ++run.markers;
    }
    if (bad) {
        ++run.malformed;
        return;
    }
    const double secs = std::atof(parts[2].c_str());
    if (run.lastSeconds >= 0) {
        const long steps = std::lround((secs - run.lastSeconds) / kRecordStep);
        if (steps > 1) run.missing += steps - 1;
    }
    run.lastSeconds = secs;
}

void readNew(LogRun& run, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(run.offsets[file]));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run.offsets[file] += chunk.size();
    std::string& rest = run.partial[file];
    rest += chunk;
    std::size_t at = 0;
    for (std::size_t nl; (nl = rest.find('\n', at)) != std::string::npos; at = nl + 1)
        readLine(run, rest.substr(at, nl - at));
    rest.erase(0, at);
}

struct Fault {
    std::string name;
    double fromMin;
    double forMin;
};

pid_t spawnStation(const std::string& self, const fs::path& out, const fs::path& logDir,
                   const fs::path& home) {
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                 "XDG_DATA_HOME=" + (home / "share").string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0 &&
            v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("DBUS_SESSION", 0) != 0)
            env.push_back(v);
    }
    std::vector<std::string> args{self, "--station", out.string(), logDir.string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (out / "station.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out / "station.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Fills the filesystem of `dir` with one file, to the last byte it takes.
void fillDisk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<char> block(1 << 20, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (std::size_t n = 4096; n >= 1; n /= 2) {
        while (::write(fd, block.data(), n) > 0) {
        }
    }
    ::close(fd);
}

int runMonitor(int argc, char** argv) {
    const double hours = std::atof(argv[1]);
    const fs::path out = fs::absolute(argc > 2 ? argv[2] : "soak-out");
    const double minute =
        getenv("SOAK_MINUTE_SECONDS") ? std::atof(getenv("SOAK_MINUTE_SECONDS")) : 60.0;
    const double totalMin = hours * 60.0 * 60.0 / minute;
    fs::create_directories(out);
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::string templ = "/tmp/termivox-soak.XXXXXX";
    const fs::path home = mkdtemp(templ.data());
    const fs::path data = home / "share" / "Termivox";
    fs::create_directories(data);

    // The log's own small filesystem: room for the whole run and then some.
    const fs::path logDir = out / "logfs";
    fs::create_directories(logDir);
    const long sizeMb = std::max(64L, static_cast<long>(hours * 60.0) + 32L);
    const std::string options = "size=" + std::to_string(sizeMb) + "m";
    const bool mounted = ::mount("tmpfs", logDir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted)
        std::printf("no tmpfs for the log (%s): the disk-full fault is skipped\n",
                    std::strerror(errno));

    std::vector<Sim> sims(kInstruments);
    std::ostringstream portMap;
    for (int i = 0; i < kInstruments; ++i) {
        std::string error;
        const std::string text = "type=17,channels=16,period=0.25,serial=SOAK-" +
                                 std::to_string(i + 1) + ",wave=" + std::to_string(40 + 10 * i) +
                                 ":15:" + std::to_string(60 + 7 * i);
        sims[i].profile = *tvx::InstrumentProfile::parse(text, error);
        sims[i].link = data / ("soak-com" + std::to_string(i + 1));
        if (!sims[i].plugIn()) return 1;
        portMap << "COM" << i + 1 << "=" << sims[i].link.string() << "\n";
    }
    std::ofstream(data / "ports.conf") << portMap.str();

    std::vector<Fault> faults;
    for (double m = 3; m + 0.5 < totalMin; m += 6) faults.push_back({"unplug 2", m, 0.5});
    for (double m = 2; m + 20.0 / 60 < totalMin; m += 4)
        faults.push_back({"garbage 1", m, 20.0 / 60});
    for (double m = 5; m + 2 < totalMin; m += 10) faults.push_back({"silent 3.5", m, 2});
    if (mounted) faults.push_back({"disk full", std::floor(totalMin / 2), 3});

    const pid_t station = spawnStation(self, out, logDir, home);
    std::printf(
        "soak: %.2f h, schedule minute %.0f s, station pid %d, 4 x 16 channels at 0.25 s a "
        "sweep, log every 0.1 s on %s (%s), trend at 0.1 s\n",
        hours, minute, station, logDir.c_str(), mounted ? options.c_str() : "no tmpfs");
    std::fflush(stdout);

    // The schedule starts with the first log run, after the start-up scan.
    const auto launched = std::chrono::steady_clock::now();
    while (!fs::exists(out / "station-events.txt") &&
           std::chrono::steady_clock::now() - launched < 10min) {
        if (waitpid(station, nullptr, WNOHANG) == station) {
            std::printf("STATION ENDED before its log started\n");
            return 1;
        }
        std::this_thread::sleep_for(200ms);
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::printf("log started %.1f s after the station (scan of 4 Instruments)\n",
                std::chrono::duration<double>(t0 - launched).count());

    std::ofstream csv(out / "soak.csv");
    csv << "minute,rss_kb,fds,threads,records_written,records_expected,missing_in_files,"
           "malformed_lines,marker_cells,log_runs,faults_this_minute\n";
    std::printf("%6s %9s %4s %7s %9s %9s %7s %9s %10s %4s  %s\n", "minute", "rss_kB", "fds",
                "threads", "written", "expected", "missing", "malformed", "markers", "runs",
                "faults");

    std::map<int, LogRun> runs;
    std::vector<std::pair<double, ProcSample>> samples;
    std::map<std::size_t, bool> active;
    std::string faultsThisMinute;
    int nextSample = 1;
    bool stationAlive = true;
    std::size_t eventsRead = 0;
    double quitAt = 1e300;  // epoch seconds when the station was asked to quit
    const auto readEvents = [&] {
        std::ifstream in(out / "station-events.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (; eventsRead < lines.size(); ++eventsRead) {
            std::istringstream words(lines[eventsRead]);
            std::string kind;
            int n = 0;
            double at = 0;
            words >> kind >> n >> at;
            if (kind == "start") runs[n].start = at;
            if (kind == "stopped") runs[n].stop = at;
        }
    };
    const auto sample = [&](double minuteNow) {
        readEvents();
        for (auto& [n, run] : runs) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(logDir)) {
                const std::string name = e.path().filename().string();
                const std::string base = "soak-" + std::to_string(n);
                if (name.rfind(base, 0) == 0 &&
                    (name[base.size()] == '.' || name[base.size()] == '_'))
                    files.push_back(e.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) readNew(run, f);
        }
        long written = 0, missing = 0, malformed = 0, markers = 0;
        double expected = 0;
        const double now = epochNow();
        for (const auto& [n, run] : runs) {
            written += run.records;
            missing += run.missing;
            malformed += run.malformed;
            markers += run.markers;
            const double end = run.stop > 0 ? run.stop : std::min(now, quitAt);
            if (run.start > 0) expected += std::floor((end - run.start) / kRecordStep);
        }
        const ProcSample p = stationAlive ? sampleProcess(station) : ProcSample{};
        if (stationAlive) samples.push_back({minuteNow, p});
        std::printf("%6.0f %9ld %4d %7d %9ld %9.0f %7ld %9ld %10ld %4zu  %s\n", minuteNow, p.rssKb,
                    p.fds, p.threads, written, expected, missing, malformed, markers, runs.size(),
                    faultsThisMinute.c_str());
        std::fflush(stdout);
        csv << minuteNow << "," << p.rssKb << "," << p.fds << "," << p.threads << "," << written
            << "," << expected << "," << missing << "," << malformed << "," << markers << ","
            << runs.size() << "," << faultsThisMinute << "\n";
        csv.flush();
        faultsThisMinute.clear();
    };

    while (true) {
        const double minuteNow =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / minute;
        if (minuteNow >= totalMin) break;
        int status = 0;
        if (stationAlive && waitpid(station, &status, WNOHANG) == station) {
            stationAlive = false;
            std::printf("STATION ENDED at minute %.2f: %s %d\n", minuteNow,
                        WIFSIGNALED(status) ? "signal" : "exit",
                        WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
            break;
        }
        for (std::size_t k = 0; k < faults.size(); ++k) {
            const Fault& f = faults[k];
            const bool on = minuteNow >= f.fromMin && minuteNow < f.fromMin + f.forMin;
            if (on == active[k]) continue;
            active[k] = on;
            if (!faultsThisMinute.empty()) faultsThisMinute += " ";
            faultsThisMinute += (on ? "+" : "-") + f.name;
            if (f.name == "unplug 2") {
                if (on)
                    sims[1].unplug();
                else
                    sims[1].plugIn();
            } else if (f.name == "garbage 1") {
                sims[0].pty->withEngine(
                    [on](tvx::SimInstrument& e) { e.faults().garbageRate = on ? 0.3 : 0.0; });
            } else if (f.name == "silent 3.5") {
                sims[2].pty->withEngine(
                    [on](tvx::SimInstrument& e) { e.faults().silent.set(4, on); });
            } else if (f.name == "disk full") {
                if (on) {
                    std::ofstream(out / "disk-full").put('1');
                    fillDisk(logDir / "filler");
                } else {
                    // The station goes on once statvfs shows the space back: a log started
                    // right after the unlink once still found the disk full.
                    fs::remove(logDir / "filler");
                    struct statvfs st {};
                    for (int w = 0; w < 100; ++w) {
                        if (statvfs(logDir.c_str(), &st) == 0 &&
                            st.f_bavail * st.f_frsize > (16u << 20))
                            break;
                        std::this_thread::sleep_for(50ms);
                    }
                    fs::remove(out / "disk-full");
                }
            }
        }
        if (minuteNow >= nextSample) {
            sample(nextSample);
            ++nextSample;
        }
        std::this_thread::sleep_for(200ms);
    }

    if (stationAlive) {
        quitAt = epochNow();
        kill(station, SIGTERM);
        int status = 0;
        waitpid(station, &status, 0);
        std::printf("station quit: %s %d\n", WIFSIGNALED(status) ? "signal" : "exit",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        stationAlive = false;
    }
    // The last records, after the log was closed; no process figures any more.
    faultsThisMinute = "end";
    sample(static_cast<double>(nextSample));
    for (const auto& [n, run] : runs) {
        for (const auto& [file, rest] : run.partial) {
            if (!rest.empty())
                std::printf("%s ends in %zu bytes without a line end\n", file.c_str(), rest.size());
        }
        std::printf(
            "log run %d: %ld records, %ld missing in the file, %ld malformed, start %.1f%s\n", n,
            run.records, run.missing, run.malformed, run.start,
            run.stop > 0
                ? (", stopped after " + std::to_string(run.stop - run.start) + " s").c_str()
                : "");
    }
    // Resident memory from minute 10 on (or from the first sample in a short run), against
    // the figure at that minute; descriptors and threads over the whole run.
    if (!samples.empty()) {
        std::size_t from = 0;
        while (from + 1 < samples.size() && samples[from].first < 10) ++from;
        const double base = static_cast<double>(samples[from].second.rssKb);
        long lo = samples[from].second.rssKb, hi = lo;
        int fdLo = samples[0].second.fds, fdHi = fdLo, thLo = samples[0].second.threads,
            thHi = thLo;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const ProcSample& p = samples[i].second;
            if (i >= from) {
                lo = std::min(lo, p.rssKb);
                hi = std::max(hi, p.rssKb);
            }
            fdLo = std::min(fdLo, p.fds);
            fdHi = std::max(fdHi, p.fds);
            thLo = std::min(thLo, p.threads);
            thHi = std::max(thHi, p.threads);
        }
        std::printf(
            "summary: resident memory from minute %.0f: %ld kB, then %ld..%ld kB (%+.1f %% .. "
            "%+.1f %%); descriptors %d..%d; threads %d..%d\n",
            samples[from].first, static_cast<long>(base), lo, hi, 100.0 * (lo - base) / base,
            100.0 * (hi - base) / base, fdLo, fdHi, thLo, thHi);
    }
    for (auto& s : sims) s.pty->stop();
    // Keep the log files beside the CSV, then release the small filesystem.
    if (mounted) {
        fs::create_directories(out / "logs");
        for (const auto& e : fs::directory_iterator(logDir))
            if (e.path().filename() != "filler")
                fs::copy(e.path(), out / "logs" / e.path().filename());
        ::umount(logDir.c_str());
    }
    fs::copy(home / "share" / "Termivox", out / "data",
             fs::copy_options::recursive | fs::copy_options::skip_symlinks);
    fs::remove_all(home);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--station") == 0) return runStation(argc, argv);
    if (argc < 2 || std::atof(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: soak_run HOURS [OUT_DIR]\n");
        return 2;
    }
    return runMonitor(argc, argv);
}
