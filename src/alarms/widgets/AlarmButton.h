#pragma once
// The main window's alarm button: "Alarms: N" with N the unacknowledged alarms, red while
// any alarm is active, with the words of the kinds active ("HIGH FAULT") on a second line;
// a click opens the alarm list. Its accessible name carries the count and the kinds.
//
// Follows the center at the alarm list's pace: at once after a quiet interval (and at once
// for an acknowledgement), else at the end of it; it is red when an alarm is active or was
// active since the last change, so a channel that flaps keeps it red rather than blinking
// (and relaying the window) several times a second. The pace runs on `clock`.
// User-interface thread only; the center and the clock must outlive the button.

#include <QPushButton>
#include <chrono>
#include <optional>

#include "alarms/AlarmListener.h"
#include "platform/ClockTimer.h"

namespace tvx {

class AlarmCenter;

class AlarmButton final : public QPushButton, public AlarmListener {
    Q_OBJECT

  public:
    // The shortest time between two changes of the button.
    static constexpr std::chrono::milliseconds kMinInterval{1000};

    AlarmButton(AlarmCenter& center, Clock& clock, QWidget* parent = nullptr);
    ~AlarmButton() override;

    [[nodiscard]] bool showsActive() const { return m_active; }

    void alarmAcknowledged(const AlarmEvent& enter, AckSource source) override;
    void countsChanged() override;

  private:
    // Shows the center's counts now; a change starts the next interval.
    void refresh();

    AlarmCenter& m_center;
    Clock& m_clock;
    bool m_active = false;
    QString m_kinds;
    std::size_t m_count = static_cast<std::size_t>(-1);
    bool m_seenActive = false;    // an alarm was active since the last refresh
    bool m_acknowledged = false;  // an alarm was acknowledged since the last refresh
    ClockTimer m_pace;            // "alarmButtonPace"
    std::optional<Clock::TimePoint> m_lastRefresh;
};

}  // namespace tvx
