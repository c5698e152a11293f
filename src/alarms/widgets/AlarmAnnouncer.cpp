#include "alarms/widgets/AlarmAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QtGlobal>

#include "alarms/AlarmCenter.h"

namespace tvx {

namespace {

// The announcer is an alert, not plain text.
QAccessibleInterface* announcerFactory(const QString& className, QObject* object) {
    if (object != nullptr && className == QLatin1String("tvx::AlarmAnnouncer") &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

}  // namespace

AlarmAnnouncer::AlarmAnnouncer(AlarmCenter& center, Clock& clock, QWidget* parent)
    : QLabel(parent),
      m_center(center),
      m_clock(clock),
      m_next(clock, *this, "alarmAnnouncementPace", [this] { announce(); }) {
    static const bool installed = [] {
        QAccessible::installFactory(announcerFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("alarmAnnouncement"));
    setAccessibleDescription(tr("Latest alarm"));
    setStyleSheet(
        QStringLiteral("QLabel { background-color: #c00000; color: white; "
                       "font-weight: bold; padding: 4px; }"));
    setWordWrap(true);
    hide();
    m_center.addListener(this);
}

AlarmAnnouncer::~AlarmAnnouncer() {
    m_center.removeListener(this);
}

void AlarmAnnouncer::alarmEntered(const AlarmEvent& enter) {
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

void AlarmAnnouncer::announce() {
    if (!m_pending) return;
    m_pending = false;
    m_lastAt = m_clock.now();
    QString text = m_pendingText;
    if (m_pendingMore > 0) text += tr(" and %1 more").arg(m_pendingMore);
    m_last = text;
    ++m_count;
    setText(text);
    setAccessibleName(text);
    // Shown anew, so that the bridge tells screen readers of an alert that appears.
    hide();
    setVisible(true);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(this, text);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&announcement);
#endif
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(text);
}

void AlarmAnnouncer::countsChanged() {
    // The banner stays while an alarm waits for its acknowledgement, active or not (a
    // channel that flaps does not make the window lay itself out again and again).
    if (!isHidden() && m_center.unacknowledgedCount() == 0) hide();
}

}  // namespace tvx
