#pragma once
// The alarm sound: the theme's "alarm-clock-elapsed" (else "dialog-warning") when an
// alarm enters and again every kRepeat while an unacknowledged alarm is active, as long as
// the sound is on in the alarm settings; a shelved channel's alarms are not sounded. Acknowledging
// every active alarm silences it. A sound that cannot be played (no sound device, no server, no
// theme) is one event line; nothing else changes. User-interface thread only; the center and the
// player must outlive it.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "alarms/AlarmListener.h"

namespace tvx {

class AlarmCenter;
class SoundPlayer;

class AlarmSound final : public AlarmListener {
  public:
    static constexpr std::chrono::milliseconds kRepeat{4000};

    AlarmSound(AlarmCenter& center, SoundPlayer& player,
               std::function<void(const std::string&)> problem,
               std::chrono::milliseconds repeat = kRepeat);
    ~AlarmSound() override;
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;

    [[nodiscard]] bool repeating() const { return m_repeat.isActive(); }
    [[nodiscard]] int played() const { return m_played; }

    void alarmEntered(const AlarmEvent& enter) override;
    void countsChanged() override;

  private:
    void play();

    AlarmCenter& m_center;
    SoundPlayer& m_player;
    std::function<void(const std::string&)> m_problem;
    QTimer m_repeat;
    bool m_failureSaid = false;
    int m_played = 0;
    // Results that come after the sound is gone are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace tvx
