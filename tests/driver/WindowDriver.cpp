// Loaded into the real program with LD_PRELOAD by the tests that run it from outside. It
// clicks, as a user would, the buttons named in TERMIVOX_DRIVER_PRESS (objectNames, or the
// text of a button without one, such as a message box's "OK"; comma-separated, in order, each
// once it is shown and enabled), and once every top-level window
// named in TERMIVOX_DRIVER_EXPECT is shown it writes "ready" to the file
// TERMIVOX_DRIVER_REPORT, so the test knows when to act. When TERMIVOX_DRIVER_START names a
// file, nothing is pressed before that file exists (the caller creates it once the program
// is where the presses should happen). These variables are the test's; the program itself
// reads none.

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
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            const bool named =
                button->objectName() == name ||
                (button->objectName().isEmpty() && QString(button->text()).remove(u'&') == name);
            if (named && button->isVisible() && button->isEnabled()) return button;
        }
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
    const QString start = qEnvironmentVariable("TERMIVOX_DRIVER_START");
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [=, next = qsizetype(0)]() mutable {
        if (!start.isEmpty() && !QFile::exists(start)) return;
        if (next < press.size()) {
            if (QAbstractButton* button = shownButton(press[next])) {
                ++next;
                // Clicked from the event loop, not from this timer: a click that opens a modal
                // window runs its loop, and the next press (its "OK") comes from this timer.
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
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
