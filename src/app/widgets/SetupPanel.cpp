/*
 * Shows the station records of the selected Instrument, or a table of all Instruments, and passes
 * the user's edits back to the core. The constructor builds the widgets once; setApplication()
 * then attaches the core, and RefreshSetupPanel() fills, shows, hides or dims them from the
 * records. The selection in the records decides the view: a valid slot gives the settings and
 * channel rows, anything else the table. Edits travel from widget signals to the objects of
 * Application, and handlers that restyle a row read the records again afterwards. Two listeners
 * keep the offset panel and the Modbus dialog in step with the core.
 */
#include "app/widgets/SetupPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/Application.h"
#include "app/widgets/AcquisitionTable.h"
#include "app/widgets/ChannelRow.h"
#include "app/widgets/FormatCalibDate.h"
#include "app/widgets/InstrumentPicture.h"
#include "app/widgets/InstrumentPictureView.h"
#include "app/widgets/ModbusDialog.h"
#include "app/widgets/OffsetCalibrationPanel.h"
#include "app/widgets/RadioGroup.h"
#include "model/InstrumentFiles.h"
#include "serialcmd/SettingCommands.h"
#include "widgets/NamedWidget.h"
#include "widgets/ValueLabel.h"

namespace tvx {

namespace {

constexpr int kSlots = kMaxInstruments;
constexpr int kChannels = kChannelsPerInstrument;
// Rows the child panel shows without scrolling; more channels get a scroll bar.
constexpr int kRowsWithoutScrollBar = 8;
constexpr int kLastNamedType = kTypeNameCount - 1;
// Fills the colour cell of table rows whose channel is not drawn, and of the unused rows below the
// last channel.
constexpr QRgb kLightGrey = 0xC0C0C0;

// Types without zero and span settings: Wendal, PQLMN, RIG-913.
bool hasZeroAndSpan(int type) {
    // The answer must be the same for the column headings, the row fields and the table cells, so
    // the refresh code asks here instead of testing type codes itself.
    return type != 7 && type != 10 && type != 13;
}

// Decides whether the Modbus button's group is visible. FillInstrumentInfo() tests 17, 18 and 25
// before it asks here, because those types also skip the speed mark.
bool hasModelGroup(int type) {
    switch (type) {
        case 2:
        case 11:
        case 12:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 25:
            return true;
        default:
            return false;
    }
}

// A text of the identity area: selectable, and reachable by Tab so a screen reader reads it.
ValueLabel* infoText(QWidget* parent, const char* objectName, const QString& caption,
                     ValueLabel::Name rule = ValueLabel::Name::ShownText) {
    auto* label = new ValueLabel(caption, rule, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    return label;
}

// Reads a fixed-size record field that may fill its whole array without a terminating zero.
// strnlen stops at the array's end: a 4-byte field holding "ABCD" gives four characters, one
// holding "AB" and two zeros gives two.
QString fromField(const char* field, std::size_t size) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, size)));
}

QString decimal(double value) {
    return QString::fromStdString(fixedDecimal(value, 2));
}

// A picture number for a type code: codes outside the model table show the generic model.
int pictureCode(int type) {
    // The first and last codes of the table pass through unchanged; -1 and kTypeNameCount both
    // become 99. Callers add InstrumentPicture::kUnselected to the result for a slot that is not
    // selected.
    return type >= 0 && type <= kLastNamedType ? type : 99;
}

}  // namespace

// The parts are built before the visibility calls at the end, because ShowSetupControls() touches
// widgets from the identity box, the settings box and the table. No application is attached yet,
// so selectedSlot() and controlsType() answer 0 during construction.
SetupPanel::SetupPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setupPanel"));
    setAccessibleName(tr("Setup panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(buildIdentity());
    layout->addWidget(buildSettings());
    layout->addWidget(buildChannelPanel());
    m_table =
        named(new AcquisitionTable(this), "acquisitionTable", tr("Channels of all Instruments"));
    // While the table is shown, its stretch factor takes the spare height. When it is hidden, the
    // expanding spacer after it takes that height instead and the group boxes stay at the top.
    layout->addWidget(m_table, 1);
    layout->addStretch(0);

    // Until the core has scanned: an empty slot.
    m_table->hide();
    m_childPanel->hide();
    ShowSetupControls(1, 1);
    // ShowSetupControls(1, 1) has just made the hint visible. It is hidden again so that it first
    // appears when a refresh really finds an empty slot.
    m_infoHint->hide();
}

// The captions given here are placeholders until FillInstrumentInfo() or RefreshSetupPanel()
// writes real text. The hint shares the column with the detail lines, which are hidden whenever it
// is shown.
QWidget* SetupPanel::buildIdentity() {
    auto* box = new QGroupBox(tr("Instrument information"), this);
    box->setObjectName(QStringLiteral("instrumentInfo"));
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 6);
    row->setSpacing(14);

    m_picture =
        named(new InstrumentPictureView(box), "instrumentPicture", tr("Instrument picture"));
    m_picture->setFixedSize(150, 104);
    row->addWidget(m_picture);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_infoInstrument = infoText(box, "infoInstrument", tr("Instrument"));
    QFont heading = m_infoInstrument->font();
    heading.setBold(true);
    // The heading scales with the user's font: 10 points become 11.5.
    heading.setPointSizeF(heading.pointSizeF() * 1.15);
    m_infoInstrument->setFont(heading);
    m_infoModel = infoText(box, "infoModel", tr("Model"), ValueLabel::Name::CaptionAndText);
    m_infoModel->setFont(heading);
    m_infoPort = infoText(box, "infoPort", tr("COM port"));
    m_infoSerial = infoText(box, "infoSerialNumber", tr("Serial number"));
    m_infoCalibDate = infoText(box, "infoCalibrationDate", tr("Last calibration"));
    m_infoChannels = infoText(box, "infoChannels", tr("Channels"));
    m_infoHint = new QLabel(tr("Connect an Instrument and choose Refresh (F5) to scan the COM "
                               "ports."),
                            box);
    m_infoHint->setObjectName(QStringLiteral("infoHint"));
    m_infoHint->setWordWrap(true);
    auto* headingLine = new QHBoxLayout;
    headingLine->setSpacing(10);
    headingLine->addWidget(m_infoInstrument);
    headingLine->addWidget(m_infoModel, 1);
    texts->addLayout(headingLine);
    // The element type is spelled out because the list mixes ValueLabel* and QLabel*, and a
    // range-based for cannot deduce one type from both.
    for (QLabel* text : std::initializer_list<QLabel*>{m_infoPort, m_infoSerial, m_infoCalibDate,
                                                       m_infoChannels, m_infoHint}) {
        texts->addWidget(text);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return box;
}

QWidget* SetupPanel::buildSettings() {
    m_settings = new QGroupBox(tr("Instrument settings"), this);
    m_settings->setObjectName(QStringLiteral("instrumentSettings"));
    m_settings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(m_settings);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);

    // Places a caption and its radio group in two neighbouring grid cells, so a selector given
    // column 2 fills columns 2 and 3. The setting is captured by value because the connection
    // outlives this call, while the reference to the Selector is used during the call only.
    const auto selector = [this, grid](Selector& s, const char* objectName, const QString& name,
                                       const QStringList& options, InstrumentEdits::Setting which,
                                       int row, int column) {
        s.caption = new QLabel(name + QLatin1Char(':'), m_settings);
        s.group = new RadioGroup(name, options, m_settings);
        s.group->setObjectName(QString::fromLatin1(objectName));
        grid->addWidget(s.caption, row, column);
        grid->addWidget(s.group, row, column + 1);
        connect(s.group, &RadioGroup::optionClicked, this,
                [this, which](int option) { onSettingClicked(which, option); });
    };
    using S = InstrumentEdits::Setting;
    const QStringList offOn = {tr("Off"), tr("On")};
    selector(m_unit, "unitSelector", tr("Unit"), {tr("Celsius"), tr("Fahrenheit")}, S::Unit, 0, 0);
    selector(m_speed, "speedSelector", tr("Speed"), {tr("Normal"), tr("Fast")}, S::Speed, 1, 0);
    selector(m_keypad, "keypadSelector", tr("Keypad"), offOn, S::Kbd, 2, 0);
    selector(m_calib, "calibrationModeSelector", tr("Calibration mode"), offOn, S::Calib, 0, 2);
    selector(m_aout, "analogOutputSelector", tr("Analog output"), {tr("0"), tr("1"), tr("2")},
             S::Aout, 1, 2);
    selector(m_wtune, "wtuneSelector", tr("W-tune"), offOn, S::Wtune, 2, 2);

    m_gskipCaption = new QLabel(tr("&Gskip:"), m_settings);
    m_gskip = named(new QSpinBox(m_settings), "gskipNumber", tr("Gskip"));
    // The box clamps to this range, so a record value of 12 would be displayed as 9.
    // FillInstrumentInfo() therefore reads the value back from the box after setting it.
    m_gskip->setRange(0, 9);
    m_gskip->setKeyboardTracking(false);  // a typed digit counts on Enter or leaving
    m_gskip->setFixedWidth(56);
    m_gskipCaption->setBuddy(m_gskip);
    connect(m_gskip, &QSpinBox::valueChanged, this, &SetupPanel::onGskipChanged);
    grid->addWidget(m_gskipCaption, 3, 0);
    grid->addWidget(m_gskip, 3, 1, Qt::AlignLeft);

    // Model-specific controls: the Modbus settings of the Instruments that have them.
    m_modelGroup = new QWidget(m_settings);
    m_modelGroup->setObjectName(QStringLiteral("modelGroup"));
    auto* modelLayout = new QHBoxLayout(m_modelGroup);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    m_modbusButton = named(new QPushButton(tr("Modbus settings..."), m_modelGroup), "modbusButton",
                           tr("Modbus settings"),
                           tr("Read and change the Instrument's Modbus baud rate, stop bits "
                              "and address"));
    connect(m_modbusButton, &QPushButton::clicked, this, [this] {
        // The pointer is looked up at the click, not when the connection is made, since the button
        // is built before setApplication() has run.
        if (m_app) m_app->modbus().MB_Config();
    });
    modelLayout->addWidget(m_modbusButton);
    modelLayout->addStretch(1);
    grid->addWidget(m_modelGroup, 3, 2, 1, 2);
    grid->addWidget(buildFileTransfers(), 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return m_settings;
}

QWidget* SetupPanel::buildFileTransfers() {
    // The Instrument's files: its relay-condition file both ways, its temperature log.
    m_fileTransfers = new QWidget(m_settings);
    m_fileTransfers->setObjectName(QStringLiteral("fileTransfers"));
    // The caption above the buttons, so that the row fits a narrow setup area.
    auto* rows = new QVBoxLayout(m_fileTransfers);
    rows->setContentsMargins(0, 6, 0, 0);
    rows->setSpacing(2);
    auto* caption = new QLabel(tr("Instrument files:"), m_fileTransfers);
    rows->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(row);
    // Takes the transfer as a member-function pointer, so one lambda serves uploads and downloads
    // alike. The pointer is applied to transfers() at the click, when an application may be
    // attached; the returned XModemResult is not used here.
    const auto button = [this, row](const char* objectName, const QString& text,
                                    const QString& name, const QString& tip,
                                    XModemResult (FileTransfers::*command)()) {
        auto* b = named(new QPushButton(text, m_fileTransfers), objectName, name, tip);
        connect(b, &QPushButton::clicked, this, [this, command] {
            if (m_app) (m_app->transfers().*command)();
        });
        row->addWidget(b);
        return b;
    };
    m_uploadRelays = button("uploadRelayConditions", tr("&Upload relay conditions..."),
                            tr("Upload relay conditions"),
                            tr("Send a relay-condition file (.txt) to this Instrument"),
                            &FileTransfers::UploadKSVRelayConditionFile);
    m_downloadRelays = button("downloadRelayConditions", tr("Download relay &conditions..."),
                              tr("Download relay conditions"),
                              tr("Fetch this Instrument's relay-condition file into a folder"),
                              &FileTransfers::DownloadKSVRelayConditionFile);
    m_downloadLog = button("downloadTemperatureLog", tr("Download temperature &log..."),
                           tr("Download temperature log"),
                           tr("Fetch this Instrument's temperature log file into a folder"),
                           &FileTransfers::DownloadKSVTemperatureLogFile);
    row->addStretch(1);
    return m_fileTransfers;
}

QWidget* SetupPanel::buildChannelPanel() {
    m_childPanel = new QWidget(this);
    m_childPanel->setObjectName(QStringLiteral("setupChildPanel"));
    auto* layout = new QVBoxLayout(m_childPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_channelHeader = ChannelRow::createHeader(m_childPanel);
    layout->addWidget(m_channelHeader);

    m_channelScroll = named(new QScrollArea(m_childPanel), "channelRows", tr("Channels"));
    m_channelScroll->setWidgetResizable(true);
    m_channelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_channelScroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the rows' controls
    auto* rows = new QWidget(m_channelScroll);
    rows->setObjectName(QStringLiteral("channelRowsContents"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // A row is created for each possible channel, and its place in m_rows is its 0-based channel
    // number. Refreshes refill, show or hide these rows but do not recreate them, so the pointers
    // and signal connections stay valid.
    for (int i = 0; i < kChannels; ++i) {
        auto* row = new ChannelRow(i, rows);
        m_rows[std::size_t(i)] = row;
        rowsLayout->addWidget(row);
        connectRow(row);
    }
    rowsLayout->addStretch(1);
    // The rows and their layout are in place before the scroll area takes the widget over, because
    // QScrollArea wants the layout set first. From here on the scroll area owns it.
    m_channelScroll->setWidget(rows);
    // Exactly eight rows fit; the ninth needs the scroll bar.
    const int frame = 2 * m_channelScroll->frameWidth();
    // The frame is drawn inside the widget's height, so it is added on both edges. With rows of 24
    // pixels and a frame of 1, for example, the height would be 8 * 24 + 2 = 194.
    m_channelScroll->setFixedHeight(kRowsWithoutScrollBar * ChannelRow::kRowHeight + frame);
    layout->addWidget(m_channelScroll);
    return m_childPanel;
}

// Wires one row's signals to the core's edit functions. Rows report a 0-based channel, and the
// lambdas test m_app because the rows exist before an application does. Enable and graph clicks go
// to member functions instead, as they must also update how the row looks.
void SetupPanel::connectRow(ChannelRow* row) {
    using T = InstrumentEdits::Threshold;
    connect(row, &ChannelRow::enableClicked, this, &SetupPanel::onEnableClicked);
    connect(row, &ChannelRow::nameCommitted, this, [this](int channel, const QString& name) {
        // Names leave as UTF-8, the encoding fromField() assumes when it reads the record's name
        // back.
        if (m_app) m_app->edits().Modif_DevFile_Name(channel, name.toUtf8().toStdString());
    });
    connect(row, &ChannelRow::zeroCommitted, this, [this](int channel, double degrees) {
        if (m_app) m_app->edits().Modif_EEpromCH_Z(channel, degrees);
    });
    connect(row, &ChannelRow::spanCommitted, this, [this](int channel, double degrees) {
        if (m_app) (void)m_app->edits().Modif_EEpromCH_S(channel, degrees);
    });
    connect(row, &ChannelRow::lowAlarmCommitted, this, [this](int channel, double value) {
        if (m_app) m_app->edits().Modif_DevFile_Alarm(channel, T::Low, value);
    });
    connect(row, &ChannelRow::highAlarmCommitted, this, [this](int channel, double value) {
        if (m_app) m_app->edits().Modif_DevFile_Alarm(channel, T::High, value);
    });
    connect(row, &ChannelRow::logClicked, this, [this](int channel, bool on) {
        if (m_app) m_app->edits().Modif_DevFile_LogEn(channel, on);
    });
    connect(row, &ChannelRow::graphClicked, this, &SetupPanel::onGraphClicked);
    connect(row, &ChannelRow::colorPicked, this, [this](int channel, const QColor& color) {
        // The mask drops the alpha byte that QColor::rgb() sets: 0xFFFF8000 becomes 0xFF8000,
        // which also keeps the value positive in a signed 32-bit integer.
        if (m_app) m_app->edits().Modif_DevFile_Color(channel, std::int32_t(color.rgb() & 0xFFFFFF));
    });
    connect(row, &ChannelRow::offsetClicked, this, [this](int channel) {
        if (!m_app) return;
        // SetOffset() is given a 1-based channel, so the first row passes 1. The marks are redrawn
        // right after the call because it may have changed them.
        m_app->edits().SetOffset(channel + 1);
        applyOffsetMarks();
    });
}

// Attaches the core without taking ownership, so `app` must stay alive for as long as the panel
// uses it. The listeners hold a QPointer and do nothing once the panel is destroyed. No widget is
// filled here; that needs a RefreshSetupPanel() call.
void SetupPanel::setApplication(Application& app) {
    m_app = &app;
    QPointer<SetupPanel> self(this);
    app.edits().setOffsetPanelListener([self](WindowEvent event) {
        if (self) self->onOffsetPanelEvent(event);
    });
    app.modbus().setListener([self](WindowEvent event) {
        if (self) self->onModbusDialogEvent(event);
    });
}

// ---- what the core asks ------------------------------------------------------------------

int SetupPanel::selectedSlot() const {
    if (m_app == nullptr) return 0;
    const int s = m_app->station().records.table.SelectedInstrument;
    // A selection outside the slots, such as kSlots itself, becomes -1 and means the view of all
    // Instruments. Callers must test for it before indexing a record. Without an application the
    // answer is 0, not -1, so the panel then behaves as if an ordinary slot were selected.
    return s >= 0 && s < kSlots ? s : -1;
}

int SetupPanel::controlsType() const {
    if (m_app == nullptr) return 0;
    const int s = selectedSlot();
    return m_app->station().records.eeprom[s < 0 ? 0 : s].TypeCode;
}

// True when a slot is selected and its type code is not 0. Handlers that check this before an edit
// may use selectedSlot() as an index at that point; after the edit the selection has to be read
// again.
bool SetupPanel::showsInstrument() const {
    const int s = selectedSlot();
    return m_app != nullptr && s >= 0 && m_app->station().records.eeprom[s].TypeCode != 0;
}

// Returns what the last RefreshSetupPanel() stored, so a changed record shows up only after
// another refresh.
int SetupPanel::instrumentButtonPicture(int slot) const {
    return slot >= 0 && slot < kSlots ? m_buttonPictures[std::size_t(slot)]
                                      : InstrumentPicture::kNeutral;
}

QString SetupPanel::instrumentButtonCaption(int slot) const {
    return slot >= 0 && slot < kSlots ? m_buttonCaptions[std::size_t(slot)] : QString();
}

// Code 0 means an empty slot. A code without a name is still shown by number, so an unnamed 42
// would read "Type 42". The view's length is passed explicitly because a string_view need not end
// in a zero.
QString SetupPanel::modelName(int typeCode) {
    if (typeCode == 0) return tr("No Instrument");
    const std::string_view name = TypeName(typeCode);
    if (name.empty()) return tr("Type %1").arg(typeCode);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// Rebuilds the whole panel from the records and picks one of three states: all Instruments, an
// empty slot, or an Instrument with its channel rows. Without an application it changes nothing.
// Both paths return 0.
int SetupPanel::RefreshSetupPanel() {
    if (m_app == nullptr) return 0;
    const InstrumentRecords& r = m_app->station().records;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int type = r.eeprom[slot].TypeCode;
        // Each slot starts out as unselected; the selected one is overwritten further down with
        // the plain picture code. A selected type 5 thus ends as 5, the others keep the added
        // kUnselected.
        m_buttonPictures[std::size_t(slot)] = pictureCode(type) + InstrumentPicture::kUnselected;
        m_buttonCaptions[std::size_t(slot)] = modelName(type);
    }
    m_acquisitionPicture = 0;
    bool childShown = false;

    const int s = selectedSlot();
    if (s < 0) {
        // The count is limited to the slots that exist before it is shown, in the same way as
        // FillAcquisitionTable() limits it before indexing.
        const int instruments = std::clamp<int>(r.table.InstrumentCount, 0, kSlots);
        m_infoInstrument->showText(instruments == 1 ? tr("1 Instrument")
                                                    : tr("%1 Instruments").arg(instruments));
        m_infoModel->showText(QString());
        m_infoModel->hide();  // nothing to read out
        FillAcquisitionTable();
        ShowSetupControls(0, 0);
        m_statusText = QStringLiteral("Reading temperatures ...");
        m_picture->setPictureNumber(InstrumentPicture::kNeutral);
        m_picture->setCaption(tr("All Instruments"));
        m_acquisitionPicture = 1;
    } else {
        const DeviceEEprom& e = r.eeprom[s];
        m_buttonPictures[std::size_t(s)] = pictureCode(e.TypeCode);
        m_picture->setPictureNumber(pictureCode(e.TypeCode));
        m_picture->setCaption(modelName(e.TypeCode));
        m_statusText = QStringLiteral("Setup Instrument %1").arg(s + 1);
        // Runs before ShowSetupControls() and sets the Modbus group's visibility for the type.
        // ShowSetupControls() hides that group in the table view but does not show it again, so
        // coming back to an Instrument depends on this call.
        FillInstrumentInfo();
        if (e.TypeCode == 0) {
            ShowSetupControls(1, 1);
        } else {
            ShowSetupControls(1, 0);
            // The rows are filled before they are shown, because ShowChannelRow() asks the row
            // itself whether its graph is on when it decides about the colour button.
            FillChannelRows();
            const int count = std::clamp<int>(e.ChannelCount, 0, kChannels);
            for (int i = 0; i < count; ++i) {
                // Bit 0 of Enable is the on state and dimming is its opposite: 1 gives an active
                // row, 0 and 2 give a dimmed one.
                ShowChannelRow(i, 1, (r.channels[i][s].Enable & 1) == 0 ? 1 : 0);
            }
            for (int i = count; i < kChannels; ++i) ShowChannelRow(i, 0, 0);
            ChannelRow::setHeaderZeroSpanShown(m_channelHeader, hasZeroAndSpan(e.TypeCode));
            // Eight channels switch the bar off, nine switch it on. The policy is set explicitly
            // both ways, as the previous Instrument may have left the other one.
            m_channelScroll->setVerticalScrollBarPolicy(
                count > kRowsWithoutScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // A scroll position left by an Instrument with more channels would hide the first
            // rows, with no bar to scroll back.
            if (count <= kRowsWithoutScrollBar) m_channelScroll->verticalScrollBar()->setValue(0);
            childShown = true;
        }
    }
    // Shown or hidden once, so that a field keeps the keyboard focus across a refresh.
    m_childPanel->setVisible(childShown);
    return 0;
}

// Writes the identity texts and marks the settings from the selected slot's record. It must not
// look like user input: RadioGroup::setMarkedOption() emits nothing, and the spin box is blocked
// by hand.
void SetupPanel::FillInstrumentInfo() {
    const int s = selectedSlot();
    if (m_app == nullptr || s < 0) return;
    const InstrumentRecords& r = m_app->station().records;
    const DeviceEEprom& e = r.eeprom[s];
    const int com = r.table.ComPort[s];

    m_infoInstrument->showText(tr("Instrument %1").arg(s + 1));
    m_infoModel->showText(modelName(e.TypeCode));
    m_infoModel->show();
    m_infoPort->showText(QStringLiteral("COM Port: %1").arg(com));
    const QString device = QString::fromStdString(m_app->ports().deviceName(com));
    m_infoPort->setToolTip(device);
    m_infoSerial->showText(QStringLiteral("Serial Number: %1")
                               .arg(QString::fromStdString(serialText(e.SerialNumber))));
    std::string calibration;
    (void)FormatCalibDate(e.CalibDate, calibration);
    m_infoCalibDate->showText(QString::fromStdString(calibration));
    m_infoChannels->showText(tr("Channels: %1").arg(int(e.ChannelCount)));

    m_unit.group->setMarkedOption(e.Unit);
    const int type = e.TypeCode;
    // These types leave the speed selector as it was; ShowSetupControls() hides it for type codes
    // from 17 up.
    if (type == 17 || type == 18 || type == 25) {
        m_modelGroup->show();
    } else {
        m_speed.group->setMarkedOption(e.Speed);
        m_modelGroup->setVisible(hasModelGroup(type));
    }
    m_keypad.group->setMarkedOption(e.KbdMode);
    // Two settings share ModeFlags, one bit each: 0x08 is calibration mode and 0x02 is W-tune. A
    // value of 0x0A marks both On, 0x08 marks calibration mode alone.
    m_calib.group->setMarkedOption((e.ModeFlags & 0x08) != 0 ? 1 : 0);
    m_aout.group->setMarkedOption(e.AoutMode);
    m_wtune.group->setMarkedOption((e.ModeFlags & 0x02) != 0 ? 1 : 0);
    {
        // Unlike RadioGroup, QSpinBox emits valueChanged for changes made in code. Unblocked,
        // showing a record would be sent back to the core as an edit.
        const QSignalBlocker block(m_gskip);
        m_gskip->setValue(e.Gskip);
    }
    // Taken from the box after clamping, so onGskipChanged() compares against the number on screen
    // rather than the raw record value.
    m_shownGskip = m_gskip->value();
}

// The callers use three combinations: (0, 0) for the table of all Instruments, (1, 1) for an empty
// slot, where controls are visible but disabled, and (1, 0) for an Instrument. The hint shows in
// the middle case, and the table replaces the settings in the first.
void SetupPanel::ShowSetupControls(int visible, int dimmed) {
    const int t = controlsType();
    const bool shown = visible != 0;
    const bool dim = dimmed != 0;

    for (QLabel* text : {m_infoPort, m_infoSerial, m_infoCalibDate}) text->setVisible(shown);
    const auto showSelector = [](Selector& s, bool on) {
        s.caption->setVisible(on);
        s.group->setVisible(on);
    };
    showSelector(m_unit, shown);
    showSelector(m_speed, shown && t < 17);
    // The keypad selector is offered for types 1 and 8 alone; for other types its caption and
    // group are hidden together.
    showSelector(m_keypad, shown && (t == 1 || t == 8));
    m_table->setVisible(!shown);
    m_infoHint->setVisible(shown && dim);
    if (!shown) {
        m_modelGroup->hide();
        // The table takes the place of the settings: none of them takes input here.
        m_settings->hide();
        // This label stays in the table view because FillAcquisitionTable() uses it for the count
        // of enabled channels.
        m_infoChannels->show();
        return;
    }
    m_settings->show();

    for (QLabel* text : {m_infoPort, m_infoSerial, m_infoCalibDate, m_infoChannels}) {
        text->setEnabled(!dim);
        // In an empty slot the details are hidden, not just disabled, so that no data of the
        // previous Instrument stays visible beside the hint.
        if (dim) text->hide();
    }
    if (!dim) m_infoChannels->show();
    const auto dimSelector = [dim](Selector& s) {
        s.caption->setEnabled(!dim);
        s.group->setEnabled(!dim);
    };
    dimSelector(m_unit);
    if (t < 17) dimSelector(m_speed);
    dimSelector(m_keypad);
    dimSelector(m_calib);
    dimSelector(m_aout);
    dimSelector(m_wtune);
    m_gskipCaption->setEnabled(!dim);
    m_gskip->setEnabled(!dim);
    m_modbusButton->setEnabled(!dim);
    m_fileTransfers->setEnabled(!dim);
}

void SetupPanel::FillChannelRows() {
    const int s = selectedSlot();
    if (m_app == nullptr || s < 0) return;
    const InstrumentRecords& r = m_app->station().records;
    const DevFile& f = r.devFile[s];
    const auto& marks = m_app->edits().offsetCalibration().marks;
    // Fills the rows beyond the Instrument's channel count too, although RefreshSetupPanel() hides
    // them, so no row keeps values of the Instrument shown before.
    for (int i = 0; i < kChannels; ++i) {
        // The two tables are indexed in opposite order: `channels` by channel and then slot,
        // `devFile` by slot and then channel.
        const EEpromCh& ch = r.channels[i][s];
        ChannelRow::Values v;
        v.enabled = (ch.Enable & 1) != 0;
        v.name = fromField(f.Name[i], sizeof f.Name[i]);
        // Zero, span and offset are stored in hundredths: 150 is shown as 1.50 and -25 as -0.25.
        // The alarm limits below are used as stored, without scaling.
        v.zero = ch.Zero / 100.0;
        v.span = ch.Span / 100.0;
        v.offset = ch.Offset / 100.0;
        v.lowAlarm = f.AlarmLow[i];
        v.highAlarm = f.AlarmHigh[i];
        v.log = f.LogEnable[i] != 0;
        v.graph = f.GraphEnable[i] != 0;
        v.color = QColor(QRgb(f.Color[i] & 0xFFFFFF));
        ChannelRow* row = m_rows[std::size_t(i)];
        row->setValues(v);
        row->setOffsetMark(QColor(QRgb(offsetMarkColor(marks[std::size_t(i)]))));
    }
}

// Sets one row's visibility and dimming without touching its values; a channel outside the rows is
// ignored. Zero and span need both a visible row and a type that has them.
void SetupPanel::ShowChannelRow(int channel, int visible, int dimmed) {
    if (channel < 0 || channel >= kChannels) return;
    ChannelRow* row = m_rows[std::size_t(channel)];
    row->setVisible(visible != 0);
    row->setZeroSpanShown(visible != 0 && hasZeroAndSpan(controlsType()));
    row->setControlsDimmed(dimmed != 0);
    // The colour is active only when the channel is enabled and its graph is on, so an enabled
    // channel without a graph still has a dimmed colour.
    row->setColorDimmed(dimmed != 0 || !row->graphOn());
}

void SetupPanel::FillAcquisitionTable() {
    if (m_app == nullptr) return;
    const InstrumentRecords& r = m_app->station().records;
    const int instruments = std::clamp<int>(r.table.InstrumentCount, 0, kSlots);
    int row = 0;
    int total = 0;
    // Rebuilt in step with the table: entry n names the channel displayed in row n, which is how
    // refreshReadings() finds its values.
    m_tableChannels.clear();
    for (int q = 0; q < instruments; ++q) {
        const DeviceEEprom& e = r.eeprom[q];
        const DevFile& f = r.devFile[q];
        const bool zeroSpan = hasZeroAndSpan(e.TypeCode);
        const int count = std::clamp<int>(e.ChannelCount, 0, kChannels);
        // Counted before the enable test, so the total includes disabled channels. Two Instruments
        // of 8 channels with 5 and 8 enabled give "13 of 16".
        total += count;
        for (int ch = 0; ch < count; ++ch) {
            const EEpromCh& block = r.channels[ch][q];
            if ((block.Enable & 1) == 0) continue;
            const bool drawn = f.GraphEnable[ch] != 0;
            // The first cell is a running number across Instruments: FirstChannel 16 and `ch` 2
            // give 19. The second names the Instrument and channel, both counted from 1.
            const QStringList cells = {
                QString::number(f.FirstChannel + ch + 1),
                QStringLiteral("%1  CH:%2").arg(q + 1).arg(ch + 1),
                fromField(f.Name[ch], sizeof f.Name[ch]),
                f.LogEnable[ch] != 0 ? QStringLiteral("Y") : QStringLiteral("N"),
                drawn ? QStringLiteral("Y") : QStringLiteral("N"),
                drawn ? QString() : QStringLiteral("None"),
                decimal(f.AlarmLow[ch]),
                decimal(f.AlarmHigh[ch]),
                zeroSpan ? decimal(block.Zero / 100.0) : QStringLiteral(" "),
                zeroSpan ? decimal(block.Span / 100.0) : QStringLiteral(" "),
                decimal(block.Offset / 100.0),
            };
            m_table->setRow(row++, cells, QColor(QRgb(drawn ? f.Color[ch] & 0xFFFFFF : kLightGrey)),
                            e.Unit == 1 ? QStringLiteral("\u00b0F") : QStringLiteral("\u00b0C"));
            // Readings lie in one flat array with kChannels places per Instrument, whether used or
            // not: Instrument index 2 and channel index 3 give 2 * kChannels + 3.
            m_tableChannels.push_back(q * kChannels + ch);
        }
    }
    m_infoChannels->showText(tr("Enabled channels: %1 of %2").arg(row).arg(total));
    // Blanks the rows left over from a longer list; `row` already stands at the first unused one.
    for (; row < AcquisitionTable::kRows; ++row) m_table->setRow(row, {}, QColor(kLightGrey));
    refreshReadings();
}

void SetupPanel::refreshReadings() {
    if (m_app == nullptr || selectedSlot() >= 0) return;  // the table shows in the acquisition view
    const DisplayedReadings& shown = m_app->station().display;
    // Updates the reading and alarm state of the listed rows and leaves the other cells alone, so
    // it can run without rebuilding the table. It relies on the list made by the last
    // FillAcquisitionTable().
    for (std::size_t row = 0; row < m_tableChannels.size(); ++row) {
        const int entry = m_tableChannels[row];
        m_table->setReading(int(row), shown.DisplayReadings.values[entry],
                            shown.DisplayAlarmStates[static_cast<std::size_t>(entry)]);
    }
}

// ---- the user's edits --------------------------------------------------------------------

void SetupPanel::onSettingClicked(InstrumentEdits::Setting which, int option) {
    if (m_app == nullptr || !showsInstrument()) return;
    // The option index is passed on as the setting's value: a click on Fahrenheit passes 1, the
    // Unit value for which the table prints °F.
    m_app->edits().Modif_EEprom(which, option);
}

void SetupPanel::onGskipChanged(int value) {
    if (value == m_shownGskip) return;
    // Stored before the edit call. If that call leads to a refresh, FillInstrumentInfo() may set
    // another value, and storing afterwards would overwrite it with the old request.
    m_shownGskip = value;
    if (m_app == nullptr || !showsInstrument()) return;
    m_app->edits().Modif_EEprom(InstrumentEdits::Setting::Gskip, value);
}

void SetupPanel::onEnableClicked(int channel, bool on) {
    if (m_app == nullptr || !showsInstrument()) return;
    m_app->edits().Modif_EEpromCH_EN(channel, on);
    // Acknowledged: only this row changes. Refused: the core has rebuilt the panel already,
    // and this shows the same again.
    const int s = selectedSlot();
    // Selection and count are read again because the edit may have rebuilt the panel. Without the
    // count test, ShowChannelRow() below would reveal a row that belongs to no channel.
    if (s < 0 || channel >= m_app->station().records.eeprom[s].ChannelCount) return;
    const bool enabled = (m_app->station().records.channels[channel][s].Enable & 1) != 0;
    m_rows[std::size_t(channel)]->setEnableOn(enabled);
    ShowChannelRow(channel, 1, enabled ? 0 : 1);
}

void SetupPanel::onGraphClicked(int channel, bool on) {
    if (m_app == nullptr || !showsInstrument()) return;
    m_app->edits().Modif_DevFile_GraphEn(channel, on);
    const int s = selectedSlot();
    ChannelRow* row = m_rows[std::size_t(channel)];
    // The colour follows the stored graph flag rather than `on`, so it matches the record even if
    // the edit was not taken over.
    row->setColorDimmed(row->controlsDimmed() ||
                        m_app->station().records.devFile[s].GraphEnable[channel] == 0);
}

// ---- the offset calibration panel --------------------------------------------------------

void SetupPanel::onOffsetPanelEvent(WindowEvent event) {
    if (m_app == nullptr) return;
    const OffsetCalibrationState& state = m_app->edits().offsetCalibration();
    // Hands over the event with two functions, one that creates and connects the panel and one
    // that fills it from the calibration state. The connections use this object as context, so
    // they end when it is destroyed.
    m_offsetPanel.follow(
        event, this,
        [this] {
            auto* panel = new OffsetCalibrationPanel(window());
            InstrumentEdits& edits = m_app->edits();
            connect(panel, &OffsetCalibrationPanel::allChannelsClicked, this,
                    [&edits](bool on) { edits.CO_all_channel(on); });
            connect(panel, &OffsetCalibrationPanel::setRequested, this,
                    [&edits](int channel, double offset) { edits.CO_Set(channel, offset); });
            connect(panel, &OffsetCalibrationPanel::cancelRequested, this,
                    [&edits] { edits.CO_Cancel(); });
            return panel;
        },
        [this, &state](OffsetCalibrationPanel& panel) {
            const int s = selectedSlot();
            const int count = s >= 0 ? m_app->station().records.eeprom[s].ChannelCount : kChannels;
            // The limit comes from the selected Instrument, or is kChannels in the view of all
            // Instruments. The clamp turns a channel count of 0 into 1, so the panel is not given
            // an empty range.
            panel.setChannel(state.channel, std::clamp(count, 1, kChannels));
            panel.setAllChannels(state.allChannels);
        });
    applyOffsetMarks();
}

// ---- the Modbus settings dialog -----------------------------------------------------------

void SetupPanel::onModbusDialogEvent(WindowEvent event) {
    if (m_app == nullptr) return;
    ModbusSettings& modbus = m_app->modbus();
    // The dialog is created for the type code in the Modbus state at that moment. Accepting passes
    // the three chosen values with `true`; cancelling passes `false` with zeros in their place.
    m_modbusDialog.follow(event, this, [this, &modbus] {
        auto* dialog = new ModbusDialog(modbus.state().typeCode, window());
        connect(dialog, &ModbusDialog::acceptRequested, this,
                [&modbus](int baud, int stop, int address) {
                    modbus.Close_MB(true, baud, stop, address);
                });
        connect(dialog, &ModbusDialog::cancelRequested, this,
                [&modbus] { modbus.Close_MB(false, 0, 0, 0); });
        return dialog;
    });
    // The state is handed over on the Filled event alone, and a dialog must exist at that point;
    // other events leave the displayed values untouched.
    if (event == WindowEvent::Filled && m_modbusDialog.get() != nullptr) {
        m_modbusDialog.get()->setState(modbus.state());
    }
}

// Repaints the marks and nothing else. FillChannelRows() would also rewrite names and numbers,
// which a change of calibration state does not call for.
void SetupPanel::applyOffsetMarks() {
    if (m_app == nullptr) return;
    const auto& marks = m_app->edits().offsetCalibration().marks;
    for (int i = 0; i < kChannels; ++i) {
        m_rows[std::size_t(i)]->setOffsetMark(QColor(QRgb(offsetMarkColor(marks[std::size_t(i)]))));
    }
}

}  // namespace tvx
