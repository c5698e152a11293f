#pragma once
// What the application core tells an onlooker besides the main panel: the publishing of
// readings, alarms and events. Every call comes on the user-interface thread and must
// return at once; an onlooker that talks to the network hands the work to a thread of its
// own.

#include <cstdint>

#include "app/Readings.h"

namespace tvx {

class AppObserver {
  public:
    virtual ~AppObserver() = default;

    // The Instrument table changed: after every scan and after all Instruments were
    // disconnected.
    virtual void instrumentsChanged() = 0;
    // Acquisition has just started: every channel reads "no reading yet" again.
    virtual void acquisitionStarted() = 0;
    // The 100 ms tick took `readings`, the newest record of the display queue.
    // `queuedAtMs` is the wall-clock time (milliseconds since the Unix epoch) at which the
    // acquisition thread wrote that record.
    virtual void readingsShown(const ReadingsRecord& readings, std::int64_t queuedAtMs) = 0;
};

}  // namespace tvx
