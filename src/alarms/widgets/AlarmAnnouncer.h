#pragma once
// The main window's alarm banner, which also tells a screen reader of an alarm entering.
//
// The banner shows the alarms that stand (active, or cleared and not yet acknowledged),
// never one that has gone: the newest active alarm with its state word and state ("HIGH
// High alarm: CH 12 Top oil 251.3 °C, active, not acknowledged") on red, else the newest
// cleared one that waits for its acknowledgement ("..., cleared 14:02, not acknowledged")
// on a neutral grey, with the number of the others ("and 2 more"); hidden when none stands.
// A shelved channel's alarms stay off the banner (the alarm list shows them). It follows the
// center at most once a second (a channel that flaps does not make the window lay itself
// out again and again); an acknowledgement or a shelving shows at once.
//
// The announcement: an alarm entering is told with the notification's text ("High alarm:
// CH 12 Top oil 251.3 °C"): an accessible announcement where Qt has one (6.8 and later),
// and the banner, a label of role "alert" (the AT-SPI bridge tells "showing" of an alert,
// which screen readers such as Orca read at once) plus Qt's Alert event. At most one
// announcement a second; alarms entering meanwhile are gathered into the next one ("... and
// 3 more"). Paces on `clock`. User-interface thread only; the center and the clock must
// outlive the banner.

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
    enum class Tone { Hidden, Active, Cleared };

    AlarmAnnouncer(AlarmCenter& center, Clock& clock, QWidget* parent = nullptr);
    ~AlarmAnnouncer() override;

    // The last text announced, and how many so far.
    [[nodiscard]] const QString& lastAnnouncement() const { return m_last; }
    [[nodiscard]] int announcements() const { return m_count; }
    // What the banner shows now.
    [[nodiscard]] Tone tone() const { return m_tone; }

    void alarmEntered(const AlarmEvent& enter) override;
    void alarmAcknowledged(const AlarmEvent& enter, AckSource source) override;
    void shelvingChanged(int channel, std::int64_t timeMs, const std::string& line) override;
    void countsChanged() override;

  signals:
    void announced(const QString& text);

  private:
    void announce();
    // Shows the standing alarms now.
    void refresh();

    AlarmCenter& m_center;
    Clock& m_clock;
    ClockTimer m_next;  // "alarmAnnouncementPace"
    ClockTimer m_pace;  // "alarmBannerPace"
    std::optional<Clock::TimePoint> m_lastAt;
    std::optional<Clock::TimePoint> m_lastRefresh;
    bool m_atOnce = false;  // an acknowledgement or shelving since the last refresh
    QString m_pendingText;
    int m_pendingMore = 0;
    bool m_pending = false;
    QString m_last;
    int m_count = 0;
    Tone m_tone = Tone::Hidden;
};

}  // namespace tvx
