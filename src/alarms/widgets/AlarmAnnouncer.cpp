/*
 * Turns the center's callbacks into a banner and spoken alerts, each held back by a timer of its
 * own. An entering alarm goes into a pending slot, which announce() empties at once or when m_next
 * fires; changed counts lead to refresh(), directly or through m_pace. The two paths meet in
 * announce(), which refreshes the banner before it sends the accessibility events. Each refresh
 * rebuilds the banner from the center's standing alarms, so no list of alarms is kept here.
 */
#include "alarms/widgets/AlarmAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QtGlobal>

#include "alarms/AlarmCenter.h"

namespace tvx {

namespace {

// The announcer is an alert, not plain text.
QAccessibleInterface* announcerFactory(const QString& className, QObject* object) {
    // Qt passes the class name with its namespace, so a renamed class or namespace needs this
    // string changed too. Null leaves the object to other factories and to Qt's own handling.
    if (object != nullptr && className == QLatin1String("tvx::AlarmAnnouncer") &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

// The alarm colours: red for an active alarm, grey for one that has cleared and waits.
const QString kActiveStyle = QStringLiteral(
    "QLabel { background-color: #c00000; color: white; font-weight: bold; padding: 4px; }");
const QString kClearedStyle = QStringLiteral(
    "QLabel { background-color: #808080; color: black; font-weight: bold; padding: 4px; }");

}  // namespace

AlarmAnnouncer::AlarmAnnouncer(AlarmCenter& center, Clock& clock, QWidget* parent)
    : QLabel(parent),
      m_center(center),
      m_clock(clock),
      m_next(clock, *this, "alarmAnnouncementPace", [this] { announce(); }),
      m_pace(clock, *this, "alarmBannerPace", [this] { refresh(); }) {
    // The static runs the lambda once for the process, however many banners are built.
    static const bool installed = [] {
        QAccessible::installFactory(announcerFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("alarmAnnouncement"));
    setAccessibleDescription(tr("Alarms that stand"));
    setStyleSheet(kActiveStyle);
    setWordWrap(true);
    hide();
    m_center.addListener(this);
}

AlarmAnnouncer::~AlarmAnnouncer() {
    m_center.removeListener(this);
}

void AlarmAnnouncer::alarmEntered(const AlarmEvent& enter) {
    if (enter.shelved) return;
    // The first alarm of a burst gives the text and the later ones are counted: after an
    // announcement at 0 ms, alarms B, C and D at 300, 500 and 700 ms are told at 1000 ms as B "and
    // 2 more".
    if (m_pending) {
        ++m_pendingMore;
    } else {
        m_pending = true;
        m_pendingText = QString::fromStdString(alarmSummary(enter));
        m_pendingMore = 0;
    }
    const auto now = m_clock.now();
    if (!m_lastAt || now - *m_lastAt >= kMinInterval) {
        announce();
    } else if (!m_next.isActive()) {
        m_next.startAt(*m_lastAt + kMinInterval);
    }
}

// Sets a flag and leaves the drawing to the next countsChanged(), which then skips the pace.
void AlarmAnnouncer::alarmAcknowledged(const AlarmEvent&, AckSource) {
    m_atOnce = true;
}

void AlarmAnnouncer::shelvingChanged(int, std::int64_t, const std::string&) {
    m_atOnce = true;
}

void AlarmAnnouncer::announce() {
    // m_next can still fire after alarmEntered() has announced directly; the empty slot makes that
    // call do nothing.
    if (!m_pending) return;
    m_pending = false;
    m_lastAt = m_clock.now();
    QString text = m_pendingText;
    if (m_pendingMore > 0) text += tr(" and %1 more").arg(m_pendingMore);
    m_last = text;
    ++m_count;
    // The banner shows the alarm that entered; shown anew, so that the bridge tells screen
    // readers of an alert that appears.
    refresh();
    hide();
    setVisible(m_tone != Tone::Hidden);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(this, text);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&announcement);
#endif
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Emitted last, so a slot that reads lastAnnouncement() or tone() finds them in step with the
    // text.
    emit announced(text);
}

void AlarmAnnouncer::countsChanged() {
    const auto now = m_clock.now();
    if (m_atOnce || !m_lastRefresh || now - *m_lastRefresh >= kMinInterval) {
        refresh();
    } else if (!m_pace.isActive()) {
        m_pace.startAt(*m_lastRefresh + kMinInterval);
    }
}

void AlarmAnnouncer::refresh() {
    // Whichever path led here, a refresh still waiting would show nothing newer.
    m_pace.stop();
    m_atOnce = false;
    m_lastRefresh = m_clock.now();
    const std::vector<StandingAlarm> standing = m_center.standingAlarms();
    const StandingAlarm* lead = nullptr;
    int shown = 0;
    for (const StandingAlarm& a : standing) {
        if (a.shelved) continue;
        ++shown;
        // The newest active one leads, else the newest that waits.
        if (lead == nullptr || (a.active && !lead->active) ||
            (a.active == lead->active && a.alarmId > lead->alarmId))
            lead = &a;
    }
    // lead points into the local vector, so it must not outlive this call.
    const AlarmEvent* e = lead != nullptr ? m_center.find(lead->alarmId) : nullptr;
    if (e == nullptr) {
        m_tone = Tone::Hidden;
        if (!isHidden()) hide();
        return;
    }
    QString text = QString::fromUtf8(alarmStateWord(e->kind)) + QLatin1Char(' ') +
                   QString::fromStdString(alarmSummary(*e));
    if (lead->active) {
        text +=
            lead->acknowledged ? tr(", active, acknowledged") : tr(", active, not acknowledged");
    } else {
        text += tr(", cleared %1, not acknowledged")
                    .arg(QString::fromStdString(alarmClockTime(lead->clearedMs)).left(5));
    }
    if (shown > 1) text += tr(" (and %1 more)").arg(shown - 1);
    const Tone tone = lead->active ? Tone::Active : Tone::Cleared;
    if (tone != m_tone) setStyleSheet(tone == Tone::Active ? kActiveStyle : kClearedStyle);
    m_tone = tone;
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
    }
    // isHidden() tells whether the banner itself was hidden, not whether it is on screen, so the
    // test also holds while its window is not shown.
    if (isHidden()) show();
}

}  // namespace tvx
