#pragma once
// What the application core is doing, as a feature that talks on the Instruments' ports
// must know it before it starts: the operating mode, and whether a scan owns the ports and
// the Instrument records. The core implements it. User-interface thread only.

#include "model/OperatingMode.h"

namespace tvx {

class CoreState {
  public:
    virtual ~CoreState() = default;

    [[nodiscard]] virtual OperatingMode operatingMode() const = 0;
    // True from the start of a scan until its results are handed over and the mode switch
    // that follows it is done.
    [[nodiscard]] virtual bool scanInProgress() const = 0;
};

}  // namespace tvx
