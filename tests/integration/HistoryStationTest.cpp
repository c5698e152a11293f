// The station history in the real program (termivox --headless) against instrument-sim,
// with no data log: a SIGKILL loses at most the last two seconds, the export prints every
// second before it with the simulator's temperatures, a full disk (a small tmpfs, as root)
// pauses the history and it resumes when space is back, and the export refuses bad
// arguments with status 2. The store is read by the sqlite3 program while the station runs.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TempDir.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The sqlite3 program's answer to `sql` on the store (read-only), trimmed; "" on failure.
std::string sqliteAnswer(const fs::path& store, const std::string& sql) {
    // The path and `sql` stand in single quotes for the shell, so neither may hold a single quote
    // itself. Error messages are dropped, so a store that does not exist yet just answers "".
    const std::string command =
        "sqlite3 -readonly '" + store.string() + "' '" + sql + "' 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// An empty answer counts as 0, so a test can poll before the station has made the store or its
// table.
long secondsStored(const fs::path& store) {
    const std::string a = sqliteAnswer(store, "SELECT count(*) FROM second");
    return a.empty() ? 0 : std::stol(a);
}

// Gives a test its own home folder, one simulator and up to two stations that share `dataFolder`.
// Tests start the simulator before a station, then poll the store or the station's output rather
// than sleep for a fixed time.
class HistoryStationTest : public ::testing::Test {
  protected:
    HistoryStationTest() : dataFolder(home.path() / ".local/share/Termivox") {}
    void TearDown() override {
        // A test can leave at any failed ASSERT, so a station may still be running here or may
        // never have started. Both are killed and waited for before the unmount below.
        for (test::ChildProcess* p : {&station, &restarted}) {
            if (p->pid() > 0) p->signal(SIGKILL);
            (void)p->wait(5s);
        }
        if (sim.pid() > 0) sim.signal(SIGTERM);
        (void)sim.wait(5s);
        // MNT_DETACH takes the mount out of the tree even while something still has a file open on
        // it.
        for (const std::string& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    }

    void startSimulator() {
        fs::create_directories(dataFolder);
        // The kill test expects this setup as text: three channel columns, and 31.25 in each. That
        // value is exact in binary, so no rounding shows in the export.
        ASSERT_TRUE(sim.start({INSTRUMENT_SIM_PATH, "--data-folder", dataFolder.string(),
                               "--instrument", "type=17,channels=3,serial=HIST-1,temp=31.25"},
                              {}, (home.path() / "sim.out").string(),
                              (home.path() / "sim.err").string()));
        // Waits up to 5 s (100 times 50 ms), so that ports.conf is in place before a station is
        // started.
        for (int i = 0; i < 100 && !fs::exists(dataFolder / "ports.conf"); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(dataFolder / "ports.conf"));
    }
    // The station and the export get the same folders, so both work on the same store. With TZ=UTC
    // a time without an offset means the same as one from isoUtc.
    std::vector<std::string> environment() const {
        return {"HOME=" + home.path().string(),
                "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "TZ=UTC"};
    }
    // `out` is a file name inside `home`; the error output goes beside it with ".err" added.
    // Without `which` the process is `station`.
    void startStation(const std::string& out, test::ChildProcess* which = nullptr) {
        ASSERT_TRUE((which != nullptr ? *which : station)
                        .start({TERMIVOX_PATH, "--headless"}, environment(),
                               (home.path() / out).string(),
                               (home.path() / (out + ".err")).string()));
    }
    // Waits until the store holds more than `count` seconds.
    bool waitForSeconds(long count, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The comparison is strict: a count of 12 needs a 13th row.
            if (secondsStored(store()) > count) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    // Searches the whole file each time, so text printed before the call matches at once.
    bool waitForText(const std::string& file, const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (test::fileText(home.path() / file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    fs::path store() const { return dataFolder / "history.sqlite"; }
    // `termivox --history-export ARGS...`: its exit status, its output and its messages.
    int exportHistory(const std::vector<std::string>& args, std::string& out, std::string& err) {
        test::ChildProcess p;
        std::vector<std::string> all = {TERMIVOX_PATH, "--history-export"};
        all.insert(all.end(), args.begin(), args.end());
        const fs::path o = home.path() / "export.csv";
        const fs::path e = home.path() / "export.err";
        EXPECT_TRUE(p.start(all, environment(), o.string(), e.string()));
        const std::optional<int> rc = p.wait(30s);
        out = test::fileText(o);
        err = test::fileText(e);
        // An export still running after 30 s gives -1, which matches neither status the tests
        // expect.
        return rc.value_or(-1);
    }

    // Must stay above `dataFolder`, which the constructor builds from it: members are initialized
    // in the order of declaration.
    test::TempDir home;
    fs::path dataFolder;
    test::ChildProcess sim;
    test::ChildProcess station;
    test::ChildProcess restarted;
    // Mount points for TearDown to detach, added once the mount has succeeded.
    std::vector<std::string> mounts;
};

// Always 25 characters for a four-digit year: 0 gives "1970-01-01T00:00:00+00:00". The first 19
// are the time without its offset; the tests rely on both lengths.
std::string isoUtc(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return text;
}

TEST_F(HistoryStationTest, aKilledStationKeepsEverySecondButTheLastTwoAndTheExportPrintsThem) {
    startSimulator();
    startStation("run1.out");
    // The first seconds may hold no reading yet: the streams start a few seconds in.
    ASSERT_TRUE(waitForSeconds(12, 60s)) << test::fileText(home.path() / "run1.out");
    // Read while the station writes: the sqlite3 program sees the last commit.
    EXPECT_EQ(sqliteAnswer(store(), "PRAGMA journal_mode"), "wal");
    // Taken before the signal, so the seconds checked later cannot run past the kill.
    const std::int64_t killedAt = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    station.signal(SIGKILL);
    ASSERT_EQ(station.wait(10s), std::optional(128 + SIGKILL));

    // Started again and quit in order.
    const long before = secondsStored(store());
    startStation("run2.out", &restarted);
    // At least four new rows show that the second run goes on in the store the killed one left.
    ASSERT_TRUE(waitForSeconds(before + 3, 60s)) << test::fileText(home.path() / "run2.out");
    restarted.signal(SIGTERM);
    ASSERT_EQ(restarted.wait(20s), std::optional(0))
        << test::fileText(home.path() / "run2.out.err");

    const std::int64_t first = std::stoll(sqliteAnswer(store(), "SELECT min(t) FROM second"));
    std::string out, err;
    // The range ends an hour after the kill, so rows of the second run may be in the output too.
    ASSERT_EQ(exportHistory({"--from", isoUtc(first).substr(0, 19), "--to",
                             isoUtc(killedAt + 3600).substr(0, 19)},
                            out, err),
              0)
        << err;
    std::stringstream lines(out);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "time,CH 1 (°C),CH 2 (°C),CH 3 (°C)");
    std::set<std::string> withReadings;
    std::string firstReading;
    for (std::string line; std::getline(lines, line);) {
        // The first 25 characters are the time, the rest the cells. A row with an empty cell does
        // not count as a reading.
        if (line.size() > 25 && line.substr(25) == ",31.25,31.25,31.25") {
            withReadings.insert(line.substr(0, 25));
            if (firstReading.empty()) firstReading = line.substr(0, 25);
        }
    }
    // This has to stop the test: with an empty `firstReading` the search for its second below
    // would never end.
    ASSERT_FALSE(firstReading.empty()) << out;
    // From the first reading to two seconds before the kill, not one second is missing.
    std::int64_t t = first;
    while (isoUtc(t) != firstReading) ++t;
    int checked = 0;
    for (; t <= killedAt - 2; ++t, ++checked)
        EXPECT_TRUE(withReadings.count(isoUtc(t))) << isoUtc(t) << " is missing\n" << out;
    // Without this count the test would pass even if the loop above had checked no second at all.
    EXPECT_GE(checked, 5) << out.substr(0, 2000);
}

TEST_F(HistoryStationTest, badExportArgumentsEndWithStatusTwoAndAMessage) {
    std::string out, err;
    EXPECT_EQ(exportHistory({"--from", "yesterday", "--to", "2027-01-04T04:00"}, out, err), 2);
    EXPECT_NE(err.find("--from \"yesterday\" is not a time"), std::string::npos) << err;
    // Both times are valid here, which leaves the resolution as the reason for the refusal.
    EXPECT_EQ(exportHistory(
                  {"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--resolution", "1h"},
                  out, err),
              2);
    EXPECT_NE(err.find("neither 1s nor 1min"), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
}

TEST_F(HistoryStationTest, aFullDiskPausesTheHistoryWhichResumesWhenSpaceIsBack) {
    const fs::path share = home.path() / ".local/share";
    fs::create_directories(share);
    // Mounted before the simulator starts, because `dataFolder` is made inside it; a later mount
    // would hide that folder.
    if (::mount("tmpfs", share.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
    mounts.push_back(share.string());
    startSimulator();
    // full.out lies in `home`, outside the tmpfs, so the station can still report the pause when
    // the disk is full.
    startStation("full.out");
    ASSERT_TRUE(waitForSeconds(3, 60s)) << test::fileText(home.path() / "full.out");

    // Fill the disk to its last byte.
    {
        std::FILE* filler = std::fopen((share / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::string block(65536, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
        std::FILE* crumbs = std::fopen((share / "crumbs").c_str(), "wb");
        if (crumbs != nullptr) {
            // Blocks of 64 KiB can leave a smaller gap, filled here byte by byte. The flush sends
            // each byte to the file at once, so the first one that does not fit ends the loop.
            while (std::fputc('c', crumbs) != EOF && std::fflush(crumbs) == 0) {
            }
            std::fclose(crumbs);
        }
    }
    ASSERT_TRUE(waitForText("full.out", "Station history paused: the disk is full", 60s))
        << test::fileText(home.path() / "full.out");
    // An empty result from a wait of 0 ms means the process has not ended.
    EXPECT_FALSE(station.wait(0ms).has_value()) << "the station goes on";

    fs::remove(share / "filler");
    fs::remove(share / "crumbs");
    ASSERT_TRUE(waitForText("full.out", "Station history resumed", 60s))
        << test::fileText(home.path() / "full.out");
    const long resumed = secondsStored(store());
    ASSERT_TRUE(waitForSeconds(resumed + 2, 30s));
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(20s), std::optional(0));
    const std::string log = test::fileText(home.path() / "full.out");
    std::size_t paused = 0;
    for (std::size_t at = 0; (at = log.find("Station history paused", at)) != std::string::npos;
         ++at)
        ++paused;
    // One pause, one message: it is not repeated for the seconds that pass while the disk stays
    // full.
    EXPECT_EQ(paused, 1u) << log;
}

}  // namespace
}  // namespace tvx
