// Loaded into the real program with LD_PRELOAD by the tests that run it from outside. It
// clicks, as a user would, the buttons named in TERMIVOX_DRIVER_PRESS (objectNames, comma-
// separated, in order, each once it is shown and enabled), and once every top-level window
// named in TERMIVOX_DRIVER_EXPECT is shown it writes "ready" to the file
// TERMIVOX_DRIVER_REPORT, so the test knows when to act. These variables are the test's;
// the program itself reads none.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

QAbstractButton* shownButton(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        auto* button = top->findChild<QAbstractButton*>(name);
        if (button != nullptr && button->isVisible() && button->isEnabled()) return button;
    }
    return nullptr;
}

bool windowShown(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible()) return true;
    }
    return false;
}

void startDriver() {
    const QString report = qEnvironmentVariable("TERMIVOX_DRIVER_REPORT");
    if (report.isEmpty()) return;
    const QStringList press =
        qEnvironmentVariable("TERMIVOX_DRIVER_PRESS").split(u',', Qt::SkipEmptyParts);
    const QStringList expect =
        qEnvironmentVariable("TERMIVOX_DRIVER_EXPECT").split(u',', Qt::SkipEmptyParts);
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [=, next = qsizetype(0)]() mutable {
        if (next < press.size()) {
            if (QAbstractButton* button = shownButton(press[next])) {
                button->click();
                ++next;
            }
            return;
        }
        for (const QString& name : expect) {
            if (!windowShown(name)) return;
        }
        QFile out(report);
        if (out.open(QIODevice::WriteOnly)) out.write("ready\n");
        timer->stop();
    });
    timer->start(100);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
