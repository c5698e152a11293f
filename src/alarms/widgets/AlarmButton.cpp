#include "alarms/widgets/AlarmButton.h"

#include <QColor>
#include <QPalette>

#include "alarms/AlarmCenter.h"

namespace tvx {

AlarmButton::AlarmButton(AlarmCenter& center, QWidget* parent)
    : QPushButton(parent), m_center(center) {
    setObjectName(QStringLiteral("alarmButton"));
    setToolTip(tr("Open the alarm list (Ctrl+Shift+A)"));
    setAccessibleDescription(tr("Open the alarm list (Ctrl+Shift+A)"));
    setMinimumHeight(34);
    m_center.addListener(this);
    countsChanged();
}

AlarmButton::~AlarmButton() {
    m_center.removeListener(this);
}

void AlarmButton::countsChanged() {
    const std::size_t count = m_center.unacknowledgedCount();
    const bool active = m_center.activeCount() > 0;
    if (count == m_count && active == m_active) return;
    m_count = count;
    m_active = active;
    setText(tr("Alarms: %1").arg(count));
    setAccessibleName(active ? tr("Alarms: %1 unacknowledged, alarms active").arg(count)
                             : tr("Alarms: %1 unacknowledged").arg(count));
    // The palette, not a style sheet: a channel that flaps turns the button red and back
    // several times a second, and a style sheet would restyle it each time.
    QPalette p = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    if (active) {
        p.setColor(QPalette::Button, QColor(0xc0, 0x00, 0x00));
        p.setColor(QPalette::ButtonText, Qt::white);
    }
    setPalette(p);
}

}  // namespace tvx
