#pragma once
// Serial devices plugged in after the start: noticed without polling (DeviceWatcher on
// /dev, /dev/serial/by-id and the folders of the paths ports.conf maps) and answered as
// the station's kind asks:
// - in the window (an `offer` is given): an event line "Serial device <path> appeared
//   (COM<n>)", and, in System Configuration or with no Instrument, the offer of a scan (the
//   window's note); nothing else, above all nothing during Acquisition;
// - a station without a screen (`scanByItself`): the same event line and, while it has no
//   Instrument, a scan that ends as the start-up scan (Acquisition, the data log). Such a
//   station also rescans quietly every `rescanInterval`, with at most one event line about
//   it per kRescanLineInterval. A station that acquires only writes the event line.
// Scans never overlap: a device that appears during a scan queues one more scan at most.
//
// Threading: the user-interface thread, which must run a Qt event loop; everything is
// called there. The core, the station, the clock (which the rescans' event line is
// throttled by) and the offer must outlive the monitor.

#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceWatcher.h"

namespace tvx {

class CoreState;
class PortMap;
class Station;
class StationScans;

class HotplugMonitor {
  public:
    // At most one event line about the rescans in this time.
    static constexpr std::chrono::minutes kRescanLineInterval{10};

    struct Options {
        bool scanByItself = false;                    // a station without a screen
        std::chrono::milliseconds rescanInterval{0};  // 0: no rescans
        std::string devFolder = "/dev";
        std::string udevFolder = "/run/udev";  // exists where udev runs
        // Events are gathered this long after the first of a burst, so that a device and
        // the links made for it count once, and a flapping adapter does not flood.
        std::chrono::milliseconds settleTime{250};
    };
    // Shows the window's offer of a scan for the device at `path` (COM `com`).
    using OfferScan = std::function<void(const std::string& path, int com)>;

    HotplugMonitor(Station& station, CoreState& core, StationScans& scans, Clock& clock,
                   Options options, OfferScan offer = {});
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    // Starts watching (the data folder must be known: after the settings were loaded).
    // Writes one event line when udev is not running, one when devices cannot be watched.
    void start();
    // A new time between the rescans of a station that scans by itself (0: none), from now
    // on (station.conf read again).
    void setRescanInterval(std::chrono::milliseconds interval);

    // Scans this monitor started, and rescans (quiet), since the start; for tests and
    // timed runs.
    [[nodiscard]] int scansStarted() const { return m_scansStarted; }
    [[nodiscard]] int rescansStarted() const { return m_rescansStarted; }

  private:
    void deviceChanged(const std::string& path, bool present);
    void settle();
    void watchFolders(const PortMap& map);
    [[nodiscard]] int comOf(const PortMap& map, const std::string& path) const;
    void answer(const std::string& path, int com);
    void requestScan();
    void scanEnded();
    void rescan();
    [[nodiscard]] bool offerable() const;
    [[nodiscard]] std::string portsFile() const;

    Station& m_station;
    CoreState& m_core;
    StationScans& m_scans;
    Clock& m_clock;
    Options m_options;
    OfferScan m_offer;
    DeviceWatcher m_watcher;
    QTimer m_settle;
    QTimer m_rescan;
    std::map<std::string, bool> m_pending;  // path -> present, latest state in the burst
    std::set<std::string> m_present;        // devices told as appeared and not gone since
    bool m_scanQueued = false;
    std::optional<std::pair<std::string, int>> m_offerAfterScan;
    std::optional<Clock::TimePoint> m_rescanLineAt;
    int m_scansStarted = 0;
    int m_rescansStarted = 0;
    bool m_rescansArmed = false;  // start() has run
};

}  // namespace tvx
