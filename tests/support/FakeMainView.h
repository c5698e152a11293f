/*
 * Stands in for the main panel by storing what it is told in public fields, which a test reads
 * back afterwards. Plain setters keep just the latest value, event text piles up, and the two
 * refresh calls are counted. Nothing is drawn, and calls not overridden here fall to NullMainView.
 */
#pragma once
// A main panel that records what the application shows on it.

#include <optional>
#include <string>
#include <vector>

#include "model/NullMainView.h"

namespace tvx::test {

class FakeMainView : public NullMainView {
  public:
    // Appends without adding a line break, so the box holds the texts exactly as they came, and
    // tests can count matches over the whole run.
    void appendEventLog(const std::string& text) override { eventLogBox += text; }
    void setStatusLine(const std::string& text) override { statusLine = text; }
    void setLogTargetDisplay(const std::string& text) override { logTargetDisplay = text; }
    void setLogInterval(double seconds) override { logInterval = seconds; }
    void setRecordsLogged(double count) override { recordsLogged = count; }
    void setStateControls(bool c, bool a, bool l) override {
        configurationOn = c;
        acquisitionOn = a;
        loggingOn = l;
    }
    void setModeControls(const ModeControls& c) override { modeControls = c; }
    void setSpreadsheetSwitches(LogFormat format) override { spreadsheetFormat = format; }
    void refreshSetupPanel() override { ++setupRefreshes; }
    void refreshReadings() override { ++readingRefreshes; }
    // Records the request and returns at once; no loop is ended, so the test carries on after it.
    void quitEventLoop() override { quitRequested = true; }
    void setAcquisitionFrame(int frame) override { acquisitionFrame = frame; }
    void setLoggingActivity(int step) override { loggingActivity = step; }
    void setLoggingSetupEnabled(bool enabled) override { loggingSetupEnabled = enabled; }
    void openPortExclusionPanel() override { portPanelOpen = true; }
    void closePortExclusionPanel() override { portPanelOpen = false; }
    void setScanInProgress(bool scanning) override { scanInProgress = scanning; }

    std::string eventLogBox;
    std::string statusLine;
    std::string logTargetDisplay;
    // Starts at -1 so that a test can tell an interval never set from one set to 0; recordsLogged
    // and loggingActivity do the same.
    double logInterval = -1;
    double recordsLogged = -1;
    bool configurationOn = false, acquisitionOn = false, loggingOn = false;
    ModeControls modeControls;
    std::optional<LogFormat> spreadsheetFormat;  // none until told
    int setupRefreshes = 0;
    int readingRefreshes = 0;
    bool quitRequested = false;
    int acquisitionFrame = 0;
    int loggingActivity = -1;
    bool loggingSetupEnabled = true;
    bool portPanelOpen = false;
    bool scanInProgress = false;
};

}  // namespace tvx::test
