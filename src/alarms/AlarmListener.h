#pragma once
// Told by the AlarmCenter of what happens to its alarm list: the list's model (rows added,
// removed, changed) and whatever reaches a person (notifications, sound, announcements,
// published acknowledgements, printed lines). Every call comes on the user-interface thread
// and returns at once. Every function has an empty default.

#include <cstddef>
#include <cstdint>
#include <string>

#include "alarms/AlarmEvent.h"

namespace tvx {

class AlarmListener {
  public:
    virtual ~AlarmListener() = default;

    // The list: event `index` (0 = oldest) is about to go / has gone; an event is about to
    // be appended / has been appended at the end; event `index` changed (acknowledged, or
    // no longer active).
    virtual void eventRemoving(std::size_t index) {}
    virtual void eventRemoved() {}
    virtual void eventAppending() {}
    virtual void eventAppended() {}
    virtual void eventChanged(std::size_t index) {}

    // What happened, after the list shows it.
    virtual void alarmEntered(const AlarmEvent& enter) {}
    virtual void alarmLeft(const AlarmEvent& leave) {}
    virtual void alarmAcknowledged(const AlarmEvent& enter, AckSource source) {}
    // A channel's alarms were shelved, unshelved or their shelving ran out; `line` says so
    // at `timeMs` (wall clock) as alarms.log does ("Alarms of CH 12 Top oil shelved by alice for 1
    // h ...").
    virtual void shelvingChanged(int channel, std::int64_t timeMs, const std::string& line) {}
    // The counts (unacknowledged, active, shelved) may have changed.
    virtual void countsChanged() {}
};

}  // namespace tvx
