#pragma once
// How a feature's command makes sure Acquisition runs before it goes on (a view opens only
// in Acquisition). The application core implements it. User-interface thread only.

namespace tvx {

class AcquisitionSwitch {
  public:
    virtual ~AcquisitionSwitch() = default;

    // Switches to Acquisition, on the acquisition view, unless it runs already. False when
    // the command must not go on: a scan is in progress, or the switch was refused or
    // failed (the user has been told why).
    [[nodiscard]] virtual bool enterAcquisition() = 0;
};

}  // namespace tvx
