/*
 * Builds the parts of a station around one core and takes them through loading, start, reload and
 * shutdown. The publisher, alarms, scada and history work on the core's station, so the core is
 * initialised before they load their settings. Loading also creates the hotplug monitor, which
 * starts only when the main panel is shown; loadConfiguration must therefore run before
 * showMainPanel.
 */
#include "station/StationAssembly.h"

#include "hotplug/StationConfig.h"
#include "platform/TermiosPortProvider.h"

namespace tvx {

StationAssembly::StationAssembly(Parts parts)
    : m_ports(parts.ports),
      m_scanByItself(parts.scanByItself),
      m_offerScan(std::move(parts.offerScan)),
      m_core(parts.platform, parts.view),
      m_views(m_core.station(), parts.platform.clock, m_core),
      m_dataLog(m_core, m_core.station(), parts.view, parts.platform.dialogs, parts.platform.clock,
                parts.platform.cursor, parts.sheetClient),
      m_publisher(m_core.station(), parts.platform.ports, parts.platform.clock, parts.secrets),
      m_alarms(m_core.station(), parts.platform.clock, std::move(parts.userName)),
      m_scada(m_core.station(), m_core, m_dataLog),
      m_history(m_core.station(), parts.platform.clock) {
    // Set here because the views are themselves built from the core, so neither constructor could
    // be given the other complete.
    m_core.setViews(&m_views);
}

StationAssembly::~StationAssembly() {
    // The monitor works on the core and its station, so it goes first. The views are destroyed
    // before the core, which must not keep a pointer to them.
    m_hotplug.reset();
    m_core.setViews(nullptr);
}

void StationAssembly::loadConfiguration() {
    Station& s = m_core.station();
    s.settings.setLogTargetPath(std::string());
    m_core.InitApplication();
    // Each scan looks again at the port map of the data folder (and at the devices present).
    m_ports.setDataFolderSource([this] { return m_core.station().settings.DataFolder; });
    m_publisher.loadAndApply();
    m_alarms.loadConfig();
    m_scada.loadAndApply();
    m_history.loadAndApply();
    loadStationConfig();
}

// Serves the first load and every reload: the monitor is created once, and later calls at most
// change its rescan interval.
void StationAssembly::loadStationConfig() {
    Station& s = m_core.station();
    if (!m_scanByItself) {
        // station.conf is the headless station's: the window offers its scans instead.
        if (!m_hotplug)
            m_hotplug = std::make_unique<HotplugMonitor>(s, m_core, m_core, m_core.clock(),
                                                         HotplugMonitor::Options{}, m_offerScan);
        return;
    }
    const StationConfig config = StationConfig::load(s.settings.DataFolder);
    // Problems in the file are logged and do not stop the load.
    for (const std::string& problem : config.problems) s.eventLog.LogSystemEvent(problem);
    if (m_hotplug) {
        m_hotplug->setRescanInterval(config.rescanInterval);
        return;
    }
    HotplugMonitor::Options options;
    options.scanByItself = true;
    options.rescanInterval = config.rescanInterval;
    m_hotplug =
        std::make_unique<HotplugMonitor>(s, m_core, m_core, m_core.clock(), options, m_offerScan);
}

void StationAssembly::showMainPanel() {
    m_core.SetupMainPanel();
    m_hotplug->start();
}

// The core is not initialised again, and a running monitor is kept.
void StationAssembly::reloadPlantConfiguration() {
    m_core.station().eventLog.LogSystemEvent(
        "Reading publishing.conf, alarms.conf, scada.conf, history.conf and station.conf again");
    m_publisher.loadAndApply();
    m_alarms.loadConfig();
    m_scada.loadAndApply();
    m_history.loadAndApply();
    loadStationConfig();
}

// `limit` bounds only the publisher's shutdown; the history has its own 1.5 s, so the whole call
// can take longer than `limit`.
void StationAssembly::shutdown(std::chrono::milliseconds limit) {
    m_scada.shutdown();
    m_history.shutdown(std::chrono::milliseconds(1500));
    m_publisher.shutdown(limit);
}

}  // namespace tvx
