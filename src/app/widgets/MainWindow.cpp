/*
 * Builds the main window, with its menus and three columns, and joins it to the program's core.
 * User actions go out as calls on the Application, the data log, the view feed or the console, or
 * as signals. The core answers through the set, refresh and append methods, which write to the
 * widgets. The constructor creates the widgets; setApplication and setConsole attach the core
 * objects later, so handlers such as onAbout test their pointer first. What may be pressed is
 * worked out in one place from the stored mode controls and the scanning flag. The menu, the
 * window's close button and quit signals lead to QuitApplication, and quitEventLoop then marks the
 * window as quitting and ends the event loop.
 */
#include "app/widgets/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Application.h"
#include "app/widgets/AcquisitionButton.h"
#include "app/widgets/HelpFile.h"
#include "app/widgets/HelpWindow.h"
#include "app/widgets/InstrumentButton.h"
#include "app/widgets/LedButton.h"
#include "app/widgets/PortExclusionPanel.h"
#include "app/widgets/SetupPanel.h"
#include "app/widgets/TransferProgressDialog.h"
#include "app/widgets/UnixSignalWatcher.h"
#include "console/widgets/ConsoleHost.h"
#include "graph/ViewFeed.h"
#include "graph/widgets/ViewManager.h"
#include "logging/DataLogRun.h"
#include "widgets/NamedWidget.h"
#include "widgets/PeriodSpinBox.h"
#include "widgets/ReadableColors.h"
#include "widgets/ValueLabel.h"

namespace tvx {

namespace {

// A signalled quit waits for a modal window's own event loop to end: every 50 ms, for at
// most 3 s.
constexpr int kQuitSignalRetryMs = 50;
// 60 waits of 50 ms make the 3 s; the timers may fire a little late, so this is a lower bound in
// practice.
constexpr int kQuitSignalWaits = 60;

// The view buttons stand two in a row.
constexpr int kViewButtonColumns = 2;

// The Instrument buttons' column, and the side panel's least and greatest width.
constexpr int kLeftColumnWidth = 150;
constexpr int kSidePanelMinimumWidth = 250;
// What a window manager's title bar and frame may take of the screen's height.
constexpr int kFrameAllowance = 40;
constexpr QSize kFirstSize(1280, 800);
constexpr int kSidePanelMaximumWidth = 560;

// A view's menu shortcut: Ctrl and its key in the views' table.
QKeySequence viewShortcut(const ViewDescription& view) {
    // The cast works because Qt's key codes for capital letters and digits equal their Latin-1
    // codes: 'A' is 0x41, and so is Qt::Key_A. The table must therefore hold capitals; a small
    // letter would name no such key. The view buttons' tooltips print the same character.
    return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(view.shortcutKey));
}

// Creates an action owned by `parent`, with an object name by which it can be found. An empty
// shortcut leaves the action without a key. The caller still has to add it to a menu and connect
// it.
QAction* namedAction(QObject* parent, const char* objectName, const QString& text,
                     const QKeySequence& shortcut = {}) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(objectName));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    // A title bar holds one line: the product name and the version go side by side.
    setWindowTitle(QString::fromStdString(Application::mainTitle()).replace(u'\n', " - "));

    // The menus come before the columns, so code that runs while they are built must not touch a
    // column's widget: the side panel, its button and the status line do not exist yet.
    buildMenus();

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(8);
    columns->addWidget(buildLeftColumn());
    // The setup area and the side panel share what the window gives them, two parts to
    // one; the side panel can be collapsed (Views > Side panel, F9) to give the readings room.
    columns->addWidget(buildCentre(), 2);
    columns->addWidget(buildRightColumn(), 1);
    setCentralWidget(central);

    // Only the interval is set here. startTickTimer starts the ticks and quitEventLoop stops them,
    // so the core gets no tick while the window is still being put together.
    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] {
        if (m_app != nullptr) m_app->Timer100msTick();
    });

    // These calls must follow the menus and the columns, since setModeControls reaches
    // applyEnabledControls, which walks menu actions and column widgets alike. They give the
    // window a defined look, configuration lamp on and text log chosen, until the core reports its
    // own state.
    setStateControls(true, false, false);
    setModeControls(ModeControls{});
    setSpreadsheetSwitches(LogFormat::Text);
    resize(kFirstSize);
}

void MainWindow::showOnScreen() {
    // The first size, or, on a screen smaller than that, maximised: title bar and all
    // within the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available geometry leaves out desktop panels and task bars. The first size needs
        // 1280 by 800 + 40 = 840 of it: a 1366 x 768 screen is too low, so the window starts
        // maximised there. Without a primary screen the first size is used unchecked.
        const QSize room = screen->availableGeometry().size();
        if (room.width() < kFirstSize.width() ||
            room.height() < kFirstSize.height() + kFrameAllowance) {
            showMaximized();
            return;
        }
    }
    show();
}

// The menu action and the button in the left column both end here, so the check mark, the button's
// text and its accessible name stay in step with the panel. The blocker keeps setChecked from
// emitting toggled, which would call this method again.
void MainWindow::setSidePanelShown(bool shown) {
    m_sidePanel->setVisible(shown);
    const QSignalBlocker block(m_actSidePanel);
    m_actSidePanel->setChecked(shown);
    m_sidePanelButton->setText(shown ? tr("Hide side panel") : tr("Show side panel"));
    m_sidePanelButton->setAccessibleName(m_sidePanelButton->text());
}

bool MainWindow::sidePanelShown() const {
    // Asks for the panel's own hidden state and not for isVisible(), which is also false while the
    // main window itself is not on the screen; the button would then take an expanded panel for a
    // collapsed one.
    return !m_sidePanel->isHidden();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    // The program has no documents of its own: the File menu opens logged data for review.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_actOpenDataLog = namedAction(this, "actionOpenDataLog", tr("&Open data log..."),
                                   QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addAction(m_actOpenDataLog);
    connect(m_actOpenDataLog, &QAction::triggered, this, &MainWindow::openDataLogRequested);
    QAction* history = namedAction(this, "actionStationHistory", tr("Station &history..."),
                                   QKeySequence(Qt::CTRL | Qt::Key_H));
    file->addAction(history);
    connect(history, &QAction::triggered, this, &MainWindow::stationHistoryRequested);
    // Qt sends drag and drop events only to widgets that accept drops, so dragEnterEvent and
    // dropEvent depend on this call.
    setAcceptDrops(true);

    QMenu* instruments = menuBar()->addMenu(tr("&Instruments"));
    m_actScan = namedAction(this, "actionScan", tr("&Scan for Instruments"), Qt::Key_F5);
    m_actExcludePorts = namedAction(this, "actionExcludePorts", tr("&Exclude ports..."));
    m_actSaveConfiguration =
        namedAction(this, "actionSaveConfiguration", tr("Sa&ve configuration file"));
    m_actResetConfiguration =
        namedAction(this, "actionResetConfiguration", tr("&Reset configuration file"));
    m_actDisconnect = namedAction(this, "actionDisconnectAll", tr("&Disconnect all"));
    m_actQuit = namedAction(this, "actionQuit", tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    instruments->addAction(m_actScan);
    instruments->addAction(m_actExcludePorts);
    instruments->addSeparator();
    instruments->addAction(m_actSaveConfiguration);
    instruments->addAction(m_actResetConfiguration);
    instruments->addSeparator();
    // The selected Instrument's files, as the setup view's buttons.
    m_actUploadRelays =
        namedAction(this, "actionUploadRelayConditions", tr("&Upload relay conditions..."));
    m_actDownloadRelays =
        namedAction(this, "actionDownloadRelayConditions", tr("Download relay &conditions..."));
    m_actDownloadLog =
        namedAction(this, "actionDownloadTemperatureLog", tr("Download temperature &log..."));
    instruments->addAction(m_actUploadRelays);
    instruments->addAction(m_actDownloadRelays);
    instruments->addAction(m_actDownloadLog);
    instruments->addSeparator();
    instruments->addAction(m_actDisconnect);
    instruments->addSeparator();
    instruments->addAction(m_actQuit);

    QMenu* views = menuBar()->addMenu(tr("&Views"));
    // One table drives the menu entries here and the buttons in buildRightColumn. Both are stored
    // under viewIndex(kind), so the same index means the same view in the two arrays. The lambda
    // copies the kind and keeps no reference to the loop variable.
    for (const ViewDescription& v : kViews) {
        QAction* action = namedAction(this, v.actionName, tr(v.name), viewShortcut(v));
        views->addAction(action);
        connect(action, &QAction::triggered, this, [this, kind = v.kind] { onOpenView(kind); });
        m_actViews[viewIndex(v.kind)] = action;
    }

    views->addSeparator();
    m_actSidePanel = namedAction(this, "actionSidePanel", tr("&Side panel"), Qt::Key_F9);
    m_actSidePanel->setCheckable(true);
    // Set before toggled is connected below: the slot, setSidePanelShown, uses the side panel and
    // its button, which are built only after the menus.
    m_actSidePanel->setChecked(true);
    m_actSidePanel->setToolTip(tr("Show or hide the mode, data log, views and event log (F9)"));
    views->addAction(m_actSidePanel);
    connect(m_actSidePanel, &QAction::toggled, this, &MainWindow::setSidePanelShown);

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    m_actConsole =
        namedAction(this, "actionConsole", tr("&Console"), QKeySequence(Qt::CTRL | Qt::Key_K));
    tools->addAction(m_actConsole);
    m_actPublishing = namedAction(this, "actionPublishing", tr("&Publishing..."));
    tools->addAction(m_actPublishing);
    connect(m_actPublishing, &QAction::triggered, this, &MainWindow::publishingRequested);
    m_actScadaServer = namedAction(this, "actionScadaServer", tr("&SCADA server..."));
    tools->addAction(m_actScadaServer);
    connect(m_actScadaServer, &QAction::triggered, this, &MainWindow::scadaServerRequested);
    m_actAlarms = namedAction(this, "actionAlarms", tr("&Alarms..."),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    tools->addAction(m_actAlarms);
    connect(m_actAlarms, &QAction::triggered, this, &MainWindow::alarmsRequested);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    m_actHelp = namedAction(this, "actionHelp", tr("&Help"), QKeySequence::HelpContents);
    m_actAbout = namedAction(this, "actionAbout", tr("About"));
    help->addAction(m_actHelp);
    help->addAction(m_actAbout);

    connect(m_actScan, &QAction::triggered, this, [this] { callApp(&Application::MenuFndInst); });
    connect(m_actExcludePorts, &QAction::triggered, this,
            [this] { callApp(&Application::MenuExcludePort); });
    connect(m_actSaveConfiguration, &QAction::triggered, this,
            [this] { callApp(&Application::MenuSaveInst); });
    connect(m_actResetConfiguration, &QAction::triggered, this,
            [this] { callApp(&Application::MenuRstInst); });
    connect(m_actDisconnect, &QAction::triggered, this,
            [this] { callApp(&Application::MenuDisconnect); });
    // The transfers are reached through an object of the Application, so these three actions test
    // m_app themselves. Before setApplication has run they do nothing.
    connect(m_actUploadRelays, &QAction::triggered, this, [this] {
        if (m_app != nullptr) m_app->transfers().UploadKSVRelayConditionFile();
    });
    connect(m_actDownloadRelays, &QAction::triggered, this, [this] {
        if (m_app != nullptr) m_app->transfers().DownloadKSVRelayConditionFile();
    });
    connect(m_actDownloadLog, &QAction::triggered, this, [this] {
        if (m_app != nullptr) m_app->transfers().DownloadKSVTemperatureLogFile();
    });
    connect(m_actQuit, &QAction::triggered, this, &MainWindow::onQuit);
    connect(m_actConsole, &QAction::triggered, this, [this] {
        if (m_console != nullptr) m_console->MenuOpenConsole();
    });
    connect(m_actHelp, &QAction::triggered, this, &MainWindow::onDisplayHelp);
    connect(m_actAbout, &QAction::triggered, this, &MainWindow::onAbout);
}

// Puts two widgets made elsewhere into the finished columns: the button right under Refresh, the
// banner above the status line. The layouts are not kept as members, so each is found through a
// neighbour's parent; if that layout is not a QVBoxLayout, the widget is not placed. After
// setParent the column owns the widget and deletes it.
void MainWindow::addAlarmControls(QWidget* button, QWidget* banner) {
    if (auto* column = qobject_cast<QVBoxLayout*>(m_scanButton->parentWidget()->layout())) {
        button->setParent(m_scanButton->parentWidget());
        column->insertWidget(column->indexOf(m_scanButton) + 1, button);
        // Tab order follows the order in which widgets join the window, not their place in a
        // layout. The button comes late, so without this line Tab would reach it far from Refresh.
        QWidget::setTabOrder(m_scanButton, button);
    }
    if (auto* centre = qobject_cast<QVBoxLayout*>(m_statusLine->parentWidget()->layout())) {
        banner->setParent(m_statusLine->parentWidget());
        // Inserting at the status line's own index pushes that line down by one, which leaves the
        // banner directly above it.
        centre->insertWidget(centre->indexOf(m_statusLine), banner);
    }
}

QWidget* MainWindow::buildLeftColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* instruments = new QGroupBox(tr("Instruments"), column);
    auto* instrumentsLayout = new QVBoxLayout(instruments);
    for (int i = 0; i < 4; ++i) {
        const QString label = tr("Instrument %1").arg(i + 1);
        // Names and labels count from 1, the core's slots from 0: "instrumentButton1" calls
        // ChangeDevice with 0, "instrumentButton4" with 3. The lambda takes i by value, because
        // the loop variable is gone when the click comes.
        const QByteArray objectName = "instrumentButton" + QByteArray::number(i + 1);
        auto* button = named(new InstrumentButton(label, instruments), objectName.constData(),
                             label, tr("Show the setup of Instrument %1").arg(i + 1));
        instrumentsLayout->addWidget(button);
        connect(button, &QPushButton::clicked, this,
                [this, i] { callApp(&Application::ChangeDevice, i); });
        m_instrumentButtons[i] = button;
    }
    layout->addWidget(instruments);

    m_acquisitionButton = named(
        new AcquisitionButton(tr("Acquire"), column), "acquisitionButton", tr("Start acquisition"),
        tr("Start acquisition and show the readings of every Instrument (F6)"));
    m_acquisitionButton->setShortcut(Qt::Key_F6);
    m_acquisitionButton->setMinimumHeight(48);
    // The acquisition view is chosen by the same core call as an Instrument slot, with
    // kAcquisitionView in the slot's place.
    connect(m_acquisitionButton, &QPushButton::clicked, this,
            [this] { callApp(&Application::ChangeDevice, kAcquisitionView); });
    layout->addWidget(m_acquisitionButton);

    // The tooltip names F5, but the key belongs to the menu's scan action alone. Giving it to this
    // button as well would make the shortcut ambiguous, and Qt would then run neither. The same
    // holds for Ctrl+K and Ctrl+Q on the Console and Quit buttons below.
    m_scanButton = named(new QPushButton(tr("Refresh"), column), "scanButton", tr("Refresh"),
                         tr("Scan the COM ports for Instruments (F5)"));
    m_scanButton->setMinimumHeight(34);
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { callApp(&Application::FindDevice); });
    layout->addWidget(m_scanButton);

    layout->addStretch(1);

    m_sidePanelButton = named(new QPushButton(tr("Hide side panel"), column), "sidePanelButton",
                              tr("Hide side panel"),
                              tr("Show or hide the mode, data log, views and event log (F9)"));
    connect(m_sidePanelButton, &QPushButton::clicked, this,
            [this] { setSidePanelShown(!sidePanelShown()); });
    layout->addWidget(m_sidePanelButton);

    m_consoleButton = named(new QPushButton(tr("Console"), column), "consoleButton", tr("Console"),
                            tr("Open the serial console (Ctrl+K)"));
    m_consoleButton->setMinimumHeight(34);
    connect(m_consoleButton, &QPushButton::clicked, this, &MainWindow::onOpenConsole);
    layout->addWidget(m_consoleButton);

    m_quitButton = named(new QPushButton(tr("Quit"), column), "quitButton", tr("Quit"),
                         tr("Save the settings and Instrument files, then end the program "
                            "(Ctrl+Q)"));
    m_quitButton->setMinimumHeight(34);
    connect(m_quitButton, &QPushButton::clicked, this, &MainWindow::onQuit);
    layout->addWidget(m_quitButton);

    column->setFixedWidth(kLeftColumnWidth);
    return column;
}

QWidget* MainWindow::buildCentre() {
    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Named by what it shows: a screen reader announces each new status.
    m_statusLine = new ValueLabel(tr("Status"), ValueLabel::Name::ShownText, centre);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setAccessibleDescription(tr("Status line"));
    m_statusLine->setFrameShape(QFrame::StyledPanel);
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_statusLine->setFocusPolicy(Qt::StrongFocus);
    m_statusLine->setMinimumHeight(44);
    // A long status (a scan's progress over four Instruments) wraps instead of widening
    // the window.
    m_statusLine->setWordWrap(true);
    m_statusLine->setContentsMargins(10, 4, 10, 4);
    // A label does not paint its background by default. Without this the Window colour that
    // applyStatusLineColors sets would not show.
    m_statusLine->setAutoFillBackground(true);
    applyStatusLineColors();
    QFont statusFont = m_statusLine->font();
    statusFont.setPointSizeF(statusFont.pointSizeF() * 1.35);
    statusFont.setBold(true);
    m_statusLine->setFont(statusFont);
    layout->addWidget(m_statusLine);

    // In a small window the setup view scrolls; the acquisition table always fits, its
    // settings columns giving way to the readings.
    auto* setupScroll = named(new QScrollArea(centre), "setupArea", tr("Setup area"));
    // The panel is stretched to fill the area and scrolls only when the area falls below the
    // panel's minimum size. Without it the panel would keep its own size, whatever room the window
    // has.
    setupScroll->setWidgetResizable(true);
    setupScroll->setFrameShape(QFrame::NoFrame);
    setupScroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls inside
    m_setup = new SetupPanel(setupScroll);
    setupScroll->setWidget(m_setup);
    layout->addWidget(setupScroll, 1);

    return centre;
}

QWidget* MainWindow::buildRightColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* state = new QGroupBox(tr("Mode"), column);
    auto* stateLayout = new QVBoxLayout(state);
    m_configurationState =
        named(new LedButton(tr("Configuration"), state), "configurationState", tr("Configuration"),
              tr("On while the Instruments are being set up"));
    m_configurationState->setOnColor(QColor(0xf0, 0xb4, 0x29));
    m_acquisitionState = named(new LedButton(tr("Acquisition"), state), "acquisitionState",
                               tr("Acquisition - Start logging"),
                               tr("On while acquiring; click to start logging (Ctrl+L)"));
    m_acquisitionState->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_loggingState =
        named(new LedButton(tr("Logging"), state), "loggingState", tr("Logging - Stop logging"),
              tr("On while a data log runs; click to stop logging (Ctrl+Shift+L)"));
    m_loggingState->setOnColor(QColor(0xe5, 0x39, 0x35));
    m_loggingState->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    // One under the other, so a narrow side panel holds them.
    stateLayout->setSpacing(4);
    // Configuration is an indicator only: unlike the two lamps below it, its press is connected to
    // nothing here.
    stateLayout->addWidget(m_configurationState);
    stateLayout->addWidget(m_acquisitionState);
    stateLayout->addWidget(m_loggingState);
    // StartLogging acts on the press; the lamps change only when the core says so.
    connect(m_acquisitionState, &LedButton::pressed, this,
            [this] { callDataLog(&DataLogRun::StartLogging, false); });
    // The argument tells StartLogging which lamp was pressed: false comes from Acquisition, where
    // a press asks for logging to start, and true from Logging, where it asks for logging to stop.
    connect(m_loggingState, &LedButton::pressed, this,
            [this] { callDataLog(&DataLogRun::StartLogging, true); });
    layout->addWidget(state);

    auto* log = new QGroupBox(tr("Data log"), column);
    auto* grid = new QGridLayout(log);
    grid->setVerticalSpacing(6);
    m_logTarget = named(new QLineEdit(log), "logTargetDisplay", tr("Data log target"));
    m_logTarget->setReadOnly(true);
    m_logTarget->setPlaceholderText(tr("No file selected"));
    m_logTargetButton = named(new QPushButton(tr("Select file..."), log), "logTargetButton",
                              tr("Select file..."), tr("Choose the file the data log writes to"));
    connect(m_logTargetButton, &QPushButton::clicked, this,
            [this] { callDataLog(&DataLogRun::selectlogfile); });
    auto* targetCaption = new QLabel(tr("Tar&get:"), log);
    targetCaption->setBuddy(m_logTarget);
    grid->addWidget(targetCaption, 0, 0);
    grid->addWidget(m_logTargetButton, 0, 2, Qt::AlignRight);
    grid->addWidget(m_logTarget, 1, 0, 1, 3);

    m_logInterval = named(new PeriodSpinBox(log), "logIntervalSpin", tr("Logging interval"),
                          tr("Seconds between two records of the data log"));
    m_logInterval->setRange(0.0, kMaxLogInterval);
    m_logInterval->setSingleStep(0.2);
    m_logInterval->setSuffix(tr(" s"));
    // With tracking off, valueChanged comes once, when the entry is finished. With it on, typing
    // 12.5 would send 1 and 12 to set_acqui_speed on the way to 12.5.
    m_logInterval->setKeyboardTracking(false);
    connect(m_logInterval, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { callDataLog(&DataLogRun::set_acqui_speed, seconds); });
    auto* intervalCaption = new QLabel(tr("I&nterval:"), log);
    intervalCaption->setBuddy(m_logInterval);
    grid->addWidget(intervalCaption, 2, 0);
    grid->addWidget(m_logInterval, 2, 1);

    m_recordsLogged = named(new QLineEdit(QStringLiteral("0"), log), "recordsLoggedDisplay",
                            tr("Records logged"));
    m_recordsLogged->setReadOnly(true);
    m_recordsLogged->setAlignment(Qt::AlignRight);
    auto* recordsCaption = new QLabel(tr("Records:"), log);
    recordsCaption->setBuddy(m_recordsLogged);
    grid->addWidget(recordsCaption, 3, 0);
    grid->addWidget(m_recordsLogged, 3, 1);

    m_loggingActivity = named(new QProgressBar(log), "loggingActivity", tr("Logging activity"),
                              tr("Moves while records are written"));
    m_loggingActivity->setRange(0, kActivitySteps);
    m_loggingActivity->setValue(0);
    m_loggingActivity->setTextVisible(false);
    m_loggingActivity->setMaximumHeight(12);
    m_loggingActivity->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(m_loggingActivity, 3, 2);

    m_spreadsheetLog = named(new QCheckBox(tr("Spreadsheet log"), log), "spreadsheetLogSwitch",
                             tr("Spreadsheet log"),
                             tr("Log into a LibreOffice Calc workbook instead of a text file"));
    m_spreadsheetFormat =
        named(new QCheckBox(tr("xlsx format"), log), "spreadsheetFormatSwitch", tr("xlsx format"),
              tr("Write the workbook as .xlsx (unchecked: .xls)"));
    // Both switches listen to clicked and not to toggled: clicked comes only from a user's action,
    // so setSpreadsheetSwitches can show the core's format without sending it back as a new
    // request.
    connect(m_spreadsheetLog, &QCheckBox::clicked, this,
            [this](bool on) { callDataLog(&DataLogRun::EnDisDDE, SheetSwitch::Spreadsheet, on); });
    connect(m_spreadsheetFormat, &QCheckBox::clicked, this,
            [this](bool on) { callDataLog(&DataLogRun::EnDisDDE, SheetSwitch::Format, on); });
    auto* switches = new QHBoxLayout;
    switches->addWidget(m_spreadsheetLog);
    switches->addWidget(m_spreadsheetFormat);
    switches->addStretch(1);
    grid->addLayout(switches, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(log);

    auto* views = new QGroupBox(tr("Views"), column);
    auto* viewGrid = new QGridLayout(views);
    for (const ViewDescription& v : kViews) {
        const QString label = tr(v.name);
        auto* button = named(new QPushButton(label, views), v.buttonName, label,
                             tr("Open the %1 view (Ctrl+%2)")
                                 .arg(label.toLower())
                                 .arg(QChar::fromLatin1(v.shortcutKey)));
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [this, kind = v.kind] { onOpenView(kind); });
        // The view's index fills the grid row by row: with two columns, index 3 goes to row 3 / 2
        // = 1 and column 3 % 2 = 1, the right button of the second row.
        const int i = static_cast<int>(viewIndex(v.kind));
        viewGrid->addWidget(button, i / kViewButtonColumns, i % kViewButtonColumns);
        m_viewButtons[viewIndex(v.kind)] = button;
    }
    layout->addWidget(views);

    auto* events = new QGroupBox(tr("Event log"), column);
    auto* eventsLayout = new QVBoxLayout(events);
    m_eventLog = named(new QPlainTextEdit(events), "eventLogBox", tr("Event log"));
    m_eventLog->setReadOnly(true);
    // Must follow setReadOnly, which resets these flags to selection by mouse alone. With the
    // keyboard flag a user without a mouse can also select and copy events.
    m_eventLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_eventLog->setTabChangesFocus(true);
    m_eventLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_eventLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    eventsLayout->addWidget(m_eventLog);
    layout->addWidget(events, 1);

    column->setObjectName(QStringLiteral("sidePanel"));
    column->setMinimumWidth(kSidePanelMinimumWidth);
    column->setMaximumWidth(kSidePanelMaximumWidth);
    m_sidePanel = column;
    return column;
}

// Attaches the core to the finished window. Both references are kept as bare pointers, so the
// objects must live as long as the window uses them. The setup panel, the view manager and the
// transfer runner are joined to the core here too.
void MainWindow::setApplication(Application& app, ViewFeed& views) {
    m_app = &app;
    m_feed = &views;
    // Work the core's worker threads hand over runs here, on the event loop's next turn.
    app.uiTasks().setWakeUp([this] {
        // The wake-up may be called on a worker thread, so it only posts an event and touches no
        // widget. Being queued, the tasks run on this window's thread and never inside the caller.
        // With `this` as context, Qt drops a call still waiting when the window is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_app != nullptr) m_app->uiTasks().runPending();
            },
            Qt::QueuedConnection);
    });
    m_views = new ViewManager(views, this, this);
    views.setViewHost(m_views);
    m_setup->setApplication(app);
    // The window owns the runner and the core gets only its address, so the core must start no
    // transfer once the window is gone. A second call to setApplication would replace the runner
    // and destroy the earlier one.
    m_transferRunner = std::make_unique<QtTransferRunner>(this);
    app.transfers().setRunner(m_transferRunner.get());
}

void MainWindow::setConsole(SerialConsole& console) {
    m_console = &console;
    m_consoleHost = new ConsoleHost(console, this);
}

void MainWindow::startTickTimer() {
    m_tickTimer.start();
}

// Covers the controls that decide where, how often and in which format the log is written.
// applyEnabledControls leaves these four alone, so a mode change or the end of a scan does not
// undo what is set here.
void MainWindow::setLoggingSetupEnabled(bool enabled) {
    m_logTargetButton->setEnabled(enabled);
    m_logInterval->setEnabled(enabled);
    m_spreadsheetLog->setEnabled(enabled);
    m_spreadsheetFormat->setEnabled(enabled);
}

// Shows the port panel, creating it when there is none. If it is already open, it is filled again
// from the current settings and brought to the front, so there is one panel at a time.
void MainWindow::openPortExclusionPanel() {
    if (m_app == nullptr) return;
    if (m_portPanel == nullptr) {
        m_portPanel = new PortExclusionPanel(this);
        // Every result other than Accepted counts as a cancel, closing the dialog with Escape
        // included.
        connect(m_portPanel, &QDialog::finished, this,
                [this](int result) { onPortExclusionPanelFinished(result == QDialog::Accepted); });
    }
    const SettingsRecord& record = m_app->station().settings.record;
    PortExclusionPanel::PortValues excluded{};
    PortExclusionPanel::PortValues flags{};
    PortExclusionPanel::DeviceNames devices{};
    // The settings arrays count from 0 and the port numbers from 1: entry 0 holds port 1, so the
    // names and notes are asked for with i + 1.
    for (int i = 0; i < PortExclusionPanel::kPortCount; ++i) {
        excluded[i] = record.ExcludedPorts[i];
        flags[i] = record.PortFlags[i];
        devices[i] = QString::fromStdString(m_app->ports().deviceName(i + 1));
        // A mapped device that is not there (or not a terminal) says so beside its path.
        const std::string note = m_app->ports().deviceNote(i + 1);
        if (!devices[i].isEmpty() && !note.empty())
            devices[i] += QStringLiteral(" (%1)").arg(QString::fromStdString(note));
    }
    m_portPanel->setPorts(excluded, flags, devices);
    m_portPanel->show();
    m_portPanel->raise();
    m_portPanel->activateWindow();
}

void MainWindow::onPortExclusionPanelFinished(bool accepted) {
    // Kept in a local variable because close_adv_port may lead back into closePortExclusionPanel,
    // which clears m_portPanel. Comparing the two afterwards tells whether that has happened, and
    // keeps a different panel from being closed by mistake.
    PortExclusionPanel* panel = m_portPanel;
    if (panel == nullptr) return;
    if (m_app != nullptr) {
        m_app->close_adv_port(accepted, panel->excludedPorts(), panel->portFlags());
    }
    // The core normally discards the panel through closePortExclusionPanel(); make sure
    // it is gone even when the core no longer counted it as open.
    if (m_portPanel == panel) closePortExclusionPanel();
}

void MainWindow::closePortExclusionPanel() {
    PortExclusionPanel* panel = m_portPanel;
    if (panel == nullptr) return;
    // Cleared before anything else is done to the panel, so a call that comes back here meanwhile
    // finds nothing left to close, and the next openPortExclusionPanel builds a new panel.
    m_portPanel = nullptr;
    panel->disconnect(this);  // hiding it must not answer the core a second time
    panel->hide();
    // Deletion is put off to the event loop because this can run inside the panel's own finished
    // signal; deleting it at once would destroy the object while its code is still on the stack.
    panel->deleteLater();
}

void MainWindow::setAcquisitionFrame(int frame) {
    m_acquisitionButton->setFrame(frame);
}

void MainWindow::setLoggingActivity(int step) {
    // QProgressBar ignores a value outside its range, so without the clamp a step that is too
    // large would leave the bar where it was instead of filling it.
    m_loggingActivity->setValue(std::clamp(step, 0, kActivitySteps));
}

void MainWindow::appendEventLog(const std::string& text) {
    // A separate cursor writes at the end of the document wherever the user's own caret stands.
    // The text goes in as it is, with no line break added, so the caller supplies the line ends.
    QTextCursor cursor(m_eventLog->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text));
    QScrollBar* bar = m_eventLog->verticalScrollBar();
    // Scrolls to the newest event on each call, even when the user had scrolled up to read older
    // ones.
    bar->setValue(bar->maximum());
    // Events also arrive from long operations that hold the user-interface thread (the
    // scan): paint now so the user follows them.
    m_eventLog->viewport()->repaint();
}

void MainWindow::applyStatusLineColors() {
    // A field tinted with the desktop's highlight colour, in light and dark themes alike.
    const PanelColors colors = highlightedPanelColors(palette());
    QPalette shown = m_statusLine->palette();
    shown.setColor(QPalette::Window, colors.background);
    shown.setColor(QPalette::WindowText, colors.text);
    // A styled frame is drawn from the light, dark and mid colours. Giving all three the border
    // colour makes it one even line instead of a raised or sunken edge.
    shown.setColor(QPalette::Light, colors.border);
    shown.setColor(QPalette::Dark, colors.border);
    shown.setColor(QPalette::Mid, colors.border);
    m_statusLine->setPalette(shown);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The null test covers a palette change that arrives before buildCentre has made the status
    // line. Setting the label's palette sends its event to the label and not to this window, so
    // this does not call itself.
    if (event->type() == QEvent::PaletteChange && m_statusLine != nullptr) applyStatusLineColors();
}

void MainWindow::setStatusLine(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // An unchanged text stops here, so repeated refreshes cost no painting. A new text is painted
    // at once below, because a scan can hold the thread and an ordinary update would wait for its
    // end.
    if (shown == m_statusLine->text()) return;
    m_statusLine->showText(shown);
    m_statusLine->repaint();
}

void MainWindow::setLogTargetDisplay(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    m_logTarget->setText(shown);
    m_logTarget->setToolTip(shown);
    m_logTarget->setCursorPosition(int(shown.size()));  // the file name matters most
}

void MainWindow::setLogInterval(double seconds) {
    m_logInterval->showStored(static_cast<float>(seconds));
}

void MainWindow::setRecordsLogged(double count) {
    // Format 'f' with no decimals writes the count out in full: 1234567 shows as 1234567, where
    // the default format would give 1.23457e+06.
    m_recordsLogged->setText(QString::number(count, 'f', 0));
}

// Sets the three lamps as the core reports them and does not check that they fit together. Logging
// alone already counts as acquiring: with false, false, true the Acquire button reads "Acquiring".
void MainWindow::setStateControls(bool configuration, bool acquisition, bool logging) {
    m_configurationState->setOn(configuration);
    m_acquisitionState->setOn(acquisition);
    m_loggingState->setOn(logging);
    // The Acquire button says what a press does now.
    const bool acquiring = acquisition || logging;
    m_acquisitionButton->setAccessibleName(acquiring ? tr("Acquiring") : tr("Start acquisition"));
    m_acquisitionButton->setToolTip(
        acquiring ? tr("Acquiring: show the readings of every Instrument (F6)")
                  : tr("Start acquisition and show the readings of every Instrument (F6)"));
}

void MainWindow::setModeControls(const ModeControls& controls) {
    // The controls are stored, not just applied, so that the end of a scan can restore them. If
    // the mode allows views, they are greyed while scanning and come back when
    // setScanInProgress(false) runs, without the core sending the mode again.
    m_modeControls = controls;
    applyEnabledControls();
}

void MainWindow::setScanInProgress(bool scanning) {
    if (scanning == m_scanning) return;
    m_scanning = scanning;
    applyEnabledControls();
}

// The one place that combines the mode and the scan, so the order in which the two change does not
// matter. A control that depends on both needs both to agree. The Quit button and its action are
// not touched here, so quitting can be asked for during a scan as well.
void MainWindow::applyEnabledControls() {
    const ModeControls& c = m_modeControls;
    const bool idle = !m_scanning;
    for (QPushButton* button : m_viewButtons) button->setEnabled(c.viewsEnabled && idle);
    for (QAction* action : m_actViews) action->setEnabled(c.viewsEnabled && idle);
    m_actScan->setEnabled(c.scanEnabled && idle);
    // Follows the mode alone: unlike the scan action above it, a scan in progress does not grey
    // it.
    m_actExcludePorts->setEnabled(c.scanEnabled);
    m_actSaveConfiguration->setEnabled(c.instrumentFileEnabled && idle);
    m_actResetConfiguration->setEnabled(c.instrumentFileEnabled && idle);
    for (InstrumentButton* button : m_instrumentButtons) button->setEnabled(idle);
    m_acquisitionButton->setEnabled(idle);
    m_scanButton->setEnabled(idle);
    m_consoleButton->setEnabled(c.consoleEnabled && idle);
    m_actConsole->setEnabled(c.consoleEnabled && idle);
    m_actDisconnect->setEnabled(idle);
    m_setup->setEnabled(idle);
    for (QAction* action : {m_actUploadRelays, m_actDownloadRelays, m_actDownloadLog}) {
        action->setEnabled(c.transfersEnabled && idle);
    }
}

void MainWindow::setSpreadsheetSwitches(LogFormat format) {
    const bool sheet = isSpreadsheetFormat(format);
    const QSignalBlocker blockLog(m_spreadsheetLog);
    const QSignalBlocker blockFormat(m_spreadsheetFormat);
    m_spreadsheetLog->setVisible(true);
    m_spreadsheetLog->setChecked(sheet);
    m_spreadsheetFormat->setChecked(format == LogFormat::Xlsx);
    // The format switch makes sense only for a workbook, so it is hidden for a text log. A
    // spreadsheet format other than Xlsx shows it unchecked.
    m_spreadsheetFormat->setVisible(sheet);
}

void MainWindow::refreshSetupPanel() {
    if (m_app == nullptr) return;
    // The setup panel goes first: the button pictures, the model names, the acquisition frame and
    // the status text below are all read back from it, and would show the earlier state if asked
    // before it is refreshed.
    m_setup->RefreshSetupPanel();
    for (int slot = 0; slot < 4; ++slot) {
        m_instrumentButtons[slot]->setPictureNumber(m_setup->instrumentButtonPicture(slot));
        m_instrumentButtons[slot]->setModelName(m_setup->instrumentButtonCaption(slot));
    }
    m_acquisitionButton->setFrame(m_setup->acquisitionButtonPicture());
    setStatusLine(m_setup->statusText().toStdString());
}

void MainWindow::refreshReadings() {
    m_setup->refreshReadings();
}

void MainWindow::quitEventLoop() {
    // Set before the signal and the exit, since from here on closeEvent accepts at once, and
    // onQuit, quit signals and reload requests do nothing. Otherwise a window closing during the
    // shutdown would start the quit sequence a second time.
    m_quitting = true;
    m_tickTimer.stop();
    emit eventLoopQuitRequested();
    // QCoreApplication::quit() would first ask every top-level window to close and give up
    // at the first one that refuses (the views stay open until their owner discards them),
    // leaving the program running after the quit sequence. exit() ends every event loop,
    // nested ones included. Before the event loop runs (a quit signal at start that an
    // early turn of events handled) it ends the loop as soon as that starts; in a widget test
    // without a loop it has no effect.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    } else {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

void MainWindow::watchQuitSignals() {
    auto* watcher = new UnixSignalWatcher({SIGINT, SIGTERM, SIGHUP}, this);
    connect(watcher, &UnixSignalWatcher::signalled, this, [this](int number) {
        // SIGHUP asks for the configuration to be read again and does not end the program; SIGINT
        // and SIGTERM go on to the quit below.
        if (number == SIGHUP) {
            if (!m_quitting) emit configurationReloadRequested();
            return;
        }
        // The count goes back to zero only here, on a new signal. The retries call onQuitSignal
        // directly and so keep counting towards the limit.
        m_quitSignalWaits = 0;
        onQuitSignal();
    });
}

void MainWindow::onQuitSignal() {
    // Tested again on each retry, because the program may have quit by another way during the 50
    // ms.
    if (m_quitting || m_app == nullptr) return;
    // A modal window (a question, a file dialog) runs an event loop of its own inside the
    // operation that opened it. Answer it as its Cancel would and quit once that operation
    // has returned, so the quit sequence never runs in the middle of another operation. A
    // loop that does not end within a few seconds no longer holds the quit up.
    if (QThread::currentThread()->loopLevel() > 1 && m_quitSignalWaits < kQuitSignalWaits) {
        // The loop level is 1 in the main loop alone and 2 or more inside a nested one. Each pass
        // closes the modal window active at that moment, so several opened on top of each other go
        // one after another. A nested loop with no modal window is simply waited for.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        ++m_quitSignalWaits;
        QTimer::singleShot(kQuitSignalRetryMs, this, &MainWindow::onQuitSignal);
        return;
    }
    // A signal passes false and skips the m_mayQuit question, while the menu and the close button
    // ask it and pass true: there may be nobody at the screen to answer.
    m_app->QuitApplication(false);
}

namespace {

// The local files of a drag that are data logs by their names.
QStringList droppedLogs(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        // toLocalFile gives an empty path for a URL that is not a file, so web links fall out at
        // the suffix tests. Case does not matter: RUN1.TEM is taken. Only the name is looked at,
        // not whether the file exists or what it holds.
        const QString path = url.toLocalFile();
        if (path.endsWith(QStringLiteral(".tem"), Qt::CaseInsensitive) ||
            path.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive) ||
            path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
            paths << path;
        }
    }
    return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance Qt delivers no drop, so a drag with no log in it is turned away here. One
    // log among other files is enough to accept the drag; dropEvent then filters again and passes
    // on the logs only.
    if (!droppedLogs(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedLogs(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit dataLogsDropped(paths);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Once quitting there is nothing left to ask or save, and without an Application there never
    // was, so the window may close.
    if (m_quitting || m_app == nullptr) {
        event->accept();
        return;
    }
    // m_mayQuit is optional: an empty one means yes. It is asked before QuitApplication, so a
    // refusal leaves the core untouched and the window open.
    if (m_mayQuit && !m_mayQuit()) {
        event->ignore();
        return;
    }
    // During a scan the quit follows its end: the window stays until then.
    if (m_app->QuitApplication(true) && !m_app->quitPending()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::onOpenView(ViewKind kind) {
    if (m_feed != nullptr) m_feed->openView(kind);
}

void MainWindow::onOpenConsole() {
    if (m_console != nullptr) m_console->Open_console();
}

void MainWindow::onQuit() {
    if (m_app == nullptr || m_quitting) return;
    if (m_mayQuit && !m_mayQuit()) return;
    // The result is not needed here: no close event waits for an answer, and the core ends the
    // program through quitEventLoop.
    m_app->QuitApplication(true);
}

void MainWindow::onDisplayHelp() {
    // The help installed with the program, else the copy built into it: F1 always has a
    // page to show, in a window of the program's own.
    const QString path = findHelpFile(QCoreApplication::applicationDirPath());
    const QUrl page = !path.isEmpty()
                          ? QUrl::fromLocalFile(path)
                          : QUrl(QStringLiteral("qrc:/help/") + QString::fromLatin1(kHelpFileName));
    openHelp(page);
}

HelpWindow* MainWindow::helpWindow() const {
    return m_help;
}

bool MainWindow::openHelp(const QUrl& page) {
    if (m_help == nullptr) m_help = new HelpWindow(this);
    // The page is loaded before the window is shown, so a page that fails never appears as an
    // empty window. On failure the help window is deleted, even if it was showing another page,
    // and the user gets a message if an Application is there to show it.
    if (!m_help->showPage(page)) {
        delete m_help;
        if (m_app != nullptr) {
            m_app->dialogs().message(
                "Help", "The help file " + std::string(kHelpFileName) +
                            " was not found. It is installed in <prefix>/share/termivox/.");
        }
        return false;
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
    return true;
}

void MainWindow::onAbout() {
    if (m_app != nullptr) m_app->dialogs().message("About", Application::aboutText());
}

}  // namespace tvx
