// Loaded into the real program with LD_PRELOAD by the tests that run it from outside. It
// clicks, as a user would, the buttons named in TERMIVOX_DRIVER_PRESS (objectNames, or the
// text of a button without one, such as a message box's "OK"; comma-separated, in order, each
// once it is shown and enabled), and once every top-level window
// named in TERMIVOX_DRIVER_EXPECT is shown it writes "ready" to the file
// TERMIVOX_DRIVER_REPORT, so the test knows when to act. When TERMIVOX_DRIVER_START names a
// file, nothing is pressed before that file exists (the caller creates it once the program
// is where the presses should happen). These variables are the test's; the program itself
// reads none.
//
// It also stands in for the sound server and records what a screen reader is told:
// libcanberra's ca_context_play is answered here (nothing is played, as by a null sink) and
// each event id asked for is appended as a line to the file TERMIVOX_DRIVER_SOUNDS; with
// TERMIVOX_DRIVER_ANNOUNCEMENTS set, the accessible name of every alert that shows (an
// object of role "alert" as a screen reader gets it) is appended to that file.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void appendLine(const char* variable, const QByteArray& line) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Every 50 ms: an alert shown anew (role, name and showing as the accessibility interface
// gives them to a screen reader) is recorded once.
void watchAlerts() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [last = QString()]() mutable {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QWidget* w : top->findChildren<QWidget*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                if (a == nullptr || a->role() != QAccessible::AlertMessage) continue;
                const QString name = a->text(QAccessible::Name);
                if (a->state().invisible || name.isEmpty() || name == last) continue;
                last = name;
                appendLine("TERMIVOX_DRIVER_ANNOUNCEMENTS", name.toUtf8());
            }
        }
    });
    timer->start(50);
}

void startDriver() {
    if (!qEnvironmentVariableIsEmpty("TERMIVOX_DRIVER_ANNOUNCEMENTS")) watchAlerts();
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

// libcanberra's play call, answered as a null sink would: the event id is recorded.
extern "C" int ca_context_play(void* context, std::uint32_t id, ...);
extern "C" int ca_context_play(void*, std::uint32_t id, ...) {
    std::va_list args;
    va_start(args, id);
    // Properties as name and value texts, up to a null name.
    while (const char* name = va_arg(args, const char*)) {
        const char* value = va_arg(args, const char*);
        if (std::strcmp(name, "event.id") == 0 && value != nullptr)
            appendLine("TERMIVOX_DRIVER_SOUNDS", QByteArray(value));
    }
    va_end(args);
    return 0;
}
