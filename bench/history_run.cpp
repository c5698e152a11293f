// A timed run of the station history: four Instruments of 16 channels for a simulated month
// (virtual time: the seconds are stamped, not waited for) written through the real store
// (HistoryWriter, WAL, synced commits), then the queries a user and a script make:
//   - the writing's CPU at 64 channels each second, measured over an hour written as the
//     station writes it (one synced transaction a second), in % of one core;
//   - the disk each tier takes per day (SQLite's dbstat);
//   - a day at 1 s and a year at 1 min shown in the review window (offscreen), with the
//     bytes their traces hold;
//   - `termivox --history-export` of a day at 1 s.
// The year's older eleven months are minute rows made by the store's own minute packing
// and inserted beside the month (writing eleven more months of seconds would only take
// longer and be pruned).
//
//   history_run [--days N] [--folder DIR]

#include <qcustomplot.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryCodec.h"
#include "history/HistoryConfig.h"
#include "history/HistoryReview.h"
#include "history/HistoryWriter.h"
#include "platform/HeadlessDialogs.h"
#include "review/widgets/ReviewWindow.h"

namespace {

using namespace tvx;
namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Plant-like readings: each channel a slow daily swing, a faster ripple and 0.01-degree noise.
void readingsAt(std::int64_t t, std::array<float, 64>& r) {
    for (int k = 0; k < 64; ++k) {
        const double day = std::sin(2 * M_PI * double(t % 86400) / 86400.0 + k * 0.3);
        const double ripple = std::sin(2 * M_PI * double(t % 600) / 600.0 + k);
        const double noise = double((t * 2654435761u + std::uint64_t(k) * 40503u) % 7) - 3.0;
        r[static_cast<std::size_t>(k)] =
            static_cast<float>(std::round((40.0 + k + 15.0 * day + 0.8 * ripple) * 100.0 + noise) / 100.0);
    }
}

std::int64_t tableBytes(const std::string& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sum(pgsize) FROM dbstat WHERE name=?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    std::int64_t bytes = 0;
    if (sqlite3_step(s) == SQLITE_ROW) bytes = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return bytes;
}

double showInWindow(const std::string& path, std::int64_t from, std::int64_t to, const char* what) {
    HeadlessDialogs dialogs;
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto review = HistoryReview::open(path, from, to, {}, error);
    if (!review) {
        std::printf("%s: %s\n", what, error.c_str());
        return -1;
    }
    const double loaded = secondsSince(t0);
    const std::size_t rows = review->rowCount();
    const std::size_t traceBytes = review->traceBytes();
    const char* tier = review->loadedTier() == HistoryTier::Second ? "1 s" : "1 min";
    ReviewWindow window(std::move(review), dialogs);
    window.resize(1280, 780);
    window.show();
    window.refreshNow();
    window.plot()->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    const double shown = secondsSince(t0);
    std::printf("%-28s %8zu rows at %-5s read %.3f s, shown %.3f s, traces %.1f MB\n", what, rows,
                tier, loaded, shown, double(traceBytes) / 1048576.0);
    // Zooming in to an hour of the last day loads the seconds there.
    const auto z0 = std::chrono::steady_clock::now();
    const double mid = double(to - from) - 43200;
    window.setVisibleRange(mid - 1800, mid + 1800);
    window.refreshNow();
    while (window.log().loading()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        window.refreshNow();
    }
    window.plot()->replot(QCustomPlot::rpImmediateRefresh);
    std::printf("%-28s zoom to 1 h: %.3f s, now %zu rows at %s\n", "", secondsSince(z0),
                window.log().rowCount(),
                static_cast<const HistoryReview&>(window.log()).loadedTier() == HistoryTier::Second
                    ? "1 s"
                    : "1 min");
    return shown;
}

}  // namespace

int main(int argc, char* argv[]) {
    int days = 31;
    std::string folder;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--days") == 0) days = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--folder") == 0) folder = argv[++i];
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool own = folder.empty();
    if (own) {
        char name[] = "/tmp/history-run-XXXXXX";
        folder = ::mkdtemp(name);
    }
    const std::string dataFolder = folder + "/Termivox/";
    fs::create_directories(dataFolder);
    const std::string path = dataFolder + kHistoryStoreFileName;
    fs::remove(path);
    const std::int64_t end = 1799020800;  // 2027-01-04T00:00Z
    const std::int64_t start = end - std::int64_t{days} * 86400;
    std::int64_t virtualNow = start;
    HistoryWriter writer(path, [](const std::string& s) { std::printf("event: %s\n", s.c_str()); },
                         [&virtualNow] { return virtualNow * 1000; });
    if (!writer.open()) return 1;
    std::vector<int> feed(64);
    std::vector<ChannelIdentity> ids;
    for (int k = 0; k < 64; ++k) {
        feed[static_cast<std::size_t>(k)] = k;
        ids.push_back({k + 1, k / 16 + 1, "Merrow 871", "RUN-" + std::to_string(k / 16 + 1),
                       k % 16 + 1, "Winding " + std::to_string(k + 1), 0});
    }
    writer.setLayout(feed, ids);
    std::array<float, 64> r{};

    // The first hour as the station writes it: one synced transaction a second.
    const auto h0 = std::chrono::steady_clock::now();
    const double c0 = threadCpuSeconds();
    for (int i = 0; i < 3600; ++i, ++virtualNow) {
        readingsAt(virtualNow, r);
        writer.addSecond(virtualNow, r);
        if (writer.commit() != HistoryWriter::Result::Ok) return 1;
    }
    const double hourCpu = threadCpuSeconds() - c0;
    std::printf("writing, one commit a second: %.1f us CPU per second of 64 channels = %.4f %% "
                "of a core (wall %.1f s for 3600 commits)\n",
                hourCpu / 3600 * 1e6, hourCpu / 3600 * 100, secondsSince(h0));

    // The rest of the month, in transactions of ten minutes.
    const auto m0 = std::chrono::steady_clock::now();
    const double mc0 = threadCpuSeconds();
    std::int64_t written = 0;
    for (; virtualNow < end; ++virtualNow, ++written) {
        readingsAt(virtualNow, r);
        writer.addSecond(virtualNow, r);
        if (written % 600 == 599 && writer.commit() != HistoryWriter::Result::Ok) return 1;
    }
    if (writer.commit() != HistoryWriter::Result::Ok) return 1;
    writer.checkpoint();
    const double monthCpu = threadCpuSeconds() - mc0;
    std::printf("writing the rest of %d days (%lld s): %.1f s wall, %.1f us CPU per second\n", days,
                static_cast<long long>(written), secondsSince(m0), monthCpu / double(written) * 1e6);

    // Eleven more months of minutes before the month, packed as the store packs them.
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO minute(t, layout, data) VALUES(?, 1, ?)", -1, &s, nullptr);
        MinuteAccumulator m;
        const std::int64_t yearStart = end - 366 * 86400;
        for (std::int64_t t = yearStart; t < start; t += 60) {
            m.reset(64);
            for (int sec = 0; sec < 60; ++sec) {
                if (sec % 10 == 0) readingsAt(t + sec, r);
                m.add(sec, r);
            }
            const std::string blob = m.encode();
            sqlite3_bind_int64(s, 1, t);
            sqlite3_bind_blob(s, 2, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::int64_t secondBytes = tableBytes(path, "second");
    const std::int64_t minuteBytes = tableBytes(path, "minute");
    std::printf("disk: recent tier %.2f MB per day (%d days), long tier %.3f MB per day (366 days); "
                "store %.1f MB\n",
                double(secondBytes) / days / 1048576.0, days, double(minuteBytes) / 366 / 1048576.0,
                double(fs::file_size(path)) / 1048576.0);

    showInWindow(path, end - 86400, end, "a day");
    showInWindow(path, end - 366 * 86400, end, "a year");

    // The command-line export of a day at 1 s, as a script runs it.
    const std::string out = folder + "/day.csv";
    const std::string command = "XDG_DATA_HOME='" + folder + "' TZ=UTC '" TERMIVOX_PATH
                                "' --history-export --from 2027-01-03T00:00Z --to "
                                "2027-01-04T00:00Z > '" + out + "'";
    const auto e0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double exportTime = secondsSince(e0);
    std::printf("--history-export of a day at 1 s: %.3f s, exit %d, %.1f MB of CSV\n", exportTime,
                WEXITSTATUS(rc), double(fs::file_size(out)) / 1048576.0);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak RSS of this run: %ld MB\n", u.ru_maxrss / 1024);
    if (own) fs::remove_all(folder);
    return 0;
}
