// A timed run of a station that is killed and restarted, as systemd restarts it after a
// crash: the real program (termivox --headless) logs four simulated Instruments of 16
// channels (instrument-sim, a process of its own, so its Instruments stream on when the
// program dies) to a text log every 0.1 s, and is killed with SIGKILL at a random moment,
// during Acquisition or (every fifth cycle) just after SIGTERM, while it quits; then it is
// started again.
//
// For each cycle it prints the Instruments the restart found, the time from the start to
// Acquisition (the last "Acquisition started" line), and for a kill during Acquisition the
// records lost: the logging intervals between the last record on disk and the kill. At the
// end: damaged files (a settings or Instrument file of the wrong size, a log line that is
// not whole), and the figures over all cycles.
//
// Arguments: cycles (default 100), seconds of Acquisition before the kill at most
// (default 5), random seed (default: from the system).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "model/Records.h"
#include "model/Settings.h"

using namespace tvx::bench;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double kInterval = 0.1;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

double wallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

pid_t spawnStation(const std::string& exe, const std::string& home, const std::string& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("HOME=") || v.starts_with("XDG_DATA_HOME=") ||
            v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = exe;
    std::string headless = "--headless";
    char* argv[] = {program.data(), headless.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Figures {
    std::vector<double> values;
    void print(const char* what, const char* unit) {
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("%-36s no figure\n", what);
            return;
        }
        std::printf("%-36s min %.2f%s, median %.2f%s, max %.2f%s (%zu)\n", what, values.front(), unit,
                    values[values.size() / 2], unit, values.back(), unit, values.size());
    }
};

// One run's data lines as they lie in the text log.
struct RunLines {
    std::vector<double> seconds;  // the seconds column
    double startLow = -1e18;      // the wall time of the run's first record lies in
    double startHigh = 1e18;      // [startLow, startHigh)
};

// Splits the text log into runs (a header block each) and checks every line. Returns the
// number of lines that are not whole.
int readLog(const std::string& text, int channels, std::vector<RunLines>& runs) {
    int bad = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.back() != '\r') {
            if (!line.empty() || !in.eof()) ++bad;
            continue;
        }
        line.pop_back();
        if (line == "Harrowell Corporation") {
            runs.emplace_back();
            continue;
        }
        if (line.size() < 20 || line[2] != '/' || line[0] == 'd') continue;
        if (std::count(line.begin(), line.end(), '\t') != 2 + channels || runs.empty()) {
            ++bad;
            continue;
        }
        std::tm tm{};
        double secs = 0.0;
        if (std::sscanf(line.c_str(), "%d/%d/%d\t%d:%d:%d\t%lf", &tm.tm_mday, &tm.tm_mon,
                        &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &secs) != 7) {
            ++bad;
            continue;
        }
        tm.tm_mon -= 1;
        tm.tm_year -= 1900;
        tm.tm_isdst = -1;
        const double wall = static_cast<double>(std::mktime(&tm));
        RunLines& run = runs.back();
        run.seconds.push_back(secs);
        run.startLow = std::max(run.startLow, wall - secs);
        run.startHigh = std::min(run.startHigh, wall + 1.0 - secs);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const double most = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 5.0;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.3, most);

    const fs::path build = fs::path(argv[0]).parent_path() / "..";
    const std::string termivox = (build / "termivox").string();
    std::string templ = "/tmp/termivox-crash.XXXXXX";
    const std::string home = mkdtemp(templ.data());
    const std::string folder = home + "/.local/share/Termivox/";
    fs::create_directories(folder);
    const std::string logPath = folder + "crash.tem";
    {
        tvx::ScriptedDialogs dialogs;
        tvx::Settings settings(dialogs, [&] { return std::optional(folder); });
        settings.LoadSettings();
        settings.record.LogInterval = static_cast<float>(kInterval);
        settings.setLogTargetPath(logPath);
        if (settings.SaveSettings() != 0) {
            std::fprintf(stderr, "crash_run: cannot write the settings in %s\n", folder.c_str());
            return 1;
        }
    }
    const auto settingsSize = fs::file_size(folder + "Termivox153.dat");
    std::vector<std::string> profiles;
    for (int i = 1; i <= 4; ++i)
        profiles.push_back("type=17,channels=16,serial=CRASH-" + std::to_string(i) + ",temp=" +
                           std::to_string(20 + i));
    const pid_t sim = startSimulator(simulatorPath(argv[0]), folder, profiles);
    if (sim <= 0) {
        std::fprintf(stderr, "crash_run: instrument-sim did not start\n");
        return 1;
    }
    std::printf("crash_run: %d cycles, 4 Instruments x 16 channels, logging every %.1f s, kill "
                "within %.1f s of Acquisition, seed %u\n",
                cycles, kInterval, most, seed);

    Figures toAcquisition;
    Figures lost;
    int allFound = 0;
    int damaged = 0;
    int restarts = 0;
    // Per run in the log: the wall time of its kill during Acquisition, 0 for another end.
    std::vector<double> kills;
    std::vector<int> runOfCycle;
    for (int cycle = 1; cycle <= cycles + 1; ++cycle) {
        const bool last = cycle == cycles + 1;  // ends in order, to read the log back
        const std::string out = home + "/run.out";
        const auto started = SteadyClock::now();
        const pid_t pid = spawnStation(termivox, home, out);
        if (pid <= 0) {
            std::fprintf(stderr, "crash_run: termivox did not start\n");
            break;
        }
        std::optional<double> acquisition;
        bool logging = false;
        for (int i = 0; i < 1200 && !logging; ++i) {  // 60 s at most
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string text = fileText(out);
            if (!acquisition && occurrences(text, "Acquisition started") >= 4)
                acquisition = std::chrono::duration<double>(SteadyClock::now() - started).count();
            logging = text.find("Logging started") != std::string::npos;
            if (text.find("END OF SCAN") != std::string::npos &&
                text.find("Acquisition started") == std::string::npos &&
                occurrences(text, "Found") == 0 && i > 100)
                break;
        }
        const std::string text = fileText(out);
        const int found = occurrences(text, ":Found ");
        const int stopped = occurrences(text, "Temperature stream stopped");
        if (cycle > 1) {
            ++restarts;
            if (found == 4) ++allFound;
            if (acquisition) toAcquisition.values.push_back(*acquisition);
        }
        if (logging) runOfCycle.push_back(cycle);
        const bool duringQuit = cycle % 5 == 0;
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        double killedAt = 0.0;
        if (last) {
            kill(pid, SIGTERM);
        } else if (duringQuit) {
            kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::duration<double>(moment(random) / 20.0));
            kill(pid, SIGKILL);
        } else {
            killedAt = wallNow();
            kill(pid, SIGKILL);
        }
        waitpid(pid, nullptr, 0);
        if (logging) kills.push_back(killedAt);

        // What a restart would find on disk.
        std::vector<std::string> bad;
        std::error_code ec;
        if (fs::file_size(folder + "Termivox153.dat", ec) != settingsSize) bad.push_back("settings");
        for (int i = 1; i <= 4; ++i) {
            const std::string file = folder + "CRASH-" + std::to_string(i);
            if (fs::exists(file) && fs::file_size(file, ec) != sizeof(tvx::DevFile))
                bad.push_back("CRASH-" + std::to_string(i));
        }
        damaged += static_cast<int>(bad.size());
        std::printf("cycle %3d: found %d (%d streams stopped), Acquisition after %s, %s%s%s\n",
                    cycle, found, stopped,
                    acquisition ? (std::to_string(*acquisition).substr(0, 5) + " s").c_str() : "-",
                    last ? "quit" : (duringQuit ? "killed while quitting" : "killed in Acquisition"),
                    bad.empty() ? "" : ", damaged:", [&] {
                        std::string all;
                        for (const auto& b : bad) all += " " + b;
                        return all;
                    }().c_str());
        std::fflush(stdout);
    }

    // The records lost at each kill during Acquisition.
    std::vector<RunLines> runs;
    const int badLines = readLog(fileText(logPath), 64, runs);
    damaged += badLines;
    std::printf("log: %zu runs, %d lines not whole\n", runs.size(), badLines);
    // The run's start is known from its lines to within the width of [startLow, startHigh):
    // a second boundary between two records pins it to one interval; a run shorter than a
    // second may leave it wider. Each kill gets the records lost for the latest and the
    // earliest start its lines allow.
    Figures lostLeast;
    for (std::size_t i = 0; i < runs.size() && i < kills.size(); ++i) {
        if (kills[i] == 0.0 || runs[i].seconds.empty()) continue;
        const double last = runs[i].seconds.back();
        const double least = std::max(0.0, std::floor((kills[i] - runs[i].startHigh - last) / kInterval));
        const double most = std::max(0.0, std::floor((kills[i] - runs[i].startLow - last) / kInterval));
        std::printf("kill %2zu: %zu records on disk, lost %.0f to %.0f\n", i + 1,
                    runs[i].seconds.size(), least, most);
        lostLeast.values.push_back(least);
        lost.values.push_back(most);
    }

    stopSimulator(sim, folder);
    std::printf("restarts that found all four Instruments: %d of %d\n", allFound, restarts);
    toAcquisition.print("time from a restart to Acquisition", " s");
    lostLeast.print("records lost per kill, at least", "");
    lost.print("records lost per kill, at most", "");
    std::printf("damaged files: %d\n", damaged);
    fs::remove_all(home);
    return allFound == restarts && damaged == 0 ? 0 : 2;
}
