// The tests with the real LibreOffice, headless, with HOME and XDG_DATA_HOME in a temporary
// folder. They share one office profile, and a Qt event loop carries the notifications.
//
// Every office is a child of this program. A watchdog ends them and the program when the
// tests take far too long, and the program fails when an office is still running at its
// end: no office may outlive the tests (a leftover one would hold the test runner).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Below the test runner's own limit for this program, so the offices are ended first.
constexpr std::chrono::seconds kWatchdog{540};

// The children of this program that still run (zombies not counted).
std::vector<pid_t> runningChildren() {
    std::vector<pid_t> found;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[0] != "Z" && rest[1] == self.toLatin1()) found.push_back(pid);
    }
    return found;
}

void endChildren(const std::vector<pid_t>& children) {
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    std::thread([] {
        std::this_thread::sleep_for(kWatchdog);
        std::fprintf(stderr, "The spreadsheet tests did not finish in %lld s: offices ended\n",
                     static_cast<long long>(kWatchdog.count()));
        endChildren(runningChildren());
        std::_Exit(3);
    }).detach();

    int result = RUN_ALL_TESTS();
    const std::vector<pid_t> left = runningChildren();
    if (!left.empty()) {
        std::fprintf(stderr, "%zu office process(es) still running after the tests:", left.size());
        for (pid_t pid : left) std::fprintf(stderr, " %d", static_cast<int>(pid));
        std::fprintf(stderr, "\n");
        endChildren(left);
        result = 1;
    }
    return result;
}
