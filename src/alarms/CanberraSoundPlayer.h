#pragma once
// Event sounds through libcanberra (the freedesktop sound theme, played by PulseAudio,
// PipeWire or ALSA). The context is made on first use and every call runs on a thread of
// the player's own, so a sound server that is slow or missing never holds up the caller;
// the results come back through the Qt event loop of the thread that made the player.

#include <QObject>
#include <memory>

#include "alarms/SoundPlayer.h"

namespace tvx {

class CanberraSoundPlayer final : public SoundPlayer {
  public:
    CanberraSoundPlayer();
    // Waits for a call in progress, then ends the thread and the context.
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(const std::vector<std::string>& eventIds, const std::string& description,
              std::function<void(const std::string& error)> done) override;

  private:
    struct Worker;
    QObject m_receiver;  // where the results are delivered
    std::unique_ptr<Worker> m_worker;
};

}  // namespace tvx
