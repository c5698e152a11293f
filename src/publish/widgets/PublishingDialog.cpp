/*
 * Builds the settings dialog for MQTT publishing and carries what is typed to the configuration
 * file, the secret store and the running publisher. fieldsConfig turns the fields into a
 * PublishingConfig, which the topic preview checks while the user types and which applyFields
 * validates, saves and hands to the publisher, in that order. The password travels apart from that
 * config: it goes to the secret store and straight to the publisher. A timer polls the publisher
 * for the state and queue labels. Results from the secret store arrive in callbacks, which hold
 * the dialog through a QPointer because it may be closed by then.
 */
#include "publish/widgets/PublishingDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "publish/SecretStore.h"
#include "publish/StationPublisher.h"
#include "publish/widgets/ExactDoubleSpinBox.h"
#include "widgets/NamedWidget.h"
#include "widgets/ReadableColors.h"

namespace tvx {

namespace {

// A label that shows a value: its accessible name carries the value too.
void setValueLabel(QLabel* label, const QString& caption, const QString& value) {
    label->setText(value);
    label->setAccessibleName(caption + QStringLiteral(": ") + value);
}

// Becomes null by itself when the dialog is destroyed, so open() can test it without being told of
// the close.
QPointer<PublishingDialog> g_dialog;

}  // namespace

// While a dialog exists, the arguments are ignored and that dialog is brought to the front with
// its unsaved edits intact. The publisher and the store are kept by reference, so both must
// outlive the dialog.
PublishingDialog* PublishingDialog::open(StationPublisher& publisher, SecretStore& secrets,
                                         const std::string& dataFolder, QWidget* parent) {
    if (g_dialog == nullptr) {
        g_dialog = new PublishingDialog(publisher, secrets, dataFolder, parent);
        // Closing destroys the dialog, which clears g_dialog; the next open() then builds a new
        // one that reads the settings from the file again.
        g_dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_dialog->show();
    g_dialog->raise();
    g_dialog->activateWindow();
    return g_dialog;
}

// The order matters: first the widgets, then the signal connections, then the stored values, and
// last the timer. The slots use widgets from several boxes, so none may run before all of these
// exist.
PublishingDialog::PublishingDialog(StationPublisher& publisher, SecretStore& secrets,
                                   std::string dataFolder, QWidget* parent)
    : QDialog(parent),
      m_publisher(publisher),
      m_secrets(secrets),
      m_dataFolder(std::move(dataFolder)) {
    setObjectName(QStringLiteral("publishingDialog"));
    setWindowTitle(tr("Publishing"));
    setAccessibleName(tr("Publishing"));

    auto* layout = new QVBoxLayout(this);

    m_enabled =
        named(new QCheckBox(tr("&Publish readings, alarms and events to an MQTT broker"), this),
              "publishingEnabled", tr("Publish to an MQTT broker"));
    layout->addWidget(m_enabled);

    layout->addWidget(buildBrokerBox());

    layout->addWidget(buildTopicsBox());

    layout->addWidget(buildConnectionBox());

    // Takes no room in the layout until showMessage gives it a text.
    m_message = named(new QLabel(this), "publishingMessage", tr("Message"));
    m_message->setWordWrap(true);
    m_message->setVisible(false);
    layout->addWidget(m_message);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("publishingOk"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("publishingCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    m_apply = buttons->button(QDialogButtonBox::Apply);
    m_apply->setObjectName(QStringLiteral("publishingApply"));
    m_apply->setAccessibleName(tr("Apply"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PublishingDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PublishingDialog::reject);
    // The button box emits accepted for OK but has no such signal for Apply, so the button's own
    // click is used. Apply leaves the dialog open, and the result needs no handling because
    // applyFields shows the reason itself.
    connect(m_apply, &QPushButton::clicked, this, [this] { applyFields(); });
    layout->addWidget(buttons);

    // Connected only now because updatePreview reads the fields of all the boxes and may write to
    // m_message; an earlier signal would meet null pointers.
    connect(m_station, &QLineEdit::textChanged, this, &PublishingDialog::updatePreview);
    connect(m_prefix, &QLineEdit::textChanged, this, &PublishingDialog::updatePreview);

    loadFields(PublishingConfig::load(m_dataFolder));
    refreshState();
    // The state is polled four times a second. The timer is a member, so it stops with the dialog
    // and cannot fire on a destroyed one.
    m_refresh.setInterval(250);
    connect(&m_refresh, &QTimer::timeout, this, &PublishingDialog::refreshState);
    m_refresh.start();
    resize(560, sizeHint().height());
}

// The broker: host and port, TLS, user name and password.
QGroupBox* PublishingDialog::buildBrokerBox() {
    auto* broker = new QGroupBox(tr("Broker"), this);
    auto* brokerForm = new QFormLayout(broker);
    m_host = named(new QLineEdit(broker), "brokerHost", tr("Broker host"),
                   tr("Host name or address of the broker"));
    m_port = named(new QSpinBox(broker), "brokerPort", tr("Broker port"));
    // The box clamps to this range, so a stored port of 0 would show, and be saved again, as 1.
    m_port->setRange(1, 65535);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(m_host, 1);
    auto* portCaption = new QLabel(tr("P&ort:"), broker);
    portCaption->setBuddy(m_port);
    hostRow->addWidget(portCaption);
    hostRow->addWidget(m_port);
    auto* hostCaption = new QLabel(tr("&Host:"), broker);
    // A label that is passed to addRow ready-made gets no buddy from the form layout. Without this
    // call the mnemonic in the caption would not move the focus to the field.
    hostCaption->setBuddy(m_host);
    brokerForm->addRow(hostCaption, hostRow);

    m_caFile = named(
        new QLineEdit(broker), "tlsCaFile", tr("TLS CA file"),
        tr("Certificate of the authority that signed the broker's certificate; empty: no TLS"));
    m_caFile->setPlaceholderText(tr("Empty: no TLS"));
    m_browse = named(new QPushButton(tr("&Browse..."), broker), "tlsCaBrowse",
                     tr("Browse for the TLS CA file"));
    connect(m_browse, &QPushButton::clicked, this, &PublishingDialog::browseCaFile);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(m_browse);
    auto* caCaption = new QLabel(tr("TLS &CA file:"), broker);
    caCaption->setBuddy(m_caFile);
    brokerForm->addRow(caCaption, caRow);

    m_username =
        named(new QLineEdit(broker), "brokerUsername", tr("User name"), tr("Empty: no user name"));
    auto* userCaption = new QLabel(tr("&User name:"), broker);
    userCaption->setBuddy(m_username);
    brokerForm->addRow(userCaption, m_username);

    m_password = named(new QLineEdit(broker), "brokerPassword", tr("Password"),
                       tr("Kept in the desktop's secret store, never in a file"));
    m_password->setEchoMode(QLineEdit::Password);
    // Says what an empty field means: applyFields writes to the secret store only when something
    // was typed, so leaving this blank does not erase a password.
    m_password->setPlaceholderText(tr("Empty: keep the stored password"));
    m_forget = named(new QPushButton(tr("&Forget"), broker), "forgetPassword",
                     tr("Forget the stored password"),
                     tr("Remove the password from the desktop's secret store"));
    connect(m_forget, &QPushButton::clicked, this, &PublishingDialog::forgetPassword);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(m_forget);
    auto* passwordCaption = new QLabel(tr("Pass&word:"), broker);
    passwordCaption->setBuddy(m_password);
    brokerForm->addRow(passwordCaption, passwordRow);
    return broker;
}

// The topics: station, prefix, interval, their preview and the plant's acknowledgements.
QGroupBox* PublishingDialog::buildTopicsBox() {
    auto* topics = new QGroupBox(tr("Topics"), this);
    auto* topicsForm = new QFormLayout(topics);
    m_station = named(new QLineEdit(topics), "stationName", tr("Station name"));
    auto* stationCaption = new QLabel(tr("&Station:"), topics);
    stationCaption->setBuddy(m_station);
    topicsForm->addRow(stationCaption, m_station);
    m_prefix = named(new QLineEdit(topics), "topicPrefix", tr("Topic prefix"));
    auto* prefixCaption = new QLabel(tr("Topic p&refix:"), topics);
    prefixCaption->setBuddy(m_prefix);
    topicsForm->addRow(prefixCaption, m_prefix);
    // The stored interval may have any number of decimals: the box keeps it exactly.
    m_interval = named(new ExactDoubleSpinBox(topics), "publishInterval", tr("Readings interval"),
                       tr("Seconds between two readings of a channel"));
    // Must precede loadFields, since setValue clamps to the range in force at that moment.
    m_interval->setRange(kMinPublishInterval, kMaxPublishInterval);
    // The box is held as a QDoubleSpinBox, but stepping is virtual, so the exact version runs: one
    // step up from 0.25 gives 0.35, with both decimals kept.
    m_interval->setSingleStep(0.1);
    m_interval->setSuffix(tr(" s"));
    auto* intervalCaption = new QLabel(tr("&Interval:"), topics);
    intervalCaption->setBuddy(m_interval);
    topicsForm->addRow(intervalCaption, m_interval);
    m_preview = named(new QLabel(topics), "topicPreview", tr("Topics"));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Has to follow setTextInteractionFlags, which picks a focus policy of its own; for text
    // selectable by keyboard that is click focus, and Tab would pass the label by.
    m_preview->setFocusPolicy(Qt::StrongFocus);
    topicsForm->addRow(new QLabel(tr("Topics:"), topics), m_preview);
    m_acceptAck =
        named(new QCheckBox(tr("Accept alarm acknowledgements from the plant"), topics),
              "acceptRemoteAck", tr("Accept alarm acknowledgements from the plant"),
              tr("Alarms may be acknowledged by a message on <prefix>/<station>/alarm/ack"));
    topicsForm->addRow(m_acceptAck);
    return topics;
}

// The connection: its state and the queued messages.
QGroupBox* PublishingDialog::buildConnectionBox() {
    auto* connection = new QGroupBox(tr("Connection"), this);
    auto* connectionForm = new QFormLayout(connection);
    m_state = named(new QLabel(connection), "connectionState", tr("Connection state"));
    m_state->setWordWrap(true);
    m_state->setFocusPolicy(Qt::StrongFocus);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connectionForm->addRow(new QLabel(tr("State:"), connection), m_state);
    m_queue = named(new QLabel(connection), "messageQueue", tr("Queued alarm and event messages"));
    m_queue->setFocusPolicy(Qt::StrongFocus);
    m_queue->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connectionForm->addRow(new QLabel(tr("Queue:"), connection), m_queue);
    return connection;
}

// Setting the station and prefix already triggers updatePreview, at first with the new station
// beside the old prefix. A refusal shown for that passing mix is withdrawn by the later call.
void PublishingDialog::loadFields(const PublishingConfig& c) {
    m_enabled->setChecked(c.enabled);
    m_host->setText(QString::fromStdString(c.host));
    m_port->setValue(c.port);
    m_caFile->setText(QString::fromStdString(c.tlsCaFile));
    m_username->setText(QString::fromStdString(c.username));
    // The stored password is not shown; the field only ever holds one newly typed.
    m_password->clear();
    m_station->setText(QString::fromStdString(c.station));
    m_prefix->setText(QString::fromStdString(c.topicPrefix));
    m_interval->setValue(c.interval);
    m_acceptAck->setChecked(c.acceptRemoteAck);
    // Needed although the fields are connected: setText emits no textChanged when the text stays
    // the same, so an empty stored station and prefix would otherwise leave the preview blank.
    updatePreview();
}

// Reads the widgets afresh at each call and checks nothing, so the result can hold an empty host
// or an invalid topic. The password is not part of it.
PublishingConfig PublishingDialog::fieldsConfig() const {
    PublishingConfig c;
    c.enabled = m_enabled->isChecked();
    // Blanks around the host and the CA path are dropped, as pasted text often carries them. The
    // user name, station and prefix are taken exactly as typed.
    c.host = m_host->text().trimmed().toStdString();
    c.port = m_port->value();
    c.tlsCaFile = m_caFile->text().trimmed().toStdString();
    c.username = m_username->text().toStdString();
    c.station = m_station->text().toStdString();
    c.topicPrefix = m_prefix->text().toStdString();
    c.interval = m_interval->value();
    c.acceptRemoteAck = m_acceptAck->isChecked();
    return c;
}

// Runs at each change of station or prefix, so an invalid topic is reported while typing, before
// Apply is pressed.
void PublishingDialog::updatePreview() {
    const PublishingConfig c = fieldsConfig();
    if (auto problem = topicLevelProblem(c.topicPrefix, c.station)) {
        setValueLabel(m_preview, tr("Topics"), tr("(none: see below)"));
        showMessage(QString::fromStdString(*problem), true);
    } else {
        // The braces are shorthand for the endings that follow the common base, which keeps the
        // preview to one line.
        setValueLabel(m_preview, tr("Topics"),
                      QString::fromStdString(c.topicBase()) +
                          QStringLiteral("{status, instrument/n, channel/n, alarm, event}"));
        // Only a message flagged as a problem is withdrawn once the topic is valid. A notice such
        // as the one that the password was stored stays while the user goes on typing.
        if (m_message->property("problem").toBool()) showMessage({}, false);
    }
}

// Called by the timer, and directly after construction and after applying, so that the labels do
// not wait for the next tick.
void PublishingDialog::refreshState() {
    setValueLabel(m_state, tr("Connection state"), QString::fromStdString(m_publisher.stateText()));
    const LinkState s = m_publisher.linkState();
    setValueLabel(m_queue, tr("Queued alarm and event messages"),
                  tr("%1 waiting, %2 dropped (a full queue drops the oldest of %3)")
                      .arg(s.queued)
                      .arg(s.dropped)
                      .arg(ReliableQueue::kDefaultCapacity));
}

void PublishingDialog::showMessage(const QString& text, bool problem) {
    m_message->setText(text);
    m_message->setAccessibleName(text.isEmpty() ? tr("Message") : text);
    // Remembers the kind of message on the label itself; updatePreview reads it to decide whether
    // the message may be cleared.
    m_message->setProperty("problem", problem);
    // The colour is worked out from the palette at the moment the message is shown. An empty style
    // sheet returns the label to its normal colour after a problem.
    m_message->setStyleSheet(
        problem ? QStringLiteral("color: %1;").arg(problemTextColor(palette()).name()) : QString());
    m_message->setVisible(!text.isEmpty());
}

QString PublishingDialog::messageText() const {
    return m_message->text();
}

// Stops at the first refusal, shows it and, for a field, moves the focus there. Until the file is
// written neither the secret store nor the publisher is touched, so a refusal leaves the running
// connection as it was. The checks also apply when publishing is switched off.
bool PublishingDialog::applyFields() {
    const PublishingConfig c = fieldsConfig();
    // To find the field to blame, the prefix is tried again with the plain station "x". If it is
    // still refused, or is empty, the prefix gets the focus; otherwise the station does.
    if (auto problem = topicLevelProblem(c.topicPrefix, c.station)) {
        showMessage(QString::fromStdString(*problem), true);
        (c.topicPrefix.empty() || topicLevelProblem(c.topicPrefix, "x") ? m_prefix : m_station)
            ->setFocus();
        return false;
    }
    if (c.host.empty()) {
        showMessage(tr("The broker host must not be empty."), true);
        m_host->setFocus();
        return false;
    }
    // An empty path means no TLS and passes unchecked.
    if (!c.tlsCaFile.empty() && !QFileInfo(QString::fromStdString(c.tlsCaFile)).isReadable()) {
        showMessage(
            tr("The TLS CA file %1 cannot be read.").arg(QString::fromStdString(c.tlsCaFile)),
            true);
        m_caFile->setFocus();
        return false;
    }
    if (std::string why; !c.save(m_dataFolder, &why)) {
        // Both texts go into one arg() call, which replaces the places in a single pass. With
        // chained calls, a "%2" inside the folder name would be taken for a place to fill.
        showMessage(tr("The settings could not be written to %1 (%2).")
                        .arg(QString::fromStdString(m_dataFolder + kPublishingFileName),
                             QString::fromStdString(why)),
                    true);
        return false;
    }
    // Clears an earlier refusal before the password is written; done afterwards, it could wipe the
    // message of a callback that had already run.
    showMessage({}, false);

    std::optional<std::string> typed;
    // Without a user name a typed password is neither stored nor passed on.
    if (!m_password->text().isEmpty() && !c.username.empty()) {
        typed = m_password->text().toStdString();
        QPointer<PublishingDialog> self(this);
        m_secrets.write(c.secretKey(), *typed, [self](std::string error) {
            // OK closes the dialog right after this function, so the answer may find it gone.
            if (self == nullptr) return;
            if (error.empty()) {
                self->showMessage(tr("The password is kept in the desktop's secret store."), false);
            } else {
                self->showMessage(
                    tr("The password was not stored: %1. It is used until the program ends.")
                        .arg(QString::fromStdString(error)),
                    true);
            }
        });
    }
    // Emptied once used, so that a second Apply does not write the same password again.
    m_password->clear();
    // The publisher gets the typed password directly and does not depend on the store having taken
    // it. An empty optional tells it that none was typed.
    m_publisher.apply(c, std::move(typed));
    refreshState();
    return true;
}

void PublishingDialog::accept() {
    // After a refusal the dialog stays open with the reason in view.
    if (applyFields()) QDialog::accept();
}

// Acts at once, without Apply. The key comes from what the fields hold now, not from the saved
// settings, so editing them first can select another entry.
void PublishingDialog::forgetPassword() {
    const PublishingConfig c = fieldsConfig();
    QPointer<PublishingDialog> self(this);
    m_secrets.remove(c.secretKey(), [self](std::string error) {
        if (self == nullptr) return;
        if (error.empty()) {
            self->showMessage(tr("The stored password was removed."), false);
        } else {
            self->showMessage(
                tr("The password could not be removed: %1.").arg(QString::fromStdString(error)),
                true);
        }
    });
}

void PublishingDialog::browseCaFile() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("TLS CA file"), m_caFile->text(), tr("Certificates (*.crt *.pem);;All files (*)"));
    // Cancelling the file dialog returns an empty string; the path already entered is then kept.
    if (!chosen.isEmpty()) m_caFile->setText(chosen);
}

}  // namespace tvx
