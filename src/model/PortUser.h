#pragma once
// A feature that talks on the Instruments' serial ports of its own accord (the serial
// console): the core tells it when it must let go of them and when the Instruments behind
// them changed. Every call comes on the user-interface thread; the core makes them through
// PortUsers, in the same place of each operation every time (see PortUsers).

namespace tvx {

class PortUser {
  public:
    virtual ~PortUser() = default;

    // Something else is about to talk on the ports, or to stop and close them: end any
    // exchange of your own and return once none of your threads uses a port any more.
    virtual void releasePorts() = 0;
    // A scan has ended: the Instrument table and the ports are those it found (maybe none).
    virtual void instrumentsChanged() = 0;
    // The ports are no longer yours to use (Acquisition starts, or every Instrument was
    // disconnected): release them and close the window that used them.
    virtual void closeForModeSwitch() = 0;
};

}  // namespace tvx
