#pragma once
// The main panel of a station without a screen (termivox --headless): the event-log lines
// go to standard output, everything else shows nowhere.

#include <cstdio>
#include <string>

#include "app/MainView.h"

namespace tvx {

class HeadlessView final : public MainView {
  public:
    // `out` receives the event log box's text, flushed line by line.
    explicit HeadlessView(std::FILE* out = stdout) : m_out(out) {}

    void appendEventLog(const std::string& text) override;
    void setStatusLine(const std::string&) override {}
    void setLogTargetDisplay(const std::string&) override {}
    void setLogInterval(double) override {}
    void setRecordsLogged(double) override {}
    void setStateControls(bool, bool, bool) override {}
    void setModeControls(const ModeControls&) override {}
    void setSpreadsheetSwitches(int) override {}
    void refreshSetupPanel() override {}
    void setAcquisitionFrame(int) override {}
    void setLoggingActivity(int) override {}
    void setLoggingSetupEnabled(bool) override {}
    void openPortExclusionPanel() override {}
    void closePortExclusionPanel() override {}
    // Ends the event loop of the QCoreApplication.
    void quitEventLoop() override;

    [[nodiscard]] bool isQuitting() const { return m_quitting; }

  private:
    std::FILE* m_out;
    bool m_quitting = false;
};

}  // namespace tvx
