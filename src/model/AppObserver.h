#pragma once
// What the application core tells an onlooker besides the main panel: the publishing of
// readings, alarms and events. Every call comes on the user-interface thread and must
// return at once; an onlooker that talks to the network hands the work to a thread of its
// own. (The readings themselves come through QueuedReadingsListener.)

namespace tvx {

class AppObserver {
  public:
    virtual ~AppObserver() = default;

    // The Instrument table changed: after every scan and after all Instruments were
    // disconnected.
    virtual void instrumentsChanged() = 0;
    // Acquisition has just started: every channel reads "no reading yet" again.
    virtual void acquisitionStarted() = 0;
    // Acquisition has ended (its timer is gone): no reading of it comes any more.
    virtual void acquisitionStopped() = 0;
};

}  // namespace tvx
