#pragma once
// Told of every record of readings and alarm states the acquisition thread queues for the
// user-interface thread: the alarm feature, which turns a channel entering or leaving an
// alarm state into an alarm event even when the state lasts a single tick.
//
// acquisitionStarting() and acquisitionStopped() come on the user-interface thread while
// no acquisition thread exists (before it is created, after it is gone); recordQueued()
// comes on the acquisition thread between the two, once per tick. An implementation of
// recordQueued() returns at once: it never waits for the user-interface thread, a file or
// the network.

#include <cstdint>

#include "model/Readings.h"

namespace tvx {

class AlarmWatcher {
  public:
    virtual ~AlarmWatcher() = default;

    virtual void acquisitionStarting() = 0;
    // `tickSeconds`: the acquisition timer's time of the tick (a steady clock);
    // `queuedAtMs`: the wall-clock time of the write, milliseconds since the Unix epoch.
    virtual void recordQueued(const DisplayRecord& record, double tickSeconds,
                              std::int64_t queuedAtMs) = 0;
    virtual void acquisitionStopped() = 0;
};

}  // namespace tvx
