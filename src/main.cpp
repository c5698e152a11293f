// Termivox: monitors fibre-optic temperature Instruments on RS-232 ports.
//
// The entry point builds the platform objects, the main window and the application
// core, runs the start sequence (settings and event log, splash panel, main panel) and
// the event loop. The program ends through QuitApplication only: from the quit button
// or menu, the window's close button, or SIGINT/SIGTERM (which asks nothing). SIGPIPE is
// ignored: a closed pipe or socket is a write error handled where it happens.
//
// `termivox --headless` runs a station without a screen: no window and no dialog, the
// start-up scan, Acquisition, the data log configured in the settings file and the
// publishing; event-log lines go to standard output.
//
// Both are one StationAssembly; SIGHUP makes either read publishing.conf, alarms.conf,
// scada.conf, history.conf and station.conf again.
//
// `termivox --history-export --from T --to T [--resolution 1s|1min] [--channels LIST]` prints
// the station history as CSV and ends; it only reads the store, so a station may run.
//
// `termivox --review FILE...` shows logged files in review windows only: no port is
// touched and the program ends when the last review window closes.

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QPointer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "alarms/AlarmCenter.h"
#include "alarms/AlarmLinePrinter.h"
#include "alarms/AlarmSound.h"
#include "alarms/CanberraSoundPlayer.h"
#include "alarms/DesktopNotifier.h"
#include "alarms/SessionUser.h"
#include "alarms/widgets/AlarmAnnouncer.h"
#include "alarms/widgets/AlarmButton.h"
#include "alarms/widgets/AlarmWindow.h"
#include "app/Application.h"
#include "app/HeadlessStation.h"
#include "app/HeadlessView.h"
#include "app/widgets/AccessibleInterfaces.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/QtBusyCursor.h"
#include "app/widgets/QtDialogs.h"
#include "app/widgets/SplashPanel.h"
#include "app/widgets/UnixSignalWatcher.h"
#include "console/SerialConsole.h"
#include "history/HistoryConfig.h"
#include "history/HistoryExport.h"
#include "history/HistoryReader.h"
#include "history/widgets/HistoryOpener.h"
#include "hotplug/widgets/DeviceNote.h"
#include "office/UnoSheetTableSource.h"
#include "office/UnoSpreadsheetClient.h"
#include "platform/HeadlessDialogs.h"
#include "platform/PortMap.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"
#include "publish/KeychainSecretStore.h"
#include "publish/PasswordFileSecretStore.h"
#include "publish/StationPublisher.h"
#include "publish/widgets/PublishingDialog.h"
#include "review/widgets/ReviewOpener.h"
#include "scada/widgets/ScadaDialog.h"
#include "station/StationAssembly.h"

namespace {

constexpr std::chrono::milliseconds kSplashTime{2000};
// At the end, queued alarm and event messages and "offline" get this long to go out.
constexpr std::chrono::milliseconds kPublishFlushTime{3000};

constexpr const char* kUsage =
    "Usage: termivox [--headless | --review FILE... | --history-export --from TIME --to TIME\n"
    "                [--resolution 1s|1min] [--channels LIST]]\n"
    "\n"
    "Monitors fibre-optic temperature Instruments on RS-232 ports.\n"
    "\n"
    "  --headless  run without a window: scan the ports, acquire, run the data log set in\n"
    "              the settings file and publish as publishing.conf says; event-log lines\n"
    "              go to standard output; SIGINT or SIGTERM quits in order; the broker\n"
    "              password is read from the file named by TERMIVOX_MQTT_PASSWORD_FILE or\n"
    "              the systemd credential mqtt-password (mode 0600 or stricter); with no\n"
    "              Instrument it scans again when a serial device appears and every\n"
    "              rescan_interval seconds of station.conf ([station], default 60);\n"
    "              the SCADA server (Modbus TCP) runs as scada.conf says;\n"
    "              SIGHUP reads publishing.conf, alarms.conf, scada.conf, history.conf\n"
    "              and station.conf again\n"
    "  --review FILE...\n"
    "              show logged files (.tem text logs, .xls/.xlsx workbook logs) in review\n"
    "              windows, without touching any port; the files of one run given together\n"
    "              are joined in order\n"
    "  --history-export --from TIME --to TIME [--resolution 1s|1min] [--channels LIST]\n"
    "              print the station history (history.sqlite in the data folder) from TIME\n"
    "              up to, not including, TIME as CSV on standard output, also while a\n"
    "              station runs: a line per second (1s, the default) or per minute (1min:\n"
    "              mean, _min and _max columns); TIME is local, 2027-01-04T02:00[:SS], or\n"
    "              with an offset (Z, +01:00); LIST is channels and ranges, e.g. 1-8,12;\n"
    "              exit status 2 on bad arguments, 1 when the history cannot be read\n"
    "  --version   show the program's version\n"
    "  --help      show this text\n"
    "\n"
    "The data folder is $XDG_DATA_HOME/Termivox/ (normally ~/.local/share/Termivox/).\n"
    "The spreadsheet log needs LibreOffice Calc (Debian package libreoffice-calc).\n";

bool hasArgument(int argc, char* argv[], const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Termivox"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMIVOX_VERSION));
}

// The spreadsheet log's LibreOffice: a profile of its own in the data folder (known once
// the station has loaded its settings), with a window unless `headless`
// (TERMIVOX_SHEET_HEADLESS=1, or the headless station).
tvx::UnoSpreadsheetClient::Options spreadsheetOptions(tvx::StationAssembly* const& station,
                                                      bool headless) {
    tvx::UnoSpreadsheetClient::Options o;
    o.profileFolder = [&station] {
        return station != nullptr ? station->station().settings.DataFolder + "calc-profile"
                                  : std::string();
    };
    o.headless = headless;
    return o;
}

// The review's LibreOffice for workbook logs: a profile of its own beside the log's.
tvx::UnoSheetTableSource::Options reviewSheetOptions(std::function<std::string()> dataFolder,
                                                     std::function<std::string()> officePath) {
    tvx::UnoSheetTableSource::Options o;
    o.profileFolder = [dataFolder] {
        const std::string folder = dataFolder();
        return folder.empty() ? std::string() : folder + "review-profile";
    };
    if (officePath) {
        const std::string path = officePath();
        if (!path.empty()) o.officePath = path;
    }
    return o;
}

// The arguments after --review, up to the next option.
std::vector<std::string> reviewArguments(int argc, char* argv[]) {
    std::vector<std::string> files;
    bool in = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--review") {
            in = true;
        } else if (in && a.rfind("--", 0) == 0) {
            in = false;
        } else if (in) {
            files.push_back(a);
        }
    }
    return files;
}

int runReview(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("termivox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/termivox.png")));
    QApplication::setQuitOnLastWindowClosed(false);
    tvx::installAccessibleInterfaces();
    const std::vector<std::string> files = reviewArguments(argc, argv);
    if (files.empty()) {
        std::fputs("termivox: --review needs at least one file\n", stderr);
        return 2;
    }
    tvx::QtDialogs dialogs;
    const auto dataFolder = [] { return tvx::defaultSharedFolder().value_or(std::string()); };
    tvx::UnoSheetTableSource sheets(reviewSheetOptions(dataFolder, {}));
    tvx::ReviewOpener reviews(dialogs, {dataFolder, &sheets, nullptr});
    QObject::connect(&reviews, &tvx::ReviewOpener::idle, &qtApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    tvx::UnixSignalWatcher quitSignals;
    QObject::connect(&quitSignals, &tvx::UnixSignalWatcher::signalled, &qtApp,
                     &QCoreApplication::quit);
    reviews.openFiles(files);
    return QApplication::exec();
}

int runHistoryExport(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<tvx::HistoryExportRequest> request =
        tvx::parseHistoryExportArguments(args, error);
    if (!request) {
        std::fprintf(stderr, "termivox: %s\n", error.c_str());
        return 2;
    }
    QCoreApplication qtApp(argc, argv);
    nameApplication();
    const std::optional<std::string> folder = tvx::defaultSharedFolder();
    if (!folder) {
        std::fputs("termivox: the data folder cannot be found\n", stderr);
        return 1;
    }
    const std::string path = *folder + tvx::kHistoryStoreFileName;
    tvx::HistoryReader reader;
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "termivox: no station history has been recorded yet (%s)\n",
                     path.c_str());
        return 1;
    }
    if (!reader.open(path)) {
        std::fprintf(stderr, "termivox: the station history %s cannot be read: %s\n", path.c_str(),
                     reader.errorText().c_str());
        return 1;
    }
    if (tvx::writeHistoryCsv(reader, *request, stdout, error) < 0) {
        std::fprintf(stderr, "termivox: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int runHeadless(int argc, char* argv[]) {
    QCoreApplication qtApp(argc, argv);
    nameApplication();

    tvx::SystemClock clock;
    tvx::TermiosPortProvider ports{tvx::PortMap{}};
    tvx::HeadlessDialogs dialogs;
    tvx::NoBusyCursor cursor;
    tvx::HeadlessView view;
    tvx::StationAssembly* assembly = nullptr;
    tvx::UnoSpreadsheetClient sheetClient(spreadsheetOptions(assembly, true));
    // No desktop, no secret store to ask: the password comes from a file only its owner
    // may read, named by the environment or given as a systemd credential.
    tvx::KeychainSecretStore desktopSecrets;
    tvx::PasswordFileSecretStore secrets(desktopSecrets, std::getenv(tvx::kPasswordFileVariable),
                                         std::getenv("CREDENTIALS_DIRECTORY"));
    // No view window, but the status line still tells of the drawn channels' alarms. Adapters
    // plugged in later and Instruments powered later are found by themselves.
    tvx::StationAssembly station(tvx::StationAssembly::Parts{
        tvx::Platform{clock, ports, dialogs, cursor, &tvx::defaultSharedFolder}, ports, view,
        &sheetClient, secrets, tvx::sessionUserName(), true});
    assembly = &station;
    tvx::Application& app = station.core();
    tvx::HeadlessStation headless(app, station.dataLog());
    // Alarm events print beside the event-log lines.
    tvx::AlarmLinePrinter alarmLines(
        [&view](const std::string& line) { view.appendEventLog(line); });
    station.alarms().addListener(&alarmLines);

    tvx::UnixSignalWatcher unixSignals({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&unixSignals, &tvx::UnixSignalWatcher::signalled, &qtApp, [&](int number) {
        if (number == SIGHUP) {
            if (!view.isQuitting()) station.reloadPlantConfiguration();
            return;
        }
        if (!view.isQuitting()) headless.quit();
    });

    station.loadConfiguration();
    station.showMainPanel();
    headless.start();

    const int rc = QCoreApplication::exec();
    station.alarms().removeListener(&alarmLines);
    station.shutdown(kPublishFlushTime);
    if (station.publisher().config().enabled)
        std::fprintf(stderr, "termivox: %s\n", station.publisher().summary().c_str());
    return rc;
}

// The window's side of the alarms: the list window, the main window's button, the screen
// readers' announcement, the desktop notifications and the sound. The widgets go before the
// center they show.
class WindowAlarms {
  public:
    WindowAlarms(tvx::AlarmCenter& alarms, tvx::Clock& clock, tvx::MainWindow& window,
                 tvx::EventLog& eventLog)
        : m_alarms(alarms),
          m_clock(clock),
          m_window(window),
          m_problem([&eventLog](const std::string& text) { eventLog.LogSystemEvent(text); }),
          m_notifier(alarms, clock, QDBusConnection::sessionBus(), m_problem),
          m_sound(alarms, m_soundPlayer, m_problem) {
        m_button = new tvx::AlarmButton(alarms, clock);
        m_announcer = new tvx::AlarmAnnouncer(alarms, clock);
        window.addAlarmControls(m_button, m_announcer);
        QObject::connect(m_button, &QPushButton::clicked, &window, [this] { openList(); });
        QObject::connect(&window, &tvx::MainWindow::alarmsRequested, &window,
                         [this] { openList(); });
        QObject::connect(&m_notifier, &tvx::DesktopNotifier::listRequested, &window,
                         [this] { openList(); });
    }
    ~WindowAlarms() {
        delete m_list;
        delete m_announcer;
        delete m_button;
    }
    WindowAlarms(const WindowAlarms&) = delete;
    WindowAlarms& operator=(const WindowAlarms&) = delete;

  private:
    void openList() {
        if (m_list == nullptr) m_list = new tvx::AlarmWindow(m_alarms, m_clock, &m_window);
        m_list->show();
        m_list->raise();
        m_list->activateWindow();
    }

    tvx::AlarmCenter& m_alarms;
    tvx::Clock& m_clock;
    tvx::MainWindow& m_window;
    std::function<void(const std::string&)> m_problem;
    QPointer<tvx::AlarmButton> m_button;
    QPointer<tvx::AlarmAnnouncer> m_announcer;
    QPointer<tvx::AlarmWindow> m_list;
    tvx::DesktopNotifier m_notifier;
    tvx::CanberraSoundPlayer m_soundPlayer;
    tvx::AlarmSound m_sound;
};

// The unit of the Instrument with this serial number among those found, -1 when none is.
int reviewUnitOf(const tvx::InstrumentRecords& records, const std::string& serial) {
    for (int slot = 0; slot < records.table.InstrumentCount && slot < tvx::kMaxInstruments;
         ++slot) {
        const tvx::DeviceEEprom& e = records.eeprom[slot];
        if (tvx::fixedText(e.SerialNumber, sizeof e.SerialNumber) == serial) return e.Unit;
    }
    return -1;
}

// Logged data, reviewed from the window: File > Open data log... and files dropped on it.
class WindowReviews {
  public:
    WindowReviews(tvx::Station& station, tvx::Dialogs& dialogs, tvx::MainWindow& window)
        : m_sheets(reviewSheetOptions(
              [&station] { return station.settings.DataFolder; },
              [&station] { return std::string(station.settings.record.SheetProgramPath); })),
          m_reviews(dialogs,
                    {[&station] { return station.settings.DataFolder; }, &m_sheets, &window,
                     [&station](const std::string& serial) {
                         return reviewUnitOf(station.records, serial);
                     }}) {
        QObject::connect(&window, &tvx::MainWindow::openDataLogRequested, &m_reviews,
                         &tvx::ReviewOpener::openWithDialog);
        QObject::connect(&window, &tvx::MainWindow::dataLogsDropped, &m_reviews,
                         [this](const QStringList& paths) {
                             std::vector<std::string> files;
                             for (const QString& p : paths) files.push_back(p.toStdString());
                             m_reviews.openFiles(files);
                         });
    }

  private:
    tvx::UnoSheetTableSource m_sheets;
    tvx::ReviewOpener m_reviews;
};

// The program with its window: the splash panel, then the main window.
int runWindow(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("termivox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/termivox.png")));
    // Closing the splash panel, the last window at that moment, must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    tvx::installAccessibleInterfaces();

    tvx::SystemClock clock;
    // The port map needs the data folder, known once the settings are loaded.
    tvx::TermiosPortProvider ports{tvx::PortMap{}};
    tvx::QtDialogs dialogs;
    tvx::QtBusyCursor cursor;
    tvx::MainWindow window;
    dialogs.setParentWidget(&window);
    tvx::StationAssembly* assembly = nullptr;
    tvx::UnoSpreadsheetClient sheetClient(
        spreadsheetOptions(assembly, qEnvironmentVariableIntValue("TERMIVOX_SHEET_HEADLESS") == 1));
    tvx::KeychainSecretStore secrets;
    // A serial device plugged in later: an event line, and the offer of a scan.
    QPointer<tvx::DeviceNote> deviceNote;
    tvx::StationAssembly station(tvx::StationAssembly::Parts{
        tvx::Platform{clock, ports, dialogs, cursor, &tvx::defaultSharedFolder}, ports, window,
        &sheetClient, secrets, tvx::sessionUserName(), false,
        [&deviceNote](const std::string& path, int com) {
            if (deviceNote != nullptr) deviceNote->offer(path, com);
        }});
    assembly = &station;
    tvx::Application& app = station.core();
    window.setApplication(app, station.views());
    window.setDataLog(station.dataLog());
    // The console talks on the core's ports: the core tells it when to let go of them. It
    // goes before the core, ending its exchange before the ports close.
    tvx::SerialConsole console(app.station(), app, app.comPorts(), clock, dialogs);
    app.portUsers().add(console);
    window.setConsole(console);
    QObject::connect(&window, &tvx::MainWindow::publishingRequested, &window, [&] {
        tvx::PublishingDialog::open(station.publisher(), secrets, app.station().settings.DataFolder,
                                    &window);
    });
    QObject::connect(&window, &tvx::MainWindow::scadaServerRequested, &window, [&] {
        tvx::ScadaDialog::open(station.scada(), app.station().settings.DataFolder, &window);
    });
    QObject::connect(&window, &tvx::MainWindow::configurationReloadRequested, &window,
                     [&station] { station.reloadPlantConfiguration(); });

    WindowReviews reviews(app.station(), dialogs, window);
    // File > Station history...: what the station kept, up to its last second.
    tvx::HistoryOpener history(
        dialogs, {[&app] { return app.station().settings.DataFolder; },
                  [&clock] { return clock.wallClockMs(); },
                  [&station] { station.history().flush(std::chrono::milliseconds(200)); }, &window});
    QObject::connect(&window, &tvx::MainWindow::stationHistoryRequested, &history,
                     &tvx::HistoryOpener::openWithDialog);
    WindowAlarms alarms(station.alarms(), clock, window, app.station().eventLog);

    deviceNote = new tvx::DeviceNote(app, &window);

    window.watchQuitSignals();
    station.loadConfiguration();

    tvx::SplashPanel splash;
    cursor.setBusy(true);
    QObject::connect(&splash, &tvx::SplashPanel::finished, &window, [&] {
        if (window.isQuitting()) return;
        window.show();
        station.showMainPanel();
        // The busy cursor stays on: the start-up scan of the first tick ends it.
        window.startTickTimer();
    });
    splash.showFor(kSplashTime);

    const int rc = QApplication::exec();
    // The last alarm and event messages may take a moment to go out: not behind a window
    // that no longer answers.
    window.hide();
    station.shutdown(kPublishFlushTime);
    return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A reader that goes away (`termivox --headless | head`) or a broker that closes its
    // socket must give a write error (EPIPE), not end the program with unsaved files.
    std::signal(SIGPIPE, SIG_IGN);
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        std::printf("termivox %s\n", TERMIVOX_VERSION);
        return 0;
    }
    if (hasArgument(argc, argv, "--history-export")) return runHistoryExport(argc, argv);
    if (hasArgument(argc, argv, "--headless")) return runHeadless(argc, argv);
    if (hasArgument(argc, argv, "--review")) return runReview(argc, argv);

    return runWindow(argc, argv);
}
