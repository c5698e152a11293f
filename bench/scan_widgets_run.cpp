// A timed run of the COM port scan against four simulated Instruments of 16 channels on
// pseudo-terminals (instrument-sim in a child process, so its work does not count):
//  1. how long ScanComPorts takes, from its start to its end;
//  2. the real main window (offscreen unless QT_QPA_PLATFORM says otherwise) with the scan
//     started from its scan button: the scan's length, and how long a call queued into the
//     user-interface thread waits before it runs while the scan goes on (a thread queues
//     one every 20 ms, as a screen reader's queries or the desktop's pings would arrive).

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "BenchSupport.h"
#include "app/widgets/MainWindow.h"

using namespace tvx::bench;
using Seconds = std::chrono::duration<double>;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string sim = simulatorPath(argv[0]);
    RunRig rig("scan");
    std::vector<std::string> four;
    for (int i = 1; i <= 4; ++i)
        four.push_back("type=17,channels=16,serial=SCAN16-" + std::to_string(i));
    const pid_t pid = startSimulator(sim, rig.folder, four);

    // 1. The scan on its own.
    {
        tvx::Application app(rig.platform(), rig.view);
        app.InitApplication();
        const auto start = std::chrono::steady_clock::now();
        const int found = app.ScanComPorts();
        const Seconds took = std::chrono::steady_clock::now() - start;
        std::printf(
            "ScanComPorts: %d Instruments, %d channels in %.2f s (fixed waits %.2f s "
            "over all ports)\n",
            found, app.station().records.table.TotalChannels, took.count(),
            Seconds(rig.clock.m_waits).count());
        app.DisconnectAll();
    }

    // 2. The scan button of the main window, with the user-interface thread probed.
    {
        tvx::MainWindow window;
        tvx::Application app(rig.platform(), window);
        tvx::ViewFeed views(app.station(), rig.clock, app);
        app.setViews(&views);
        window.setApplication(app, views);
        app.InitApplication();
        app.SetupMainPanel();
        window.show();
        QCoreApplication::processEvents();

        std::mutex waitsMutex;
        std::vector<double> waits;  // milliseconds
        std::atomic<bool> scanning{true};
        std::thread prober([&] {
            while (scanning) {
                const auto posted = std::chrono::steady_clock::now();
                QMetaObject::invokeMethod(
                    &window,
                    [&, posted] {
                        const double ms = std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - posted)
                                              .count();
                        std::lock_guard lock(waitsMutex);
                        waits.push_back(ms);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(20ms);
            }
        });

        const auto start = std::chrono::steady_clock::now();
        window.findChild<QAbstractButton*>("scanButton")->click();
        const Seconds clickReturned = std::chrono::steady_clock::now() - start;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!app.scanInProgress()) loop.quit();
        });
        poll.start(5);
        loop.exec();
        const Seconds took = std::chrono::steady_clock::now() - start;
        scanning = false;
        prober.join();
        QCoreApplication::processEvents();

        std::lock_guard lock(waitsMutex);
        std::printf(
            "scan button: %d Instruments, %d channels in %.2f s; the click returned after "
            "%.1f ms\n",
            app.station().records.table.InstrumentCount, app.station().records.table.TotalChannels, took.count(),
            clickReturned.count() * 1000.0);
        std::printf(
            "queued calls during the scan: %zu; wait median %.2f ms, 99th percentile "
            "%.2f ms, longest %.2f ms\n",
            waits.size(), percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0));
        app.DisconnectAll();
    }
    stopSimulator(pid, rig.folder);
    return 0;
}
