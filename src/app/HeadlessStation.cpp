#include "app/HeadlessStation.h"

#include "app/Application.h"
#include "model/DataLog.h"

namespace tvx {

namespace {
constexpr int kTickMs = 100;
}

HeadlessStation::HeadlessStation(Application& app, DataLog& dataLog)
    : m_app(app), m_dataLog(dataLog) {
    m_tick.setInterval(kTickMs);
    QObject::connect(&m_tick, &QTimer::timeout, [this] { tick(); });
    // What the scan's threads hand over runs on the event loop's next turn, also once the
    // tick has stopped (a quit waiting for the end of a scan).
    m_app.uiTasks().setWakeUp([this] {
        QMetaObject::invokeMethod(
            &m_tick, [this] { m_app.uiTasks().runPending(); }, Qt::QueuedConnection);
    });
}

HeadlessStation::~HeadlessStation() { m_app.uiTasks().setWakeUp({}); }

void HeadlessStation::start() {
    m_tick.start();
}

void HeadlessStation::quit() {
    m_tick.stop();
    m_app.QuitApplication(false);
}

void HeadlessStation::tick() {
    m_app.Timer100msTick();
    // The first time Acquisition runs: the configured data log, as the user would start it.
    if (!m_logStartTried && m_app.operatingMode() == OperatingMode::Acquisition) {
        m_logStartTried = true;
        if (m_app.station().settings.LogTargetPath.size() >= 2) m_dataLog.StartLogging(false);
    }
}

}  // namespace tvx
