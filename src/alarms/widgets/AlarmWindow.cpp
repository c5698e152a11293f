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
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "alarms/AlarmCenter.h"
#include "alarms/AlarmEvent.h"
#include "alarms/widgets/AlarmListModel.h"
#include "widgets/CloseKeys.h"
#include "widgets/NamedWidget.h"

namespace tvx {

AlarmWindow::AlarmWindow(AlarmCenter& center, Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window), m_center(center) {
    closeOnEscapeAndCtrlW(this);
    setObjectName(QStringLiteral("alarmWindow"));
    setWindowTitle(tr("Alarms"));
    setAccessibleName(tr("Alarms"));
    auto* layout = new QVBoxLayout(this);

    m_summary = named(new QLabel(this), "alarmSummary", tr("Alarm summary"));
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
    form->addRow(label(tr("&Channels:"), m_scope), m_scope);
    form->addRow(label(tr("&Delay:"), m_delay), m_delay);
    form->addRow(label(tr("&Hysteresis:"), m_hysteresis), m_hysteresis);
    layout->addWidget(settings);

    connect(m_acknowledge, &QPushButton::clicked, this, &AlarmWindow::acknowledgeSelected);
    connect(m_acknowledgeAll, &QPushButton::clicked, this, &AlarmWindow::acknowledgeAll);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AlarmWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &AlarmWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &AlarmWindow::updateButtons);
    connect(m_notifications, &QCheckBox::toggled, this, &AlarmWindow::applySettings);
    connect(m_sound, &QCheckBox::toggled, this, &AlarmWindow::applySettings);
    connect(m_scope, &QComboBox::currentIndexChanged, this, &AlarmWindow::refreshSettings);
    connect(m_delay, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);
    connect(m_hysteresis, &QDoubleSpinBox::editingFinished, this, &AlarmWindow::applySettings);

    fillScopes();
    refreshSettings();
    updateButtons();
    resize(900, 560);
}

AlarmWindow::~AlarmWindow() = default;

void AlarmWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const int channel = m_scope->currentData().toInt();
    fillScopes();
    m_scope->setCurrentIndex(std::max(0, m_scope->findData(channel)));
    refreshSettings();
    updateButtons();
}

void AlarmWindow::fillScopes() {
    m_filling = true;
    m_scope->clear();
    m_scope->addItem(tr("All channels"), 0);
    std::vector<int> channels = m_center.watchedChannels();
    for (const auto& [channel, timing] : m_center.config().channels) {
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
    }
    std::sort(channels.begin(), channels.end());
    for (int channel : channels) m_scope->addItem(tr("CH %1").arg(channel), channel);
    m_filling = false;
}

void AlarmWindow::refreshSettings() {
    if (m_filling) return;
    m_filling = true;
    const AlarmConfig& c = m_center.config();
    m_notifications->setChecked(c.notifications);
    m_sound->setChecked(c.sound);
    const int channel = m_scope->currentData().toInt();
    const AlarmTiming t = channel == 0 ? c.all : c.timing(channel);
    m_delay->setValue(t.delay);
    m_hysteresis->setValue(t.hysteresis);
    // In the unit of the channels it applies to; "°C/°F" when Instruments differ.
    QStringList units;
    for (const int unit : m_center.unitsOf(channel))
        units << QString::fromUtf8(alarmUnitText(unit));
    const QString unit = units.isEmpty() ? QString::fromUtf8(alarmUnitText(0)) : units.join(u'/');
    m_hysteresis->setSuffix(QLatin1Char(' ') + unit);
    m_hysteresis->setAccessibleName(tr("Hysteresis (%1)").arg(unit));
    m_filling = false;
}

void AlarmWindow::applySettings() {
    if (m_filling) return;
    AlarmConfig c = m_center.config();
    c.notifications = m_notifications->isChecked();
    c.sound = m_sound->isChecked();
    const AlarmTiming t{m_delay->value(), m_hysteresis->value()};
    const int channel = m_scope->currentData().toInt();
    if (channel == 0) {
        c.all = t;
    } else if (t == c.all) {
        c.channels.erase(channel);  // the same as every other channel: nothing of its own
    } else {
        c.channels[channel] = t;
    }
    m_center.setConfig(c);
}

void AlarmWindow::acknowledgeSelected() {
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
    bool selectable = false;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows()) {
        const AlarmEvent* e = m_center.find(row.data(AlarmListModel::kIdRole).toULongLong());
        if (e != nullptr && e->type == AlarmEventType::Leave) e = m_center.find(e->enterId);
        if (e != nullptr && !e->acknowledged) selectable = true;
    }
    m_acknowledge->setEnabled(selectable);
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
