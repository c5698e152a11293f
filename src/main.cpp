// Termivox: monitors fibre-optic temperature Instruments on RS-232 ports.
//
// The entry point builds the platform objects, the main window and the application
// core, runs the start sequence (settings and event log, splash panel, main panel) and
// the event loop. The program ends through QuitApplication only: from the quit button
// or menu, the window's close button, or SIGINT/SIGTERM (which asks nothing).

#include <QApplication>
#include <QIcon>
#include <chrono>

#include "app/Application.h"
#include "app/Settings.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/QtBusyCursor.h"
#include "app/widgets/QtDialogs.h"
#include "app/widgets/SplashPanel.h"
#include "platform/PortMap.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

namespace {
constexpr std::chrono::milliseconds kSplashTime{2000};
}

int main(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Termivox"));
    QApplication::setApplicationVersion(QStringLiteral("1.72"));
    QGuiApplication::setDesktopFileName(QStringLiteral("termivox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/termivox.png")));
    // Closing the splash panel, the last window at that moment, must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    tvx::SystemClock clock;
    // The port map needs the data folder, known once the settings are loaded.
    tvx::TermiosPortProvider ports{tvx::PortMap{}};
    tvx::QtDialogs dialogs;
    tvx::QtBusyCursor cursor;
    tvx::MainWindow window;
    dialogs.setParentWidget(&window);
    tvx::Application app(tvx::Platform{clock, ports, dialogs, cursor, &tvx::defaultSharedFolder},
                         window);
    window.setApplication(app);

    window.watchQuitSignals();

    app.settings.setLogTargetPath(std::string());
    app.InitApplication();
    // Each scan looks again at the port map of the data folder (and at the devices present).
    ports.setDataFolderSource([&app] { return app.settings.DataFolder; });

    tvx::SplashPanel splash;
    cursor.setBusy(true);
    QObject::connect(&splash, &tvx::SplashPanel::finished, &window, [&] {
        if (window.isQuitting()) return;
        window.show();
        app.SetupMainPanel();
        // The busy cursor stays on: the start-up scan of the first tick ends it.
        window.startTickTimer();
    });
    splash.showFor(kSplashTime);

    return QApplication::exec();
}
