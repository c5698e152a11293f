#pragma once
// A main panel that shows nothing: every call is accepted and dropped. A view that shows
// only part of what the logic says (the headless station's event-log printer, a test's
// recording fake) overrides the calls it cares about; benchmarks use it as it is. No state,
// so any thread may call it.

#include <string>

#include "model/MainView.h"

namespace tvx {

class NullMainView : public MainView {
  public:
    void appendEventLog(const std::string&) override {}
    void setStatusLine(const std::string&) override {}
    void setLogTargetDisplay(const std::string&) override {}
    void setLogInterval(double) override {}
    void setRecordsLogged(double) override {}
    void setStateControls(bool, bool, bool) override {}
    void setModeControls(const ModeControls&) override {}
    void setSpreadsheetSwitches(LogFormat) override {}
    void refreshSetupPanel() override {}
    void setAcquisitionFrame(int) override {}
    void setLoggingActivity(int) override {}
    void setLoggingSetupEnabled(bool) override {}
    void openPortExclusionPanel() override {}
    void closePortExclusionPanel() override {}
    void quitEventLoop() override {}
};

}  // namespace tvx
