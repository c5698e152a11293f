/*
 * Builds the alarm window: a summary, the event table with its acknowledge buttons, the shelving
 * row and the settings form. What the user does goes to the center, and the controls are then read
 * back from it by updateButtons(), updateShelving() and refreshSettings(). Table and selection
 * signals drive the first, the ShelvingWatch listener the second, and a change of scope the third.
 * m_filling is shared by the code that fills controls: while it is set, the signals this sets off
 * neither write settings nor read half-filled lists.
 */
#include "alarms/widgets/AlarmWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "alarms/AlarmCenter.h"
#include "alarms/AlarmEvent.h"
#include "alarms/AlarmListener.h"
#include "alarms/widgets/AlarmListModel.h"
#include "widgets/CloseKeys.h"
#include "widgets/NamedWidget.h"

namespace tvx {

// Keeps the shelving controls and "Shelved: N" in step with the center.
class AlarmWindow::ShelvingWatch final : public AlarmListener {
  public:
    // Registers itself for as long as it lives; the callback runs inside the center's
    // notification, so it has to be quick and must not outlive the window it captures.
    ShelvingWatch(AlarmCenter& center, std::function<void()> changed)
        : m_center(center), m_changed(std::move(changed)) {
        m_center.addListener(this);
    }
    ~ShelvingWatch() override { m_center.removeListener(this); }
    // The center holds this object's address, which a copy would not share.
    ShelvingWatch(const ShelvingWatch&) = delete;
    ShelvingWatch& operator=(const ShelvingWatch&) = delete;
    void shelvingChanged(int, std::int64_t, const std::string&) override { m_changed(); }

  private:
    AlarmCenter& m_center;
    std::function<void()> m_changed;
};

AlarmWindow::AlarmWindow(AlarmCenter& center, Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window), m_center(center) {
    closeOnEscapeAndCtrlW(this);
    setObjectName(QStringLiteral("alarmWindow"));
    setWindowTitle(tr("Alarms"));
    setAccessibleName(tr("Alarms"));
    auto* layout = new QVBoxLayout(this);

    m_summary = named(new QLabel(this), "alarmSummary", tr("Alarm summary"));
    // Selectable text and a focus policy let a keyboard user reach the label and copy from it,
    // which a plain QLabel does not offer.
    m_summary->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_summary->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_summary);

    m_model = new AlarmListModel(center, clock, this);
    m_table = named(new QTableView(this), "alarmTable", tr("Alarm list"),
                    tr("Active and recent alarms, newest first"), ToolTipUse::TipAndDescription);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The whole date and time, in the bold of an unacknowledged alarm.
    QFont bold = font();
    bold.setBold(true);
    // The column gets the wider of 150 and the measured sample plus 24 pixels: a sample of 160
    // gives 184, one of 120 gives 150.
    m_table->setColumnWidth(
        AlarmListModel::Time,
        std::max(150,
                 QFontMetrics(bold).horizontalAdvance(QStringLiteral("2027-01-04 00:00:00")) + 24));
    m_table->setColumnWidth(AlarmListModel::Event, 210);
    m_table->setColumnWidth(AlarmListModel::Channel, 70);
    m_table->setColumnWidth(AlarmListModel::Name, 140);
    m_table->setColumnWidth(AlarmListModel::Value, 90);
    m_table->setColumnWidth(AlarmListModel::Threshold, 100);
    // Thousands of rows of one height: no measuring of each row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    m_acknowledge =
        named(new QPushButton(tr("Acknowledge"), this), "acknowledgeButton", tr("Acknowledge"),
              tr("Acknowledge the selected alarms (Ctrl+Return)"), ToolTipUse::TipAndDescription);
    m_acknowledge->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_acknowledgeAll = named(new QPushButton(tr("Acknowledge all"), this), "acknowledgeAllButton",
                             tr("Acknowledge all"), tr("Acknowledge every unacknowledged alarm"),
                             ToolTipUse::TipAndDescription);
    buttons->addWidget(m_acknowledge);
    buttons->addWidget(m_acknowledgeAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* shelving = new QGroupBox(tr("Shelving"), this);
    shelving->setObjectName(QStringLiteral("alarmShelving"));
    auto* shelfRow = new QHBoxLayout(shelving);
    m_shelfChannel = named(new QComboBox(shelving), "shelfChannel", tr("Channel to shelve"),
                           tr("The channel whose alarms are shelved or unshelved"),
                           ToolTipUse::TipAndDescription);
    m_shelfDuration =
        named(new QComboBox(shelving), "shelfDuration", tr("Shelve for"),
              tr("How long the channel's alarms are recorded without notification or sound"),
              ToolTipUse::TipAndDescription);
    // The item's data holds minutes and the label is made from them: 30 reads "30 min" and 120
    // reads "2 h". The division is a whole-number one, so an entry of 60 or more has to be a full
    // number of hours for its label to be right.
    for (const int minutes : {15, 30, 60, 120, 240, 480})
        m_shelfDuration->addItem(
            minutes < 60 ? tr("%1 min").arg(minutes) : tr("%1 h").arg(minutes / 60), minutes);
    // Index 2 is the 60 minute entry; a change to the list above can move it.
    m_shelfDuration->setCurrentIndex(2);
    m_shelfReason = named(new QLineEdit(shelving), "shelfReason", tr("Reason for shelving"),
                          tr("Why the alarms are shelved (optional; written to alarms.log)"),
                          ToolTipUse::TipAndDescription);
    m_shelfReason->setMaxLength(120);
    m_shelfReason->setPlaceholderText(tr("Reason (optional)"));
    m_shelve = named(new QPushButton(tr("Shelve"), shelving), "shelveButton", tr("Shelve"),
                     tr("Shelve the chosen channel's alarms for the chosen time"),
                     ToolTipUse::TipAndDescription);
    m_unshelve = named(new QPushButton(tr("Unshelve"), shelving), "unshelveButton", tr("Unshelve"),
                       tr("End the chosen channel's shelving now"), ToolTipUse::TipAndDescription);
    m_shelved = named(new QLabel(shelving), "shelvedCount", tr("Shelved"));
    m_shelved->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_shelved->setFocusPolicy(Qt::StrongFocus);
    auto shelfLabel = [shelving](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, shelving);
        // The buddy gets the focus when the label's underlined letter is pressed with Alt.
        l->setBuddy(buddy);
        return l;
    };
    shelfRow->addWidget(shelfLabel(tr("C&hannel:"), m_shelfChannel));
    shelfRow->addWidget(m_shelfChannel);
    shelfRow->addWidget(shelfLabel(tr("&For:"), m_shelfDuration));
    shelfRow->addWidget(m_shelfDuration);
    shelfRow->addWidget(m_shelfReason, 1);
    shelfRow->addWidget(m_shelve);
    shelfRow->addWidget(m_unshelve);
    shelfRow->addWidget(m_shelved);
    layout->addWidget(shelving);

    auto* settings = new QGroupBox(tr("Alarm settings"), this);
    settings->setObjectName(QStringLiteral("alarmSettings"));
    auto* form = new QFormLayout(settings);
    m_notifications = named(new QCheckBox(tr("Desktop notifications"), settings),
                            "notificationsCheck", tr("Desktop notifications"),
                            tr("Show a desktop notification when a channel enters an alarm"),
                            ToolTipUse::TipAndDescription);
    m_sound = named(new QCheckBox(tr("Alarm sound"), settings), "soundCheck", tr("Alarm sound"),
                    tr("Play the alarm sound every few seconds while an unacknowledged alarm "
                       "is active"),
                    ToolTipUse::TipAndDescription);
    form->addRow(m_notifications);
    form->addRow(m_sound);
    m_scope = named(new QComboBox(settings), "alarmScope", tr("Delay and hysteresis of"),
                    tr("All channels, or one channel with settings of its own"),
                    ToolTipUse::TipAndDescription);
    m_delay = named(new QDoubleSpinBox(settings), "alarmDelay", tr("Delay (s)"),
                    tr("How long a channel must stay beyond its threshold before its alarm "
                       "enters"),
                    ToolTipUse::TipAndDescription);
    m_delay->setRange(0.0, kMaxAlarmDelay);
    m_delay->setDecimals(1);
    m_delay->setSuffix(tr(" s"));
    m_hysteresis =
        named(new QDoubleSpinBox(settings), "alarmHysteresis", tr("Hysteresis (degrees)"),
              tr("How far a value must come back inside its threshold before its "
                 "alarm leaves"),
              ToolTipUse::TipAndDescription);
    m_hysteresis->setRange(0.0, kMaxAlarmHysteresis);
    m_hysteresis->setDecimals(1);
    auto label = [settings](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, settings);
        l->setBuddy(buddy);
        return l;
    };
    m_rise =
        named(new QDoubleSpinBox(settings), "alarmRise", tr("Rate of rise (degrees per minute)"),
              tr("A rise alarm when the readings climb this fast or faster; 0 is off"),
              ToolTipUse::TipAndDescription);
    m_rise->setRange(0.0, kMaxAlarmRise);
    m_rise->setDecimals(1);
    m_rise->setSuffix(tr(" \u00b0/min"));
    // A spin box shows its special text at its minimum, so the range has to start at 0 for "Off"
    // to stand for a rate of 0.
    m_rise->setSpecialValueText(tr("Off"));
    m_riseWindow =
        named(new QDoubleSpinBox(settings), "alarmRiseWindow", tr("Rate of rise over (s)"),
              tr("The seconds of readings the rate of rise is measured over"),
              ToolTipUse::TipAndDescription);
    m_riseWindow->setRange(kMinRiseWindow, kMaxRiseWindow);
    m_riseWindow->setDecimals(0);
    m_riseWindow->setSuffix(tr(" s"));
    form->addRow(label(tr("&Channels:"), m_scope), m_scope);
    form->addRow(label(tr("&Delay:"), m_delay), m_delay);
    form->addRow(label(tr("&Hysteresis:"), m_hysteresis), m_hysteresis);
    form->addRow(label(tr("&Rate of rise:"), m_rise), m_rise);
    form->addRow(label(tr("Rate of rise &over:"), m_riseWindow), m_riseWindow);
    layout->addWidget(settings);

    connect(m_acknowledge, &QPushButton::clicked, this, &AlarmWindow::acknowledgeSelected);
    connect(m_acknowledgeAll, &QPushButton::clicked, this, &AlarmWindow::acknowledgeAll);
    // setModel() gives the table a new selection model, so this connection has to come after it;
    // another setModel() would need it made again.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AlarmWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &AlarmWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &AlarmWindow::updateButtons);
    // toggled also fires when code sets the box, which is why applySettings() tests m_filling.
    connect(m_notifications, &QCheckBox::toggled, this, &AlarmWindow::applySettings);
    connect(m_sound, &QCheckBox::toggled, this, &AlarmWindow::applySettings);
    // Choosing a scope loads that scope's values into the fields and writes nothing to the center.
    connect(m_scope, &QComboBox::currentIndexChanged, this, &AlarmWindow::refreshSettings);
    // editingFinished comes on Enter or when the field loses focus, so half-typed numbers do not
    // reach the center as settings.
    connect(m_delay, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);
    connect(m_hysteresis, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);
    connect(m_rise, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);
    connect(m_riseWindow, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);
    connect(m_shelve, &QPushButton::clicked, this, &AlarmWindow::shelveChosen);
    connect(m_unshelve, &QPushButton::clicked, this, &AlarmWindow::unshelveChosen);
    connect(m_shelfChannel, &QComboBox::currentIndexChanged, this, &AlarmWindow::updateShelving);
    // Created once the shelving controls exist, because its callback reads and changes them.
    m_shelvingWatch = new ShelvingWatch(center, [this] { updateShelving(); });

    // Scopes come first, since refreshSettings() reads the chosen channel from the list filled
    // here.
    fillScopes();
    refreshSettings();
    updateButtons();
    resize(900, 700);
}

AlarmWindow::~AlarmWindow() {
    // Goes before the base class destroys the child widgets, so the center cannot call
    // updateShelving() on controls that are gone.
    delete m_shelvingWatch;
}

void AlarmWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read before fillScopes() clears the list. The choice is restored by channel number and not
    // by position, since the list may have grown or shrunk while the window was hidden.
    const int channel = m_scope->currentData().toInt();
    fillScopes();
    // findData() gives -1 for a channel no longer listed, and the maximum turns that into row 0,
    // "All channels".
    m_scope->setCurrentIndex(std::max(0, m_scope->findData(channel)));
    // Called even though the line above may already have led here through the signal: when the
    // index stays the same no signal comes, yet the configuration may have changed.
    refreshSettings();
    updateButtons();
}

void AlarmWindow::fillScopes() {
    // Clearing and filling the lists changes their current index several times; the flag keeps
    // those signals from reaching refreshSettings() and updateShelving(). A caller therefore has
    // to refresh the settings itself afterwards.
    m_filling = true;
    m_scope->clear();
    // The data 0 stands for all channels here and in the settings methods; the shelving methods
    // take 0 as no channel chosen.
    m_scope->addItem(tr("All channels"), 0);
    std::vector<int> channels = m_center.watchedChannels();
    // A channel with settings of its own is listed even when it is not watched, so that they can
    // still be seen and changed. Watched channels 3 and 1 with settings for 1 and 7 give 1, 3 and
    // 7.
    for (const auto& [channel, timing] : m_center.config().channels) {
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
    }
    std::sort(channels.begin(), channels.end());
    for (int channel : channels) m_scope->addItem(tr("CH %1").arg(channel), channel);
    // Only this Acquisition's channels can be shelved.
    const int shelfChannel = m_shelfChannel->currentData().toInt();
    m_shelfChannel->clear();
    for (int channel : m_center.watchedChannels())
        m_shelfChannel->addItem(tr("CH %1").arg(channel), channel);
    m_shelfChannel->setCurrentIndex(std::max(0, m_shelfChannel->findData(shelfChannel)));
    // Lowered before the call below, which would return at once with the flag still set.
    m_filling = false;
    updateShelving();
}

void AlarmWindow::shelveChosen() {
    const int channel = m_shelfChannel->currentData().toInt();
    const std::chrono::minutes duration(m_shelfDuration->currentData().toInt());
    // An empty channel list has no current data, which reads as 0.
    if (channel == 0) return;
    // The reason is cleared when the center accepts the shelving; after a refusal the typed text
    // stays for another try.
    if (m_center.shelve(channel, duration, m_shelfReason->text().trimmed().toStdString(),
                        m_center.userName()))
        m_shelfReason->clear();
    updateShelving();
}

void AlarmWindow::unshelveChosen() {
    (void)m_center.unshelve(m_shelfChannel->currentData().toInt(), m_center.userName());
    updateShelving();
}

void AlarmWindow::updateShelving() {
    if (m_filling) return;
    // With no channel in the list this is 0 and both buttons are disabled; Unshelve also needs the
    // chosen channel to be shelved now.
    const int channel = m_shelfChannel->currentData().toInt();
    m_shelve->setEnabled(channel != 0);
    m_unshelve->setEnabled(channel != 0 && m_center.isShelved(channel));
    QStringList which;
    for (const auto& [c, shelf] : m_center.shelves())
        which << tr("CH %1 until %2")
                     .arg(c)
                     .arg(QString::fromStdString(alarmClockTime(shelf.untilMs)).left(5));
    const QString text = tr("Shelved: %1").arg(m_center.shelves().size());
    if (m_shelved->text() != text) m_shelved->setText(text);
    // The label shows just the number, while the accessible name adds the channels: with CH 3 and
    // CH 8 shelved the label reads "Shelved: 2" and the name goes on with both and their end
    // times.
    const QString name = which.isEmpty()
                             ? text
                             : text + QStringLiteral(" (") + which.join(QStringLiteral(", ")) + ")";
    // The name contains the whole list, so comparing it also finds out whether the tool tip is due
    // for a change. A replaced shelf can alter an end time while the number stays the same.
    if (m_shelved->accessibleName() != name) {
        m_shelved->setAccessibleName(name);
        m_shelved->setToolTip(which.join(QLatin1Char('\n')));
    }
}

void AlarmWindow::refreshSettings() {
    if (m_filling) return;
    // Setting the check boxes fires toggled; without the flag applySettings() would write the
    // fields back while some still hold the previous scope's values.
    m_filling = true;
    const AlarmConfig& c = m_center.config();
    m_notifications->setChecked(c.notifications);
    m_sound->setChecked(c.sound);
    const int channel = m_scope->currentData().toInt();
    // For a single channel the center's configuration decides through timing() which values apply.
    const AlarmTiming t = channel == 0 ? c.all : c.timing(channel);
    m_delay->setValue(t.delay);
    m_hysteresis->setValue(t.hysteresis);
    // In the unit of the channels it applies to; "°C/°F" when Instruments differ.
    QStringList units;
    for (const int unit : m_center.unitsOf(channel))
        units << QString::fromUtf8(alarmUnitText(unit));
    // With no unit to go by, the text of unit 0 is used, so the suffix is not left blank.
    const QString unit = units.isEmpty() ? QString::fromUtf8(alarmUnitText(0)) : units.join(u'/');
    m_hysteresis->setSuffix(QLatin1Char(' ') + unit);
    m_hysteresis->setAccessibleName(tr("Hysteresis (%1)").arg(unit));
    m_rise->setValue(t.rise);
    m_riseWindow->setValue(t.riseWindow);
    m_filling = false;
}

void AlarmWindow::applySettings() {
    if (m_filling) return;
    // Works on a copy of the whole configuration, so what the window does not show, such as the
    // other channels' settings, goes back unchanged.
    AlarmConfig c = m_center.config();
    c.notifications = m_notifications->isChecked();
    c.sound = m_sound->isChecked();
    // The values are placed by position and all are doubles, so swapping two of them would still
    // compile; they have to follow the order of AlarmTiming's fields.
    const AlarmTiming t{m_delay->value(), m_hysteresis->value(), m_rise->value(),
                        m_riseWindow->value()};
    const int channel = m_scope->currentData().toInt();
    if (channel == 0) {
        // Channels with an entry of their own keep it when the common values change.
        c.all = t;
    } else if (t == c.all) {
        c.channels.erase(channel);  // the same as every other channel: nothing of its own
    } else {
        // All four values are stored, even if one was edited: changing just the delay of a channel
        // also fixes its hysteresis and rise settings as they stand in the form.
        c.channels[channel] = t;
    }
    m_center.setConfig(c);
}

void AlarmWindow::acknowledgeSelected() {
    // The ids are gathered before the first acknowledgement, because acknowledging can make the
    // model update, and a QModelIndex is not meant to be kept across model changes.
    QSet<qulonglong> ids;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows())
        ids.insert(row.data(AlarmListModel::kIdRole).toULongLong());
    for (qulonglong id : ids) (void)m_center.acknowledge(id, m_center.userName(), AckSource::Local);
    updateButtons();
}

void AlarmWindow::acknowledgeAll() {
    (void)m_center.acknowledgeAll(m_center.userName(), AckSource::Local);
    updateButtons();
}

void AlarmWindow::updateButtons() {
    // One selected row with an unacknowledged alarm is enough to enable the button.
    bool selectable = false;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows()) {
        const AlarmEvent* e = m_center.find(row.data(AlarmListModel::kIdRole).toULongLong());
        // A Leave row is judged by the Enter it belongs to, as the acknowledgement is kept there.
        // Either lookup can give null, and such a row does not count.
        if (e != nullptr && e->type == AlarmEventType::Leave) e = m_center.find(e->enterId);
        if (e != nullptr && !e->acknowledged) selectable = true;
    }
    m_acknowledge->setEnabled(selectable);
    // Depends on the center's count and not on the selection or the rows shown, so it can be
    // enabled before a new alarm is listed.
    m_acknowledgeAll->setEnabled(m_center.unacknowledgedCount() > 0);
    const QString summary = tr("%1 active, %2 unacknowledged")
                                .arg(m_center.activeCount())
                                .arg(m_center.unacknowledgedCount());
    if (m_summary->text() != summary) {
        m_summary->setText(summary);
        m_summary->setAccessibleName(tr("Alarm summary: %1").arg(summary));
    }
}

}  // namespace tvx
