/*
 * Builds the settings form for the station's Modbus TCP server and shows the server's live state
 * below it. The constructor fills the fields once from the server's configuration; applyFields()
 * later reads them back, checks them, writes the settings file and only then hands them to the
 * server. State takes a separate path: a 500 ms timer polls the server and updates the value
 * labels without touching the fields, so typing is not disturbed. Applying and exporting report
 * their results through one shared message label.
 */
#include "scada/widgets/ScadaDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/SafeFile.h"
#include "scada/ScadaRegisters.h"
#include "scada/ScadaServer.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

// A label that shows a value: its accessible name carries the value too.
void setValueLabel(QLabel* label, const QString& caption, const QString& value) {
    // refreshState() keeps passing values that have mostly not changed; leaving here spares a
    // needless accessible-name change each time.
    if (label->text() == value) return;
    label->setText(value);
    label->setAccessibleName(caption + QStringLiteral(": ") + value);
}

// The label starts empty and gets its text from setValueLabel(). Word wrap lets a long listen
// problem or refusal run over several lines.
QLabel* valueLabel(QWidget* parent, const char* objectName, const QString& caption) {
    auto* label = named(new QLabel(parent), objectName, caption);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The buddy is what makes an '&' in the text work: the shortcut moves the focus to that widget,
// and without a buddy the '&' would be shown as it is.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// QPointer turns null when the dialog is destroyed, so the next open() builds a new one; a plain
// pointer would be left dangling.
QPointer<ScadaDialog> g_dialog;

}  // namespace

// While a dialog exists it is only brought to the front, and the arguments of this call are
// ignored. show() does not block, so the caller gets the dialog back while it is still open.
ScadaDialog* ScadaDialog::open(ScadaServer& server, const std::string& dataFolder,
                               QWidget* parent) {
    if (g_dialog == nullptr) {
        g_dialog = new ScadaDialog(server, dataFolder, parent);
        g_dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_dialog->show();
    g_dialog->raise();
    g_dialog->activateWindow();
    return g_dialog;
}

// The dialog keeps a reference to `server` and polls it until destroyed, so the server must
// outlive it. Only open() sets deletion on close; whoever constructs a dialog directly owns it in
// the usual Qt way.
ScadaDialog::ScadaDialog(ScadaServer& server, std::string dataFolder, QWidget* parent)
    : QDialog(parent), m_server(server), m_dataFolder(std::move(dataFolder)) {
    setObjectName(QStringLiteral("scadaDialog"));
    setWindowTitle(tr("SCADA server"));
    setAccessibleName(tr("SCADA server"));
    auto* layout = new QVBoxLayout(this);

    m_enabled =
        named(new QCheckBox(tr("&Serve readings, alarm and fault states over Modbus TCP"), this),
              "scadaEnabled", tr("Serve readings, alarm and fault states over Modbus TCP"));
    layout->addWidget(m_enabled);

    auto* serverBox = new QGroupBox(tr("Server"), this);
    auto* form = new QFormLayout(serverBox);
    m_bind = named(new QLineEdit(serverBox), "scadaBind", tr("Listen address"),
                   tr("0.0.0.0: every IPv4 interface; :: every interface; 127.0.0.1 this "
                      "computer only"));
    m_port = named(new QSpinBox(serverBox), "scadaPort", tr("Port"),
                   tr("502 is the Modbus port; ports below 1024 need CAP_NET_BIND_SERVICE"));
    // The range must be set before loadFields() runs: a QSpinBox starts with 0 to 99 and clamps
    // what it is given, so port 1502 would turn into 99.
    m_port->setRange(1, 65535);
    auto* bindRow = new QHBoxLayout;
    bindRow->addWidget(m_bind, 1);
    bindRow->addWidget(caption(tr("P&ort:"), m_port, serverBox));
    bindRow->addWidget(m_port);
    form->addRow(caption(tr("&Listen on:"), m_bind, serverBox), bindRow);
    m_unitId = named(new QSpinBox(serverBox), "scadaUnitId", tr("Unit id"),
                     tr("The unit id answered, besides 0 and 255"));
    m_unitId->setRange(1, ScadaConfig::kMaxUnitId);
    form->addRow(caption(tr("&Unit id:"), m_unitId, serverBox), m_unitId);
    m_allowed = named(new QLineEdit(serverBox), "scadaAllowedClients", tr("Allowed clients"),
                      tr("Addresses and CIDR ranges, comma-separated, e.g. 127.0.0.1, "
                         "10.20.0.0/16"));
    form->addRow(caption(tr("&Allowed clients:"), m_allowed, serverBox), m_allowed);
    m_maxClients = named(new QSpinBox(serverBox), "scadaMaxClients", tr("Maximum clients"));
    m_maxClients->setRange(1, ScadaConfig::kMaxClientsLimit);
    form->addRow(caption(tr("&Maximum clients:"), m_maxClients, serverBox), m_maxClients);
    m_wordOrder = named(new QComboBox(serverBox), "scadaWordOrder", tr("Word order"),
                        tr("How the two registers of a 32-bit value are ordered"));
    // The order of these two items is a rule: loadFields() and fieldsConfig() take index 0 as Big
    // and index 1 as Little.
    m_wordOrder->addItem(tr("Big: high word first"));
    m_wordOrder->addItem(tr("Little: low word first"));
    form->addRow(caption(tr("&Word order:"), m_wordOrder, serverBox), m_wordOrder);
    m_allowWrites =
        named(new QCheckBox(tr("Let clients ac&knowledge alarms (coils 0 to 64)"), serverBox),
              "scadaAllowWrites", tr("Let clients acknowledge alarms"),
              tr("Without it, every write is refused with exception 01"));
    form->addRow(m_allowWrites);
    layout->addWidget(serverBox);

    auto* stateBox = new QGroupBox(tr("State"), this);
    auto* stateForm = new QFormLayout(stateBox);
    m_state = valueLabel(stateBox, "scadaState", tr("Server state"));
    stateForm->addRow(caption(tr("State:"), m_state, stateBox), m_state);
    m_clients = valueLabel(stateBox, "scadaClients", tr("Clients connected"));
    stateForm->addRow(caption(tr("Clients connected:"), m_clients, stateBox), m_clients);
    m_requests = valueLabel(stateBox, "scadaRequests", tr("Requests a minute"));
    stateForm->addRow(caption(tr("Requests a minute:"), m_requests, stateBox), m_requests);
    m_refusal = valueLabel(stateBox, "scadaLastRefusal", tr("Last refusal"));
    stateForm->addRow(caption(tr("Last refusal:"), m_refusal, stateBox), m_refusal);
    layout->addWidget(stateBox);

    m_message = named(new QLabel(this), "scadaMessage", tr("Message"));
    m_message->setWordWrap(true);
    m_message->setVisible(false);
    layout->addWidget(m_message);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    // ActionRole keeps this button out of the box's accepted and rejected signals, so exporting
    // leaves the dialog open. Apply emits neither signal and needs its own connection below.
    auto* exportButton =
        named(buttons->addButton(tr("&Export register map..."), QDialogButtonBox::ActionRole),
              "scadaExportMap", tr("Export register map"),
              tr("Save the register map as CSV for the SCADA system"));
    named(buttons->button(QDialogButtonBox::Ok), "scadaOk", tr("OK"));
    named(buttons->button(QDialogButtonBox::Cancel), "scadaCancel", tr("Cancel"));
    QPushButton* apply = named(buttons->button(QDialogButtonBox::Apply), "scadaApply", tr("Apply"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ScadaDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScadaDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { applyFields(); });
    connect(exportButton, &QPushButton::clicked, this, &ScadaDialog::chooseExportFile);
    layout->addWidget(buttons);

    loadFields(m_server.config());
    // Called once by hand so that the labels are filled before the first timer tick.
    refreshState();
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &ScadaDialog::refreshState);
    m_refresh.start();
    resize(560, sizeHint().height());
}

void ScadaDialog::loadFields(const ScadaConfig& c) {
    m_enabled->setChecked(c.enabled);
    m_bind->setText(QString::fromStdString(c.bind));
    m_port->setValue(c.port);
    m_unitId->setValue(c.unitId);
    m_allowed->setText(QString::fromStdString(c.allowedClients));
    m_maxClients->setValue(c.maxClients);
    m_wordOrder->setCurrentIndex(c.wordOrder == WordOrder::Big ? 0 : 1);
    m_allowWrites->setChecked(c.allowWrites);
}

// Starts from a fresh ScadaConfig, not from the server's, so a setting added without a field here
// would fall back to its default on the next Apply.
ScadaConfig ScadaDialog::fieldsConfig() const {
    ScadaConfig c;
    c.enabled = m_enabled->isChecked();
    c.bind = m_bind->text().trimmed().toStdString();
    c.port = m_port->value();
    c.unitId = m_unitId->value();
    // Parsing and writing back brings the list into the form that ClientAllowList::text() gives.
    // Bad entries are not reported here; applyFields() looks for them before it calls this.
    c.allowedClients = ClientAllowList::parse(m_allowed->text().toStdString()).text();
    c.maxClients = m_maxClients->value();
    c.wordOrder = m_wordOrder->currentIndex() == 0 ? WordOrder::Big : WordOrder::Little;
    c.allowWrites = m_allowWrites->isChecked();
    return c;
}

// A single snapshot feeds all four labels, so they describe the same moment.
void ScadaDialog::refreshState() {
    const ScadaServer::State s = m_server.state();
    setValueLabel(m_state, tr("Server state"), QString::fromStdString(s.text));
    setValueLabel(m_clients, tr("Clients connected"), QString::number(s.clients));
    setValueLabel(m_requests, tr("Requests a minute"),
                  QString::number(static_cast<qulonglong>(s.requestsLastMinute)));
    setValueLabel(m_refusal, tr("Last refusal"),
                  s.lastRefusal.empty() ? tr("None") : QString::fromStdString(s.lastRefusal));
}

// An empty text hides the label, which then takes no room in the layout. A message stays until the
// next call replaces or clears it.
void ScadaDialog::showMessage(const QString& text, bool problem) {
    m_message->setText(text);
    m_message->setAccessibleName(text.isEmpty() ? tr("Message") : text);
    m_message->setStyleSheet(problem ? QStringLiteral("color: #b00020;") : QString());
    m_message->setVisible(!text.isEmpty());
}

QString ScadaDialog::messageText() const {
    return m_message->text();
}

// The checks come first, then the file, then the server. A refused field changes nothing, and a
// failed write leaves the server on its old settings, so it does not run with settings that were
// not saved.
bool ScadaDialog::applyFields() {
    std::vector<std::string> bad;
    const ClientAllowList allowed = ClientAllowList::parse(m_allowed->text().toStdString(), &bad);
    if (!bad.empty()) {
        showMessage(tr("\"%1\" is not an address or a CIDR range.")
                        .arg(QString::fromStdString(bad.front())),
                    true);
        m_allowed->setFocus();
        return false;
    }
    const ScadaConfig c = fieldsConfig();
    if (!AddressRange::parse(c.bind) || c.bind.find('/') != std::string::npos) {
        showMessage(tr("The listen address must be an IP address such as 0.0.0.0 or 127.0.0.1."),
                    true);
        m_bind->setFocus();
        return false;
    }
    // An empty list is refused only for an enabled server; with the box unticked it can be saved.
    if (c.enabled && allowed.empty()) {
        showMessage(tr("Name at least one allowed client: no client could connect."), true);
        m_allowed->setFocus();
        return false;
    }
    const FileWrite saved = c.save(m_dataFolder);
    if (!saved.ok) {
        // Folder and file name are joined as they stand, so the separator must already be in one
        // of them.
        showMessage(tr("The settings could not be written to %1: %2.")
                        .arg(QString::fromStdString(m_dataFolder + ScadaConfig::kFileName),
                             QString::fromStdString(fileErrorText(saved.error))),
                    true);
        return false;
    }
    // Clears the complaint of an earlier attempt, which would otherwise stay beside settings that
    // are now accepted.
    showMessage({}, false);
    m_server.apply(c);
    refreshState();
    return true;
}

// When applying fails the base class is not called, so the dialog stays open with the reason and
// the user's entries.
void ScadaDialog::accept() {
    if (applyFields()) QDialog::accept();
}

// The map is built without arguments, so edits in the fields, applied or not, are not passed to
// it.
bool ScadaDialog::exportRegisterMap(const QString& path) {
    const FileWrite w = writeFileAtomically(path.toStdString(), scadaRegisterMapCsv(), 0644);
    if (!w.ok) {
        showMessage(tr("The register map could not be written to %1: %2.")
                        .arg(path, QString::fromStdString(fileErrorText(w.error))),
                    true);
        return false;
    }
    showMessage(tr("The register map was written to %1.").arg(path), false);
    return true;
}

void ScadaDialog::chooseExportFile() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Export register map"),
        QDir::home().filePath(QStringLiteral("scada-register-map.csv")),
        tr("CSV files (*.csv);;All files (*)"));
    // A cancelled file dialog returns an empty string; nothing is written and any earlier message
    // stays.
    if (!chosen.isEmpty()) exportRegisterMap(chosen);
}

}  // namespace tvx
