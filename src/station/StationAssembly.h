#pragma once
// One station, as the window and the headless station both run it: the application core
// and the features every station has (the views' feed, the data log, the alarms, the
// publishing, the devices plugged in later), built in one order, each subscribed to the
// station's acquisition feed, and loading their configuration in one order. The window adds
// its widgets and the serial console on top, the headless station its tick and printed
// alarm lines; both hand SIGHUP and the dialogs' changes to reloadPlantConfiguration().
//
// A new outlet of the readings subscribes to `core().station().feed` in its constructor
// and is built here, after the features it needs. User-interface thread only.

#include <chrono>
#include <memory>
#include <string>

#include "alarms/AlarmCenter.h"
#include "app/Application.h"
#include "graph/ViewFeed.h"
#include "history/StationHistory.h"
#include "hotplug/HotplugMonitor.h"
#include "logging/DataLogRun.h"
#include "publish/StationPublisher.h"
#include "scada/ScadaServer.h"

namespace tvx {

class MainView;
class SecretStore;
class SpreadsheetClient;
class TermiosPortProvider;

class StationAssembly {
  public:
    struct Parts {
        Platform platform;
        // The serial ports of `platform`, whose port map is read from the data folder.
        TermiosPortProvider& ports;
        MainView& view;
        // The spreadsheet log's conversation; null leaves the spreadsheet log out.
        SpreadsheetClient* sheetClient = nullptr;
        SecretStore& secrets;
        // Who acknowledges alarms in this program.
        std::string userName;
        // The devices plugged in later: whether the station scans by itself (headless), and
        // what offers a scan to the user (the window).
        bool scanByItself = false;
        HotplugMonitor::OfferScan offerScan = {};
    };

    explicit StationAssembly(Parts parts);
    ~StationAssembly();
    StationAssembly(const StationAssembly&) = delete;
    StationAssembly& operator=(const StationAssembly&) = delete;

    // The start's configuration, in this order: the settings file and the event log (the
    // core's InitApplication), the port map's folder (read again by every scan, as are the
    // Instrument files), publishing.conf, alarms.conf, scada.conf, history.conf and, for a
    // station that scans by itself, station.conf.
    void loadConfiguration();
    // Once the main panel shows (or at once without a screen): sets it up and starts
    // watching for serial devices plugged in later. After loadConfiguration().
    void showMainPanel();
    // Reads the plant-side configuration again (publishing.conf, alarms.conf, scada.conf,
    // history.conf and, for a station that scans by itself, station.conf) and applies it at
    // once; an event line says so.
    void reloadPlantConfiguration();
    // The end: the SCADA server stops; the history's pending seconds get a bounded time of
    // their own; queued alarm and event messages and "offline" get at most `limit` to go out.
    void shutdown(std::chrono::milliseconds limit);

    [[nodiscard]] Application& core() { return m_core; }
    [[nodiscard]] Station& station() { return m_core.station(); }
    [[nodiscard]] ViewFeed& views() { return m_views; }
    [[nodiscard]] DataLogRun& dataLog() { return m_dataLog; }
    [[nodiscard]] StationPublisher& publisher() { return m_publisher; }
    [[nodiscard]] AlarmCenter& alarms() { return m_alarms; }
    [[nodiscard]] ScadaServer& scada() { return m_scada; }
    [[nodiscard]] HotplugMonitor& hotplug() { return *m_hotplug; }
    [[nodiscard]] StationHistory& history() { return m_history; }

  private:
    void loadStationConfig();

    TermiosPortProvider& m_ports;
    bool m_scanByItself;
    HotplugMonitor::OfferScan m_offerScan;
    // In the order they are built; each goes before what it uses.
    Application m_core;
    ViewFeed m_views;
    DataLogRun m_dataLog;
    StationPublisher m_publisher;
    AlarmCenter m_alarms;
    ScadaServer m_scada;
    StationHistory m_history;
    std::unique_ptr<HotplugMonitor> m_hotplug;
};

}  // namespace tvx
