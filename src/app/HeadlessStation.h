#pragma once
// A station without a screen (termivox --headless): the 100 ms tick runs the start-up scan
// and Acquisition as the main window would, and once Acquisition runs, the data log
// configured in the settings file starts at once when it has a target.

#include <QTimer>

namespace tvx {

class Application;
class DataLog;

class HeadlessStation {
  public:
    // `app` must have run InitApplication and SetupMainPanel; `dataLog` is the data log
    // attached to it, started once Acquisition runs.
    HeadlessStation(Application& app, DataLog& dataLog);
    ~HeadlessStation();
    HeadlessStation(const HeadlessStation&) = delete;
    HeadlessStation& operator=(const HeadlessStation&) = delete;

    // Starts the tick.
    void start();
    // Quits in order without asking (a running data log is closed, the settings and
    // Instrument files are saved, the event log is closed); the event loop then ends.
    void quit();

  private:
    void tick();

    Application& m_app;
    DataLog& m_dataLog;
    QTimer m_tick;
    bool m_logStartTried = false;
};

}  // namespace tvx
