#pragma once
// What the data log needs of the application core: the operating mode and whether a scan
// holds the Instruments (CoreState), the switch into Acquisition that a start asks for
// (AcquisitionSwitch), and the place where the data log attaches itself. The core
// implements it; every call is made on the user-interface thread.

#include "model/AcquisitionSwitch.h"
#include "model/CoreState.h"

namespace tvx {

class DataLog;

class DataLogHost : public AcquisitionSwitch, public CoreState {
  public:
    // The data log the acquisition loop feeds and the tick serves; null detaches it. Not
    // owned. Once this returns, the previous one is no longer called from any thread.
    virtual void setDataLog(DataLog* log) = 0;
};

}  // namespace tvx
