#pragma once
// Tells a screen reader of an alarm entering, with the notification's text ("High alarm:
// CH 12 Top oil 251.3 °C"): an accessible announcement where Qt has one (6.8 and later),
// else an alert: a label of role "alert" in the main window that shows the text (the
// AT-SPI bridge tells "showing" of an alert, which screen readers such as Orca read at
// once) plus Qt's Alert event; the label stays until every alarm is acknowledged. At most
// one announcement a second; alarms entering
// meanwhile are gathered into the next one ("... and 3 more"), on `clock`. User-interface
// thread only; the center and the clock must outlive the announcer.

#include <QLabel>
#include <chrono>
#include <optional>

#include "alarms/AlarmListener.h"
#include "platform/ClockTimer.h"

namespace tvx {

class AlarmCenter;

class AlarmAnnouncer final : public QLabel, public AlarmListener {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kMinInterval{1000};

    AlarmAnnouncer(AlarmCenter& center, Clock& clock, QWidget* parent = nullptr);
    ~AlarmAnnouncer() override;

    // The last text announced, and how many so far.
    [[nodiscard]] const QString& lastAnnouncement() const { return m_last; }
    [[nodiscard]] int announcements() const { return m_count; }

    void alarmEntered(const AlarmEvent& enter) override;
    void countsChanged() override;

  signals:
    void announced(const QString& text);

  private:
    void announce();

    AlarmCenter& m_center;
    Clock& m_clock;
    ClockTimer m_next;  // "alarmAnnouncementPace"
    std::optional<Clock::TimePoint> m_lastAt;
    QString m_pendingText;
    int m_pendingMore = 0;
    bool m_pending = false;
    QString m_last;
    int m_count = 0;
};

}  // namespace tvx
