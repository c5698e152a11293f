#include "graph/widgets/ValueView.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "graph/widgets/DialGauge.h"
#include "graph/widgets/DigitalReadout.h"
#include "graph/widgets/Thermometer.h"
#include "widgets/CloseKeys.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

const QColor kRed(0xff, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xff);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kGreen(0x00, 0xff, 0x00);

// Indicators per row of each panel variant.
int columnsOf(ViewKind kind, int variant) {
    switch (kind) {
        case ViewKind::Thermometer:
            return std::min(variant, 8);
        case ViewKind::Analog:
            return variant == 16 ? 8 : 4;
        default:
            return variant <= 8 ? 2 : 4;
    }
}

}  // namespace

int ValueView::variantFor(ViewKind kind, int channels) {
    if (channels <= 4) return 4;
    if (channels <= 8) return 8;
    if (channels <= 16 || kind != ViewKind::Digital) return 16;
    return 32;
}

std::optional<QString> ValueView::warningFor(ViewKind kind, int channels) {
    switch (kind) {
        case ViewKind::Thermometer:
            if (channels > 16) {
                return QStringLiteral(
                    "Thermometer view is limited to 16 channels.\nOnly first 16 channels will be "
                    "displayed");
            }
            break;
        case ViewKind::Digital:
            if (channels > 32) {
                return QStringLiteral(
                    "Digital view is limited to 32 channels.\nOnly first 32 channels will be "
                    "displayed");
            }
            break;
        case ViewKind::Analog:
            if (channels > 16) {
                return QStringLiteral(
                    "Analog view is limited to 16 channels.\nOnly first 16 channels will be "
                    "displayed");
            }
            break;
        case ViewKind::Trend:
            break;
    }
    return std::nullopt;
}

QColor ValueView::alarmColor(ViewKind kind, int alarmState) {
    if (alarmState >= 1) return kRed;
    if (alarmState < 0) return kBlue;
    return kind == ViewKind::Digital ? kGreen : kBlack;
}

QString ValueView::titleOf(ViewKind kind) {
    return tr(viewDescription(kind).name);
}

ValueView::ValueView(ViewKind kind, int variant, QWidget* parent)
    : QWidget(parent, Qt::Window), m_kind(kind) {
    closeOnEscapeAndCtrlW(this);
    setObjectName(QString::fromLatin1(viewDescription(kind).windowName));
    setWindowTitle(titleOf(kind));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("indicatorPanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kind == ViewKind::Digital ? 8 : 4);
    const int columns = columnsOf(kind, variant);
    for (int i = 0; i < variant; ++i) {
        ValueIndicator* indicator = nullptr;
        switch (kind) {
            case ViewKind::Thermometer:
                indicator = new Thermometer(panel);
                break;
            case ViewKind::Analog:
                indicator = new DialGauge(panel);
                break;
            default:
                indicator = new DigitalReadout(panel);
                break;
        }
        indicator->setObjectName(QStringLiteral("indicator%1").arg(i + 1));
        indicator->setVisible(false);
        grid->addWidget(indicator, i / columns, i % columns);
        m_indicators.push_back(indicator);
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    layout->addWidget(panel, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    if (kind != ViewKind::Digital) {
        const auto limit = [this](const char* name, const QString& accessible) {
            auto* box = named(new QDoubleSpinBox(this), name, accessible);
            box->setRange(-1000.0, 5000.0);
            box->setDecimals(1);
            box->setSingleStep(5.0);
            box->setKeyboardTracking(false);  // commit on Enter, focus change or a step
            connect(box, &QDoubleSpinBox::valueChanged, this,
                    [this] { emit limitsCommitted(m_max->value(), m_min->value()); });
            return box;
        };
        m_max = limit("scaleMax", tr("Scale maximum"));
        m_min = limit("scaleMin", tr("Scale minimum"));
        auto* maxCaption = new QLabel(tr("Ma&ximum:"), this);
        maxCaption->setBuddy(m_max);
        auto* minCaption = new QLabel(tr("Mi&nimum:"), this);
        minCaption->setBuddy(m_min);
        controls->addWidget(maxCaption);
        controls->addWidget(m_max);
        controls->addSpacing(12);
        controls->addWidget(minCaption);
        controls->addWidget(m_min);
    }
    controls->addStretch(1);
    m_close = named(new QPushButton(tr("Close"), this), "closeButton", tr("Close"));
    m_close->setMinimumWidth(90);
    connect(m_close, &QPushButton::clicked, this, &ValueView::closeRequested);
    controls->addWidget(m_close);
    layout->addLayout(controls);
}

ValueIndicator* ValueView::indicator(int i) const {
    if (i < 0 || i >= variant()) return nullptr;
    return m_indicators[static_cast<std::size_t>(i)];
}

void ValueView::showChannel(int i, const QString& label, const QColor& channelColor) {
    ValueIndicator* ind = indicator(i);
    if (ind == nullptr) return;
    ind->setLabel(label);
    if (auto* readout = qobject_cast<DigitalReadout*>(ind)) {
        readout->setTextBackground(Qt::black);
        readout->setTextColor(alarmColor(ViewKind::Digital, 0));
        readout->setChannelColor(channelColor);
    }
    ind->setVisible(true);
    // The hidden indicators of a row in use keep their place, so the columns stay in
    // line; rows with no channel fold away.
    const int columns = columnsOf(m_kind, variant());
    const int rowStart = i / columns * columns;
    for (int j = rowStart; j < std::min(rowStart + columns, variant()); ++j) {
        ValueIndicator* other = m_indicators[static_cast<std::size_t>(j)];
        QSizePolicy policy = other->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        other->setSizePolicy(policy);
    }
}

void ValueView::setScale(double max, double min) {
    for (ValueIndicator* ind : m_indicators) ind->setScale(max, min);
    if (m_max == nullptr) return;
    const QSignalBlocker blockMax(m_max);
    const QSignalBlocker blockMin(m_min);
    m_max->setValue(max);
    m_min->setValue(min);
}

void ValueView::setReading(int i, double value, int alarmState) {
    ValueIndicator* ind = indicator(i);
    if (ind == nullptr) return;
    ind->setValue(value);
    // The normal state's black of the thermometers and gauges is the palette's text.
    ind->setTextColor(alarmState == 0 && m_kind != ViewKind::Digital
                          ? QColor()
                          : alarmColor(m_kind, alarmState));
    ind->setStatusText(alarmState >= 1  ? tr("high alarm")
                       : alarmState < 0 ? tr("low alarm")
                                        : QString());
}

QSize ValueView::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    return hint.boundedTo(QSize(1240, 760));
}

void ValueView::closeEvent(QCloseEvent* event) {
    // The owner discards the window; until then it stays as it is.
    event->ignore();
    emit closeRequested();
}

}  // namespace tvx
