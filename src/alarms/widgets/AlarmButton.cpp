/*
 * Keeps a push button's text, colour and accessible name in step with the center's counts.
 * countsChanged() either calls refresh() or starts m_pace to call it later, and refresh() compares
 * the new state with the one last shown before it touches the widget. Two flags carry news between
 * refreshes: m_seenActive remembers an alarm that may be gone by then, and m_acknowledged lifts
 * the wait.
 */
#include "alarms/widgets/AlarmButton.h"

#include <QColor>
#include <QPalette>
#include <QStringList>
#include <array>

#include "alarms/AlarmCenter.h"

namespace tvx {

AlarmButton::AlarmButton(AlarmCenter& center, Clock& clock, QWidget* parent)
    : QPushButton(parent),
      m_center(center),
      m_clock(clock),
      m_pace(clock, *this, "alarmButtonPace", [this] { refresh(); }) {
    setObjectName(QStringLiteral("alarmButton"));
    setToolTip(tr("Open the alarm list (Ctrl+Shift+A)"));
    setAccessibleDescription(tr("Open the alarm list (Ctrl+Shift+A)"));
    setMinimumHeight(34);
    m_center.addListener(this);
    // m_count starts at the largest std::size_t, so this first call finds a difference and sets
    // the text and the palette.
    refresh();
    m_lastRefresh.reset();  // the first alarm shows at once
}

AlarmButton::~AlarmButton() {
    m_center.removeListener(this);
}

void AlarmButton::alarmAcknowledged(const AlarmEvent&, AckSource) {
    m_acknowledged = true;
}

void AlarmButton::countsChanged() {
    // Latched here because the alarm may leave before the refresh. If one enters 200 ms after the
    // last change and leaves at 500 ms, the button still turns red at 1000 ms, and goes back at
    // 2000 ms if no other comes.
    if (m_center.activeCount() > 0) m_seenActive = true;
    const auto now = m_clock.now();
    if (m_acknowledged || !m_lastRefresh || now - *m_lastRefresh >= kMinInterval) {
        refresh();
    } else if (!m_pace.isActive()) {
        m_pace.startAt(*m_lastRefresh + kMinInterval);
    }
}

void AlarmButton::refresh() {
    m_pace.stop();
    m_acknowledged = false;
    const std::size_t count = m_center.unacknowledgedCount();
    const bool activeNow = m_center.activeCount() > 0;
    const bool active = activeNow || m_seenActive;
    m_seenActive = false;
    // Red for an alarm that has left meanwhile: back to normal an interval later, unless
    // another comes.
    if (active && !activeNow) m_pace.startAt(m_clock.now() + kMinInterval);
    // The kinds active now, in words: the colour is never the only sign.
    std::array<bool, kAlarmKindCount> kinds{};
    if (activeNow)
        for (const StandingAlarm& a : m_center.standingAlarms())
            if (a.active) kinds[static_cast<std::size_t>(a.kind)] = true;
    QStringList words;
    for (const AlarmKind kind : kAlarmKinds)
        if (kinds[static_cast<std::size_t>(kind)]) words << QString::fromUtf8(alarmStateWord(kind));
    const QString kindText = words.join(QLatin1Char(' '));
    // An unchanged state leaves m_lastRefresh alone, so the interval counts from the last visible
    // change. The timer for the return to normal is started above this exit and so is not lost.
    if (count == m_count && active == m_active && kindText == m_kinds) return;
    m_lastRefresh = m_clock.now();
    m_count = count;
    m_active = active;
    m_kinds = kindText;
    setText(kindText.isEmpty() ? tr("Alarms: %1").arg(count)
                               : tr("Alarms: %1\n%2").arg(count).arg(kindText));
    if (!active)
        setAccessibleName(tr("Alarms: %1 unacknowledged").arg(count));
    else if (kindText.isEmpty())
        setAccessibleName(tr("Alarms: %1 unacknowledged, alarms active").arg(count));
    else
        setAccessibleName(tr("Alarms: %1 unacknowledged, alarms active: %2")
                              .arg(count)
                              .arg(words.join(QStringLiteral(", "))));
    // The palette, not a style sheet: a style sheet would restyle the button each time.
    QPalette p = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    if (active) {
        p.setColor(QPalette::Button, QColor(0xc0, 0x00, 0x00));
        p.setColor(QPalette::ButtonText, Qt::white);
    }
    // Built from the parent's palette and not from the button's own, which would keep the red
    // after the alarm has gone.
    setPalette(p);
}

}  // namespace tvx
