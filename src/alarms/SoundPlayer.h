#pragma once
// What plays an event sound of the desktop's sound theme (the seam between the alarm sound
// and libcanberra). play() returns at once; the result comes later through `done`, on the
// user-interface thread: empty for played, else why not.

#include <functional>
#include <string>
#include <vector>

namespace tvx {

class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // `eventIds`: the theme's event names to try, in order, until one plays.
    virtual void play(const std::vector<std::string>& eventIds, const std::string& description,
                      std::function<void(const std::string& error)> done) = 0;
};

}  // namespace tvx
