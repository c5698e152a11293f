/*
 * Sounds an entering alarm at once and repeats the sound from a timer while the center reports an
 * unacknowledged active alarm. alarmEntered() restarts the timer, countsChanged() starts or stops
 * it as the center's state changes, and play() checks that state again at each tick. The player's
 * result arrives later and only decides whether a failure is reported.
 */
#include "alarms/AlarmSound.h"

#include "alarms/AlarmCenter.h"
#include "alarms/SoundPlayer.h"

namespace tvx {

AlarmSound::AlarmSound(AlarmCenter& center, SoundPlayer& player,
                       std::function<void(const std::string&)> problem,
                       std::chrono::milliseconds repeat)
    : m_center(center), m_player(player), m_problem(std::move(problem)) {
    m_repeat.setInterval(repeat);
    QObject::connect(&m_repeat, &QTimer::timeout, [this] { play(); });
    m_center.addListener(this);
}

AlarmSound::~AlarmSound() {
    m_center.removeListener(this);
}

void AlarmSound::alarmEntered(const AlarmEvent& enter) {
    // A shelved channel's alarms are recorded, not sounded.
    if (!m_center.config().sound || enter.shelved) return;
    // Every entering alarm sounds at once, and the repetition starts over from it.
    play();
    // Restarting a running timer gives a full interval: with 4000 ms, an alarm entering 3000 ms
    // after the last sound is heard at once, and the next repetition follows 4000 ms later, not
    // 1000.
    m_repeat.start();
}

void AlarmSound::countsChanged() {
    const bool wanted = m_center.config().sound && m_center.unacknowledgedActive();
    if (!wanted) {
        m_repeat.stop();
    } else if (!m_repeat.isActive()) {
        // Started only when idle, since restarting it at each count change would keep pushing the
        // next sound back.
        m_repeat.start();
    }
}

void AlarmSound::play() {
    if (!m_center.config().sound || !m_center.unacknowledgedActive()) {
        m_repeat.stop();
        return;
    }
    // Counts attempts, whether or not the player succeeds.
    ++m_played;
    std::weak_ptr<int> alive = m_alive;
    m_player.play({"alarm-clock-elapsed", "dialog-warning"}, "Termivox alarm",
                  [this, alive](const std::string& error) {
                      if (alive.expired()) return;
                      if (error.empty()) {
                          // A success rearms the report, so a later failure is told again.
                          m_failureSaid = false;
                          return;
                      }
                      if (m_failureSaid) return;
                      m_failureSaid = true;
                      if (m_problem)
                          m_problem("The alarm sound cannot be played (" + error +
                                    "); alarms are still listed and notified");
                  });
}

}  // namespace tvx
